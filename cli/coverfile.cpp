/*
 * Turns the text of an area file into polygons of longitude and latitude. readCoverFile gathers
 * the bytes up to a size limit, readCoverText tells GeoJSON from KML by the first character that
 * is not blank, and one reader for each format fills the same CoverText. A fault anywhere below is
 * thrown as a Refusal with its place already in the message; readCoverText alone catches it, drops
 * what was read so far and keeps the message. Both formats share the checks of positions and
 * rings, so they accept the same shapes.
 */
#include "coverfile.h"

#include <algorithm>
#include <boost/property_tree/detail/rapidxml.hpp>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "textscan.h"

namespace {

namespace rapidxml = boost::property_tree::detail::rapidxml;
using Json = nlohmann::json;

/// A fault found in the file, with where it was found.
struct Refusal {
    std::string message;
};

/// "where: what", or "what" alone when nothing names the place.
std::string located(const std::string& where, const std::string& what) {
    return where.empty() ? what : where + ": " + what;
}

// Builds a place from the outside in, one part for each level of nesting, as in "feature 2,
// polygon 1, ring 1, position 3".
std::string joined(const std::string& where, const std::string& part) {
    return where.empty() ? part : where + ", " + part;
}

/// The line and column (both from 1, columns counted in bytes) of `offset` in `text`.
std::string lineAndColumn(std::string_view text, std::size_t offset) {
    // An offset past the end is taken as the end, so substr cannot throw.
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// The checks below take `where`, a function that names the place checked,
// and call it only to refuse: the line and column of a place in a KML file
// cost a count of the lines before it, which done for every position would
// take time that grows with the square of the file's size.

/// Checks a position's two coordinates; a refusal names the one out of range.
template <typename Where>
void checkPosition(double longitude, double latitude, const std::string& longitudeText, const std::string& latitudeText,
                   const Where& where) {
    // Both ends of the range are allowed. The test is negated so that a NaN, which fails every
    // comparison, would be refused too.
    if (!(longitude >= -180.0 && longitude <= 180.0))
        throw Refusal{located(where(), "longitude " + longitudeText + " is out of range -180 to 180")};
    if (!(latitude >= -90.0 && latitude <= 90.0))
        throw Refusal{located(where(), "latitude " + latitudeText + " is out of range -90 to 90")};
}

/// Checks that a ring has four positions or more and ends where it starts.
template <typename Where>
void checkRing(const std::vector<GeoPoint>& ring, const Where& where) {
    // Three corners and the first one again make the smallest ring. This test comes first because
    // front() and back() below need a ring that is not empty.
    if (ring.size() < 4)
        throw Refusal{located(where(), "a ring needs at least 4 positions, the last the same as the first; it has " +
                                           std::to_string(ring.size()))};
    // The comparison is exact, on the numbers and not on their text: 8 and 8.0 close a ring, 8 and
    // 8.0000001 do not.
    if (ring.front().longitude != ring.back().longitude || ring.front().latitude != ring.back().latitude)
        throw Refusal{located(where(), "the ring is not closed: its last position is not its first")};
}

// GeoJSON ------------------------------------------------------------------

/// A GeoJSON number as JSON writes it, for messages.
std::string numberText(const Json& value) { return value.dump(); }

std::vector<GeoPoint> geoJsonRing(const Json& positions, const std::string& where) {
    if (!positions.is_array()) throw Refusal{located(where, "a ring must be an array of positions")};
    std::vector<GeoPoint> ring;
    ring.reserve(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Json& position = positions[i];
        // Called only on a refusal, so the text of the place is not built for each good position.
        // People count from 1, the index from 0.
        const auto at = [&] { return joined(where, "position " + std::to_string(i + 1)); };
        if (!position.is_array() || position.size() < 2)
            throw Refusal{located(at(), "a position must be an array of a longitude and a latitude")};
        // Every member is checked, also those that are not used afterwards. The first two must be
        // numbers before get<double>() below, which throws an exception of the library for a
        // string, and readCoverText catches only Refusal.
        for (std::size_t k = 0; k < position.size(); ++k)
            if (!position[k].is_number())
                throw Refusal{located(at(), std::string(k == 0   ? "the longitude"
                                                        : k == 1 ? "the latitude"
                                                                 : "the altitude") +
                                                " is not a number")};
        const double longitude = position[0].get<double>(), latitude = position[1].get<double>();
        checkPosition(longitude, latitude, numberText(position[0]), numberText(position[1]), at);
        ring.push_back({longitude, latitude});
    }
    checkRing(ring, [&] { return where; });
    return ring;
}

GeoPolygon geoJsonPolygon(const Json& rings, const std::string& where) {
    // An empty array is refused here, so a polygon that is returned has at least one ring.
    if (!rings.is_array() || rings.empty())
        throw Refusal{located(where, "a polygon must be an array of at least one ring")};
    GeoPolygon polygon;
    // The rings keep the order of the file; in GeoJSON the first is the outer one and the others
    // are holes.
    for (std::size_t r = 0; r < rings.size(); ++r)
        polygon.rings.push_back(geoJsonRing(rings[r], joined(where, "ring " + std::to_string(r + 1))));
    return polygon;
}

/// The member `name` of the object `object`, which must be there.
const Json& member(const Json& object, const char* name, const std::string& where) {
    // The callers have made sure that `object` is an object. The result refers into the parsed
    // document and is valid only as long as that lives.
    const auto found = object.find(name);
    if (found == object.end()) throw Refusal{located(where, std::string("\"") + name + "\" is missing")};
    return *found;
}

// Adds the polygons of one geometry to `read`, calling itself for the members of a
// GeometryCollection. A null geometry adds nothing and is not counted in leftOut either.
void readGeometry(const Json& geometry, const std::string& where, CoverText& read) {
    // A feature without a location covers nothing.
    if (geometry.is_null()) return;
    if (!geometry.is_object()) throw Refusal{located(where, "a geometry must be an object")};
    const Json& type = member(geometry, "type", where);
    // A type that is not a string is kept as its JSON text, so a type of 5 ends in the last branch
    // with "the type 5 is not a GeoJSON geometry" instead of an exception from get.
    const std::string name = type.is_string() ? type.get<std::string>() : type.dump();
    if (name == "Polygon") {
        read.polygons.push_back(geoJsonPolygon(member(geometry, "coordinates", where), where));
    } else if (name == "MultiPolygon") {
        const Json& polygons = member(geometry, "coordinates", where);
        if (!polygons.is_array()) throw Refusal{located(where, "a MultiPolygon's coordinates must be an array")};
        for (std::size_t p = 0; p < polygons.size(); ++p)
            read.polygons.push_back(geoJsonPolygon(polygons[p], joined(where, "polygon " + std::to_string(p + 1))));
    } else if (name == "GeometryCollection") {
        const Json& geometries = member(geometry, "geometries", where);
        if (!geometries.is_array()) throw Refusal{located(where, "\"geometries\" must be an array")};
        for (std::size_t g = 0; g < geometries.size(); ++g)
            readGeometry(geometries[g], joined(where, "geometry " + std::to_string(g + 1)), read);
    } else if (name == "Point" || name == "MultiPoint" || name == "LineString" || name == "MultiLineString") {
        // Counts one for each geometry, however many points a MultiPoint holds, and does not look
        // at its coordinates.
        ++read.leftOut;
    } else {
        throw Refusal{located(where, "the type " + name + " is not a GeoJSON geometry")};
    }
}

// The member "geometry" must be there, but it may be null.
void readFeature(const Json& feature, const std::string& where, CoverText& read) {
    if (!feature.is_object()) throw Refusal{located(where, "a feature must be an object")};
    readGeometry(member(feature, "geometry", where), where, read);
}

void readGeoJson(std::string_view text, CoverText& read) {
    Json document;
    try {
        document = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        // The library's own words after its position, without its prefix.
        const std::string what = error.what();
        // The library writes its name and the position before the first ": ". That part is cut off
        // because lineAndColumn gives the position in the form used for KML too.
        const std::size_t colon = what.find(": ");
        const std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
        // The library counts bytes from 1, lineAndColumn takes an offset from 0: byte 5 becomes
        // offset 4, which is column 5 on the first line. A byte of 0 stays at the start instead of
        // wrapping round to a huge offset.
        throw Refusal{lineAndColumn(text, error.byte == 0 ? 0 : error.byte - 1) + ": not valid JSON (" + detail + ")"};
    } catch (const Json::exception& error) {
        // A number beyond the range of a double, which the library refuses without its position.
        const std::string what = error.what();
        // The library's text starts with its name in square brackets and a blank; adding 2 to the
        // place of the bracket skips both.
        throw Refusal{"not valid JSON (" + what.substr(what.find(']') + 2) + ")"};
    }
    if (!document.is_object()) throw Refusal{"a GeoJSON text must be an object"};
    const Json& type = member(document, "type", "");
    // A type that is not a string equals neither name and goes on to readGeometry, which refuses
    // it.
    if (type == "FeatureCollection") {
        const Json& features = member(document, "features", "");
        if (!features.is_array()) throw Refusal{"\"features\" must be an array"};
        for (std::size_t f = 0; f < features.size(); ++f)
            readFeature(features[f], "feature " + std::to_string(f + 1), read);
    } else if (type == "Feature") {
        readFeature(document, "", read);
    } else {
        readGeometry(document, "", read);
    }
}

// KML ----------------------------------------------------------------------

using XmlNode = rapidxml::xml_node<char>;

/// The name of an element without its namespace prefix.
std::string_view localName(const XmlNode& node) {
    // The parser leaves names without a zero byte at their end, so the size has to be given.
    const std::string_view name(node.name(), node.name_size());
    const std::size_t colon = name.find(':');
    // "kml:Polygon" gives "Polygon".
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

/// The first child element called `name`, whatever its prefix; nullptr when none.
const XmlNode* child(const XmlNode& node, std::string_view name) {
    // Looks at direct children only, not at deeper levels.
    for (const XmlNode* c = node.first_node(); c != nullptr; c = c->next_sibling())
        if (c->type() == rapidxml::node_element && localName(*c) == name) return c;
    return nullptr;
}

/// The text of an element: its data and CDATA pieces, each a view of the file.
std::vector<std::string_view> textPieces(const XmlNode& node) {
    std::vector<std::string_view> pieces;
    // CDATA sections can part the text of one element into several nodes. The pieces are not
    // joined, so that their pointers still lead to places in the file.
    for (const XmlNode* c = node.first_node(); c != nullptr; c = c->next_sibling())
        if (c->type() == rapidxml::node_data || c->type() == rapidxml::node_cdata)
            pieces.emplace_back(c->value(), c->value_size());
    return pieces;
}

/// White space as XML has it, which parts the tuples of a coordinates element:
/// space, TAB, LF and CR (textscan's isBlank takes space and TAB alone).
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// Reads a decimal number that is the whole of `text`; false otherwise.
bool readNumber(std::string_view text, double& value) {
    // from_chars does not accept a plus sign: "+8.5" is read as "8.5".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "8.5x" stops before the x and is refused because the end is not reached. from_chars also
    // accepts words such as "inf" and "nan", which isfinite refuses.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Walks the elements of a parsed KML text and adds their polygons to a CoverText. It keeps a view
// and a reference, so the text and the result must outlive it.
class KmlReader {
public:
    // `text` must be the very buffer that was parsed, not a copy with the same content, because
    // offsetOf subtracts pointers.
    KmlReader(std::string_view text, CoverText& read) : text_(text), read_(read) {}

    // Goes down through containers in the order of the file, but not into a Polygon. That way the
    // LinearRings of its boundaries are not counted as lines left out.
    void walk(const XmlNode& node) {
        for (const XmlNode* c = node.first_node(); c != nullptr; c = c->next_sibling()) {
            if (c->type() != rapidxml::node_element) continue;
            const std::string_view name = localName(*c);
            // Counted before the walk goes into the element, so a refusal inside names this
            // Placemark, from 1.
            if (name == "Placemark") ++placemark_;
            if (name == "Polygon") {
                polygon(*c);
            } else if (name == "Point" || name == "LineString" || name == "LinearRing" || name == "Track" ||
                       name == "MultiTrack") {
                // Not walked further: a MultiTrack counts once, whatever it contains.
                ++read_.leftOut;
            } else {
                walk(*c);
            }
        }
    }

private:
    /// Where an offset of the file is, with the Placemark it belongs to.
    std::string where(std::size_t offset) const {
        return (placemark_ > 0 ? "Placemark " + std::to_string(placemark_) + ", " : std::string()) +
               lineAndColumn(text_, offset);
    }

    std::size_t offsetOf(const char* pointer) const { return static_cast<std::size_t>(pointer - text_.data()); }

    void polygon(const XmlNode& node) {
        GeoPolygon polygon;
        for (const XmlNode* c = node.first_node(); c != nullptr; c = c->next_sibling()) {
            if (c->type() != rapidxml::node_element) continue;
            const std::string_view name = localName(*c);
            const bool outer = name == "outerBoundaryIs";
            // Other children, such as those for the altitude mode, have no part in the outline.
            if (!outer && name != "innerBoundaryIs") continue;
            const XmlNode* linearRing = child(*c, "LinearRing");
            const XmlNode* coordinates = linearRing == nullptr ? nullptr : child(*linearRing, "coordinates");
            if (coordinates == nullptr)
                throw Refusal{
                    located(where(offsetOf(c->name())), std::string(name) + " has no LinearRing coordinates")};
            std::vector<GeoPoint> ring = this->ring(*coordinates);
            if (outer) {
                // The outer ring goes to the front wherever it stands in the file: an inner ring A
                // followed by the outer ring O gives O, A. This is the order GeoJSON polygons
                // have.
                polygon.rings.insert(polygon.rings.begin(), std::move(ring));
            } else {
                polygon.rings.push_back(std::move(ring));
            }
        }
        if (child(node, "outerBoundaryIs") == nullptr)
            throw Refusal{located(where(offsetOf(node.name())), "the Polygon has no outerBoundaryIs")};
        read_.polygons.push_back(std::move(polygon));
    }

    /// The positions of a coordinates element: lon,lat[,alt] tuples between blanks.
    std::vector<GeoPoint> ring(const XmlNode& coordinates) {
        // An element without any tuple leaves this empty, and checkRing refuses it.
        std::vector<GeoPoint> ring;
        for (const std::string_view piece : textPieces(coordinates)) {
            for (std::size_t i = 0; i < piece.size();) {
                if (isXmlSpace(piece[i])) {
                    ++i;
                    continue;
                }
                // In "8,54 9,54" the first tuple runs from 0 to 4; the next round skips the blank
                // at 4 and starts at 5.
                std::size_t end = i;
                while (end < piece.size() && !isXmlSpace(piece[end])) ++end;
                ring.push_back(tuple(piece.substr(i, end - i)));
                i = end;
            }
        }
        checkRing(ring, [&] { return where(offsetOf(coordinates.name())); });
        return ring;
    }

    GeoPoint tuple(std::string_view text) {
        const auto at = [&] { return where(offsetOf(text.data())); };
        std::string_view parts[3];
        const std::size_t count = splitAtCommas(text, parts);
        if (count < 2 || count > 3)
            throw Refusal{located(at(), "\"" + std::string(text) + "\" is not a position lon,lat or lon,lat,alt")};
        double values[3] = {0.0, 0.0, 0.0};
        const char* names[3] = {"longitude", "latitude", "altitude"};
        // An altitude that is given must be a number too, although only the first two values are
        // returned.
        for (std::size_t k = 0; k < count; ++k)
            if (!readNumber(parts[k], values[k]))
                throw Refusal{located(at(), std::string("the ") + names[k] + " \"" + std::string(parts[k]) +
                                                "\" is not a number")};
        checkPosition(values[0], values[1], std::string(parts[0]), std::string(parts[1]), at);
        return {values[0], values[1]};
    }

    std::string_view text_;
    CoverText& read_;
    std::size_t placemark_ = 0;
};

void readKml(std::string_view text, CoverText& read) {
    // The parser needs a text that ends with a zero byte; non-destructive, it
    // leaves it as it is, so that every name and value is a view of the file.
    std::string buffer(text);
    // The nodes point into `buffer`, which therefore has to stay unchanged and alive while the
    // document is used.
    rapidxml::xml_document<char> document;
    try {
        document.parse<rapidxml::parse_non_destructive>(buffer.data());
    } catch (const rapidxml::parse_error& error) {
        throw Refusal{lineAndColumn(buffer, static_cast<std::size_t>(error.where<char>() - buffer.data())) +
                      ": not well-formed XML (" + error.what() + ")"};
    }
    // Nodes before the root that are not elements are passed over.
    const XmlNode* root = document.first_node();
    while (root != nullptr && root->type() != rapidxml::node_element) root = root->next_sibling();
    if (root == nullptr || localName(*root) != "kml") throw Refusal{"an XML file must be KML, with <kml> around it"};
    // Takes `buffer` and not `text`, since the names and values of the nodes point into the copy.
    KmlReader(buffer, read).walk(*root);
}

}  // namespace

CoverText readCoverText(std::string_view text) {
    CoverText read;
    try {
        // Tested before the search for zero bytes, which zipped files usually hold too, so that
        // the user gets the advice and not the general message.
        if (text.size() >= 4 && text.substr(0, 4) == std::string_view("PK\x03\x04", 4))
            throw Refusal{"a KMZ file (zipped KML) cannot be read: save the area as KML (in Google Earth: "
                          "Save Place As, type Kml)"};
        // A zero byte would also end the text early for the XML parser, which reads up to the
        // first one.
        if (text.find('\0') != std::string_view::npos) throw Refusal{"neither GeoJSON nor KML: it holds binary data"};
        std::string_view body = text;
        // The byte order mark is skipped only to find the first character. The readers get the
        // whole text, so that offsets count from the start of the file.
        if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
        const std::size_t first = body.find_first_not_of(" \t\r\n");
        // A text that starts with '[' cannot be a GeoJSON object, but as JSON it gets the more
        // exact refusal of readGeoJson.
        if (first != std::string_view::npos && (body[first] == '{' || body[first] == '[')) {
            readGeoJson(text, read);
        } else if (first != std::string_view::npos && body[first] == '<') {
            readKml(text, read);
        } else {
            throw Refusal{"neither GeoJSON nor KML"};
        }
        if (read.polygons.empty()) throw Refusal{"no polygon: only polygons cover cells"};
    } catch (const Refusal& refusal) {
        // A file counts as a whole or not at all: polygons read before the fault are dropped.
        read.polygons.clear();
        read.error = refusal.message;
    }
    return read;
}

bool readCoverFile(platform::Files& files, const std::string& path, std::vector<GeoPolygon>& polygons,
                   std::string& message) {
    std::string text;
    bool tooLarge = false;
    const bool readAll = files.readFileChunks(path, [&](std::string_view piece) {
        // Tested before the piece is added, so `text` never grows beyond the limit; a file of
        // exactly that size is accepted.
        if (text.size() + piece.size() > maxCoverFileBytes) {
            tooLarge = true;
            return false;
        }
        text.append(piece);
        return true;
    });
    std::string error;
    // Asked before readAll, so that a reading stopped by the limit is reported by its size,
    // whatever readFileChunks returned.
    if (tooLarge) {
        error = "the file is larger than " + std::to_string(maxCoverFileBytes / (1024 * 1024)) +
                " MiB, the most an area file may hold";
    } else if (!readAll) {
        error = "the file cannot be read";
    }
    CoverText read;
    if (error.empty()) {
        read = readCoverText(text);
        error = read.error;
    }
    if (!error.empty()) {
        // A reason is a sentence of the message, which starts with a capital.
        if (error[0] >= 'a' && error[0] <= 'z') error[0] = static_cast<char>(error[0] - 'a' + 'A');
        message = "--cover " + path + " : " + error + "\n";
        return false;
    }
    // On success `message` is set only here, so without points or lines it keeps what the caller
    // had in it.
    if (read.leftOut > 0)
        message = "--cover " + path + " : " + std::to_string(read.leftOut) +
                  (read.leftOut == 1 ? " point or line" : " points and lines") +
                  " left out: only polygons cover cells\n";
    // Reached only when nothing was refused; after a failure the caller's polygons are as they
    // were.
    polygons.insert(polygons.end(), std::make_move_iterator(read.polygons.begin()),
                    std::make_move_iterator(read.polygons.end()));
    return true;
}
