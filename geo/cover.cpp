#include "cover.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "gridlib.h"
#include "position.h"

namespace {

/// An integer of any size, for the exact sign of a sum of products of
/// doubles: a sign and a magnitude in 32-bit limbs, the lowest first.
struct BigInt {
    bool negative = false;
    std::vector<uint32_t> limbs;

    void trim() {
        while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
        if (limbs.empty()) negative = false;
    }
};

/// -1, 0 or 1 as the magnitude of `a` is below, equal to or above that of `b`.
int compareMagnitude(const BigInt& a, const BigInt& b) {
    if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (std::size_t i = a.limbs.size(); i-- > 0;)
        if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    return 0;
}

BigInt add(const BigInt& a, const BigInt& b) {
    BigInt sum;
    if (a.negative == b.negative) {
        sum.negative = a.negative;
        uint64_t carry = 0;
        for (std::size_t i = 0; i < std::max(a.limbs.size(), b.limbs.size()) || carry != 0; ++i) {
            carry += (i < a.limbs.size() ? a.limbs[i] : 0u) + uint64_t{i < b.limbs.size() ? b.limbs[i] : 0u};
            sum.limbs.push_back(static_cast<uint32_t>(carry));
            carry >>= 32;
        }
    } else {
        // The smaller magnitude is taken from the larger, whose sign the sum has.
        const bool aLarger = compareMagnitude(a, b) >= 0;
        const BigInt& large = aLarger ? a : b;
        const BigInt& small = aLarger ? b : a;
        sum.negative = large.negative;
        int64_t borrow = 0;
        for (std::size_t i = 0; i < large.limbs.size(); ++i) {
            int64_t limb = int64_t{large.limbs[i]} - (i < small.limbs.size() ? small.limbs[i] : 0u) - borrow;
            borrow = limb < 0 ? 1 : 0;
            if (limb < 0) limb += int64_t{1} << 32;
            sum.limbs.push_back(static_cast<uint32_t>(limb));
        }
    }
    sum.trim();
    return sum;
}

BigInt negated(BigInt a) {
    if (!a.limbs.empty()) a.negative = !a.negative;
    return a;
}

BigInt multiply(const BigInt& a, const BigInt& b) {
    BigInt product;
    product.negative = a.negative != b.negative;
    product.limbs.assign(a.limbs.size() + b.limbs.size(), 0);
    for (std::size_t i = 0; i < a.limbs.size(); ++i) {
        uint64_t carry = 0;
        for (std::size_t j = 0; j < b.limbs.size(); ++j) {
            carry += uint64_t{a.limbs[i]} * b.limbs[j] + product.limbs[i + j];
            product.limbs[i + j] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        for (std::size_t k = i + b.limbs.size(); carry != 0; ++k) {
            carry += product.limbs[k];
            product.limbs[k] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
    }
    product.trim();
    return product;
}

/// A finite double as its 53-bit integer mantissa and the power of two it
/// is multiplied by.
struct Scaled {
    int64_t mantissa;
    int exponent;
};

/// The mantissa is in [2^52, 2^53), as frexp and ldexp would make it; read
/// from the bits, so that the program needs nothing of the maths library
/// for it (a subnormal value is shifted up to that range, zero is 0 * 2^-53).
Scaled scaled(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    constexpr int64_t implicitBit = int64_t{1} << 52;
    int64_t mantissa = static_cast<int64_t>(bits & static_cast<uint64_t>(implicitBit - 1));
    if (biased == 0 && mantissa == 0) return {0, -53};
    int exponent = biased - 1075;
    if (biased != 0) {
        mantissa |= implicitBit;
    } else {
        for (exponent = -1074; mantissa < implicitBit; --exponent) mantissa <<= 1;
    }
    return {(bits >> 63) != 0 ? -mantissa : mantissa, exponent};
}

/// `value` times 2 to the power of its exponent less `base` (at least 0).
BigInt bigOf(Scaled value, int base) {
    BigInt big;
    big.negative = value.mantissa < 0;
    uint64_t magnitude = static_cast<uint64_t>(value.mantissa < 0 ? -value.mantissa : value.mantissa);
    const int shift = value.exponent - base;
    big.limbs.assign(static_cast<std::size_t>(shift / 32), 0);
    const int bits = shift % 32;
    // The mantissa shifted by the bits left over, over three limbs.
    big.limbs.push_back(static_cast<uint32_t>(magnitude << bits));
    big.limbs.push_back(static_cast<uint32_t>((magnitude << bits) >> 32));
    big.limbs.push_back(bits == 0 ? 0u : static_cast<uint32_t>(magnitude >> (64 - bits)));
    big.trim();
    return big;
}

/// The exact sign of (a - b) * (c - d) + (e - f) * (g - h).
int exactSign(const double (&values)[8]) {
    Scaled parts[8];
    int base = 0;
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        parts[i] = scaled(values[i]);
        if (parts[i].mantissa != 0 && (!any || parts[i].exponent < base)) base = parts[i].exponent;
        any = any || parts[i].mantissa != 0;
    }
    if (!any) return 0;
    BigInt big[8];
    for (int i = 0; i < 8; ++i)
        if (parts[i].mantissa != 0) big[i] = bigOf(parts[i], base);
    const BigInt sum = add(multiply(add(big[0], negated(big[1])), add(big[2], negated(big[3]))),
                           multiply(add(big[4], negated(big[5])), add(big[6], negated(big[7]))));
    return sum.limbs.empty() ? 0 : sum.negative ? -1 : 1;
}

/// The sign of (a - b) * (c - d) + (e - f) * (g - h), exactly, for the eight
/// values in this order.
int signOfProducts(const double (&values)[8]) {
    const double t1 = (values[0] - values[1]) * (values[2] - values[3]);
    const double t2 = (values[4] - values[5]) * (values[6] - values[7]);
    const double sum = t1 + t2;
    const double size = std::fabs(t1) + std::fabs(t2);
    // The rounding of four differences, two products and a sum cannot turn
    // the sign of a sum above this share of its terms' size (Shewchuk's bound
    // for the orientation of three points); far from underflow it is decided.
    constexpr double epsilon = 0x1p-53;
    constexpr double bound = (3.0 + 16.0 * epsilon) * epsilon;
    if (size > 0x1p-900 && std::fabs(sum) > bound * size) return sum > 0.0 ? 1 : -1;
    return exactSign(values);
}

/// An edge of a polygon, its lower end first (the western one of a level edge).
struct Edge {
    GeoPoint low, high;
    bool level() const { return low.latitude == high.latitude; }
};

/// -1, 0 or 1 as the direction of `a` (from its lower end) turns less than,
/// as much as or more than that of `b` from due east: directions lie from
/// east (a level edge) round to just short of west.
int compareDirections(const Edge& a, const Edge& b) {
    // The cross product of b's direction with a's: positive when a turns less.
    return -signOfProducts({a.high.longitude, a.low.longitude, b.high.latitude, b.low.latitude, a.low.latitude,
                            a.high.latitude, b.high.longitude, b.low.longitude});
}

/// The side of the line through `edge` that `point` lies on: 1 to its left
/// (seen from its lower end), -1 to its right, 0 on it.
int sideOf(const Edge& edge, GeoPoint point) {
    return signOfProducts({edge.high.longitude, edge.low.longitude, point.latitude, edge.low.latitude,
                           edge.low.latitude, edge.high.latitude, point.longitude, edge.low.longitude});
}

/// Whether `a` comes before `b` along a line: south to north, west to east.
bool before(GeoPoint a, GeoPoint b) {
    return a.latitude != b.latitude ? a.latitude < b.latitude : a.longitude < b.longitude;
}

/// Replaces the edges of one polygon, `edges[first, end)`, by their sum
/// modulo two along each line: where an odd number of them lie on a stretch,
/// one edge; where an even number do (a spike out and back, a side that a
/// ring and its hole share), none, since by the even-odd rule such a stretch
/// bounds nothing. The parity of every point off the edges is kept, and no
/// two edges left share more than a point. Returns the new end.
std::size_t reduceOverlaps(std::vector<Edge>& edges, std::size_t first, std::size_t end) {
    const auto begin = edges.begin() + static_cast<std::ptrdiff_t>(first);
    const auto stop = edges.begin() + static_cast<std::ptrdiff_t>(end);
    // By direction, then by line, then along the line.
    std::sort(begin, stop, [](const Edge& a, const Edge& b) {
        if (const int turn = compareDirections(a, b); turn != 0) return turn < 0;
        if (const int side = sideOf(a, b.low); side != 0) return side > 0;
        return before(a.low, b.low);
    });
    std::vector<Edge> kept;
    std::vector<std::pair<GeoPoint, int>> ends;
    for (auto line = begin; line != stop;) {
        auto next = line + 1;
        while (next != stop && compareDirections(*line, *next) == 0 && sideOf(*line, next->low) == 0) ++next;
        if (next - line == 1) {
            kept.push_back(*line);
        } else {
            // Every end on the line, with how many edges start (+1) or stop (-1) there.
            ends.clear();
            for (auto e = line; e != next; ++e) {
                ends.push_back({e->low, 1});
                ends.push_back({e->high, -1});
            }
            std::sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) { return before(a.first, b.first); });
            int lying = 0;
            std::optional<GeoPoint> start;
            for (std::size_t i = 0; i < ends.size();) {
                const GeoPoint at = ends[i].first;
                for (; i < ends.size() && !before(at, ends[i].first); ++i) lying += ends[i].second;
                if (lying % 2 != 0 && !start) start = at;
                if (lying % 2 == 0 && start) {
                    kept.push_back({*start, at});
                    start.reset();
                }
            }
        }
        line = next;
    }
    std::copy(kept.begin(), kept.end(), begin);
    return first + kept.size();
}

/// A polygon's edges (a stretch of one table) and the columns it spans.
struct PolygonEdges {
    std::size_t first, end;
    int32_t minX, maxX;
};

/// The longitude of `edge` at `latitude`, near enough to guess its column.
double longitudeNear(const Edge& edge, double latitude) {
    if (latitude <= edge.low.latitude) return edge.low.longitude;
    if (latitude >= edge.high.latitude) return edge.high.longitude;
    const double share = (latitude - edge.low.latitude) / (edge.high.latitude - edge.low.latitude);
    const double value = edge.low.longitude + (edge.high.longitude - edge.low.longitude) * share;
    return std::clamp(value, std::min(edge.low.longitude, edge.high.longitude),
                      std::max(edge.low.longitude, edge.high.longitude));
}

/// The centre of column `x`: exact, its edges being binary fractions.
double centreOfColumn(int32_t x) { return westEdgeOfColumn(x) + cellWidthDegrees / 2.0; }

/// The column whose west edge or inside holds the longitude of `edge` at `latitude`.
int32_t columnOfEdgeAt(const Edge& edge, double latitude) {
    int32_t x = columnAt(longitudeNear(edge, latitude));
    while (x > 0 && compareLongitudeAt(edge.low, edge.high, latitude, westEdgeOfColumn(x)) < 0) --x;
    while (x < lastCellX && compareLongitudeAt(edge.low, edge.high, latitude, westEdgeOfColumn(x + 1)) >= 0) ++x;
    return x;
}

/// The column whose inside or east edge holds the longitude of `edge` at `latitude`.
int32_t columnEndingAtEdge(const Edge& edge, double latitude) {
    int32_t x = columnEndingAt(longitudeNear(edge, latitude));
    while (x > 0 && compareLongitudeAt(edge.low, edge.high, latitude, westEdgeOfColumn(x)) <= 0) --x;
    while (x < lastCellX && compareLongitudeAt(edge.low, edge.high, latitude, westEdgeOfColumn(x + 1)) > 0) ++x;
    return x;
}

/// The first column from `minX` to `maxX` whose centre lies east of the
/// longitude of `edge` at `latitude`; maxX + 1 when none does.
int32_t firstCentreEastOf(const Edge& edge, double latitude, int32_t minX, int32_t maxX) {
    int32_t x = std::clamp(columnAt(longitudeNear(edge, latitude)), minX, maxX + 1);
    while (x > minX && compareLongitudeAt(edge.low, edge.high, latitude, centreOfColumn(x - 1)) < 0) --x;
    while (x <= maxX && compareLongitudeAt(edge.low, edge.high, latitude, centreOfColumn(x)) >= 0) ++x;
    return x;
}

/// The cells of one row that one polygon covers, marked into `covered`.
/// `reach` and `flips` are zero over the polygon's columns and one beyond,
/// and are left so.
class RowCover {
public:
    RowCover() : reach_(lastCellX + 2, 0), flips_(lastCellX + 2, 0) {}

    void mark(int32_t row, const std::vector<Edge>& edges, const std::vector<uint32_t>& indices,
              const PolygonEdges& polygon, std::vector<uint8_t>& covered) {
        const double north = northEdgeOfRow(row), south = northEdgeOfRow(row + 1);
        const double middle = (north + south) / 2.0;
        for (const uint32_t index : indices) {
            const Edge& edge = edges[index];
            reachOf(edge, north, south);
            // The crossings of the row's middle line, counted half-open so that
            // a vertex on it counts once, decide the cells no edge reaches.
            if (!edge.level() && edge.low.latitude <= middle && middle < edge.high.latitude)
                flips_[static_cast<std::size_t>(firstCentreEastOf(edge, middle, polygon.minX, polygon.maxX))] ^= 1;
        }
        int32_t reaching = 0;
        uint8_t inside = 0;
        for (int32_t x = polygon.minX; x <= polygon.maxX + 1; ++x) {
            const std::size_t at = static_cast<std::size_t>(x);
            reaching += reach_[at];
            inside ^= flips_[at];
            reach_[at] = 0;
            flips_[at] = 0;
            if (x <= polygon.maxX && (reaching > 0 || inside != 0)) covered[at] = 1;
        }
    }

private:
    /// Marks the columns whose open cell in the row an edge passes through:
    /// then one side of it is inside the polygon there, the other outside.
    void reachOf(const Edge& edge, double north, double south) {
        if (edge.level()) {
            // Only edges strictly inside the row are listed for it.
            reachColumns(columnAt(edge.low.longitude), columnEndingAt(edge.high.longitude));
            return;
        }
        const double low = std::max(edge.low.latitude, south), high = std::min(edge.high.latitude, north);
        if (edge.low.longitude == edge.high.longitude) {
            const double longitude = edge.low.longitude;
            const int32_t x = columnAt(longitude);
            if (westEdgeOfColumn(x) < longitude && longitude < westEdgeOfColumn(x + 1)) reachColumns(x, x);
            return;
        }
        const bool eastward = edge.low.longitude < edge.high.longitude;
        reachColumns(columnOfEdgeAt(edge, eastward ? low : high), columnEndingAtEdge(edge, eastward ? high : low));
    }

    void reachColumns(int32_t first, int32_t last) {
        if (first > last) return;
        reach_[static_cast<std::size_t>(first)] += 1;
        reach_[static_cast<std::size_t>(last) + 1] -= 1;
    }

    std::vector<int32_t> reach_;
    std::vector<uint8_t> flips_;
};

/// Every polygon's edges into `edges`, their overlaps summed modulo two, and
/// into `spans` each polygon's stretch of them with the columns it spans; a
/// polygon without width is left out.
void collectEdges(std::span<const GeoPolygon> polygons, std::vector<Edge>& edges, std::vector<PolygonEdges>& spans) {
    for (const GeoPolygon& polygon : polygons) {
        const std::size_t first = edges.size();
        double west = 180.0, east = -180.0;
        for (const std::vector<GeoPoint>& ring : polygon.rings) {
            for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
                GeoPoint p = ring[i], q = ring[i + 1];
                if (p.latitude == q.latitude && p.longitude == q.longitude) continue;
                if (q.latitude < p.latitude || (q.latitude == p.latitude && q.longitude < p.longitude)) std::swap(p, q);
                edges.push_back({p, q});
                west = std::min({west, p.longitude, q.longitude});
                east = std::max({east, p.longitude, q.longitude});
            }
        }
        const std::size_t kept = reduceOverlaps(edges, first, edges.size());
        edges.resize(kept);
        if (kept > first && west < east) spans.push_back({first, kept, columnAt(west), columnEndingAt(east)});
    }
}

/// The rows an edge reaches into, from its northmost to its southmost.
struct Reach {
    uint32_t edge;
    int32_t top, bottom;
};

/// The rows each edge of `spans` reaches into, northmost first and, from one
/// top row, in the order of the table.
std::vector<Reach> reachesOf(const std::vector<Edge>& edges, const std::vector<PolygonEdges>& spans) {
    std::vector<Reach> reaches;
    reaches.reserve(edges.size());
    for (const PolygonEdges& span : spans) {
        for (std::size_t i = span.first; i < span.end; ++i) {
            const Edge& edge = edges[i];
            if (edge.level()) {
                // A level edge reaches into its row only when it lies inside it.
                const int32_t row = rowAt(edge.low.latitude);
                if (edge.low.latitude < northEdgeOfRow(row) && edge.low.latitude > northEdgeOfRow(row + 1))
                    reaches.push_back({static_cast<uint32_t>(i), row, row});
            } else {
                reaches.push_back(
                    {static_cast<uint32_t>(i), rowAt(edge.high.latitude), rowEndingAt(edge.low.latitude)});
            }
        }
    }
    std::stable_sort(reaches.begin(), reaches.end(), [](const Reach& a, const Reach& b) { return a.top < b.top; });
    return reaches;
}

/// Appends the runs of covered cells of `row` from `west` to `east` and clears their marks.
void appendRuns(int32_t row, int32_t west, int32_t east, std::vector<uint8_t>& covered, std::vector<CellRun>& runs) {
    for (int32_t x = west; x <= east; ++x) {
        if (covered[static_cast<std::size_t>(x)] == 0) continue;
        int32_t end = x;
        while (end + 1 <= east && covered[static_cast<std::size_t>(end) + 1] != 0) ++end;
        runs.push_back({row, x, end});
        std::fill(covered.begin() + x, covered.begin() + end + 1, 0);
        x = end;
    }
}

}  // namespace

int compareLongitudeAt(GeoPoint a, GeoPoint b, double latitude, double longitude) {
    // The longitude at `latitude` less `longitude`, times b.latitude - a.latitude
    // (positive): (a.lon - lon)(b.lat - a.lat) + (b.lon - a.lon)(lat - a.lat).
    return signOfProducts(
        {a.longitude, longitude, b.latitude, a.latitude, b.longitude, a.longitude, latitude, a.latitude});
}

std::vector<CellRun> cellsCoveredBy(std::span<const GeoPolygon> polygons) {
    std::vector<Edge> edges;
    std::vector<PolygonEdges> spans;
    collectEdges(polygons, edges, spans);
    const std::vector<Reach> reaches = reachesOf(edges, spans);

    // Row by row from north to south, the edges that reach into the row, in
    // the order of the table, so that each polygon's come together: memory
    // for each edge once, however many rows it crosses.
    std::vector<CellRun> runs;
    std::vector<uint8_t> covered(lastCellX + 1, 0);
    std::vector<uint32_t> group;
    std::vector<Reach> active;
    RowCover rowCover;
    std::size_t next = 0;
    for (int32_t row = reaches.empty() ? 0 : reaches.front().top; next < reaches.size() || !active.empty(); ++row) {
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Reach& r) { return r.bottom < row; }),
                     active.end());
        const std::size_t old = active.size();
        // The reaches of a top row come in the order of the table (reachesOf
        // sorts them stably), so the new ones join the others by a merge.
        for (; next < reaches.size() && reaches[next].top == row; ++next) active.push_back(reaches[next]);
        const auto byEdge = [](const Reach& a, const Reach& b) { return a.edge < b.edge; };
        std::inplace_merge(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(old), active.end(), byEdge);
        int32_t west = lastCellX + 1, east = -1;
        for (std::size_t i = 0; i < active.size();) {
            // The edges of one polygon, then those of the next.
            const auto span = std::partition_point(spans.begin(), spans.end(), [&](const PolygonEdges& s) {
                return s.end <= active[i].edge;
            });
            group.clear();
            while (i < active.size() && active[i].edge < span->end) group.push_back(active[i++].edge);
            rowCover.mark(row, edges, group, *span, covered);
            west = std::min(west, span->minX);
            east = std::max(east, span->maxX);
        }
        appendRuns(row, west, east, covered, runs);
    }
    return runs;
}
