#include "numtext.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "textscan.h"

namespace {

// A non-negative integer of any size, as 32-bit limbs, least significant first.
// Just enough arithmetic to expand a double exactly into decimal digits.
class BigUnsigned {
public:
    explicit BigUnsigned(uint64_t value) {
        limbs_.push_back(static_cast<uint32_t>(value));
        limbs_.push_back(static_cast<uint32_t>(value >> 32));
        trim();
    }

    bool isZero() const { return limbs_.empty(); }

    void multiplyBy(uint32_t factor) {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs_) {
            uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
            limb = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
    }

    void add(uint32_t addend) {
        uint64_t carry = addend;
        for (std::size_t i = 0; carry != 0; ++i) {
            if (i == limbs_.size()) limbs_.push_back(0);
            uint64_t sum = static_cast<uint64_t>(limbs_[i]) + carry;
            limbs_[i] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
    }

    void shiftLeft(unsigned bits) {
        if (isZero()) return;
        const unsigned whole = bits / 32, part = bits % 32;
        if (part != 0) {
            uint32_t carry = 0;
            for (uint32_t& limb : limbs_) {
                uint32_t next = limb >> (32 - part);
                limb = (limb << part) | carry;
                carry = next;
            }
            if (carry != 0) limbs_.push_back(carry);
        }
        limbs_.insert(limbs_.begin(), whole, 0u);
    }

    bool bit(unsigned index) const {
        const std::size_t limb = index / 32;
        return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1u) != 0;
    }

    void shiftRight(unsigned bits) {
        const std::size_t whole = bits / 32;
        const unsigned part = bits % 32;
        if (whole >= limbs_.size()) {
            limbs_.clear();
            return;
        }
        limbs_.erase(limbs_.begin(), limbs_.begin() + static_cast<std::ptrdiff_t>(whole));
        if (part != 0) {
            for (std::size_t i = 0; i < limbs_.size(); ++i) {
                uint32_t high = i + 1 < limbs_.size() ? limbs_[i + 1] << (32 - part) : 0u;
                limbs_[i] = (limbs_[i] >> part) | high;
            }
        }
        trim();
    }

    /// Decimal digits without leading zeros ("0" for zero).
    std::string toDecimal() const {
        if (isZero()) return std::string(1, '0');
        std::vector<uint32_t> rest = limbs_;
        std::string reversed;
        while (!rest.empty()) {
            // Divide by 10^9 and emit the remainder's nine digits.
            uint64_t remainder = 0;
            for (std::size_t i = rest.size(); i-- > 0;) {
                uint64_t current = (remainder << 32) | rest[i];
                rest[i] = static_cast<uint32_t>(current / 1000000000u);
                remainder = current % 1000000000u;
            }
            while (!rest.empty() && rest.back() == 0) rest.pop_back();
            for (int i = 0; i < 9; ++i) {
                reversed.push_back(static_cast<char>('0' + remainder % 10));
                remainder /= 10;
            }
        }
        while (reversed.back() == '0') reversed.pop_back();
        return std::string(reversed.rbegin(), reversed.rend());
    }

private:
    void trim() {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }

    std::vector<uint32_t> limbs_;
};

std::size_t skipBlanks(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && isWhiteSpace(text[pos])) ++pos;
    return pos;
}

std::string padLeft(const std::string& text, int width) {
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::string padded(wanted > text.size() ? wanted - text.size() : 0, ' ');
    padded += text;
    return padded;
}

}  // namespace

std::string formatFixed(double value, int decimals, int width) {
    if (decimals < 0) decimals = 0;
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int exponentField = static_cast<int>((bits >> 52) & 0x7ff);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);

    if (exponentField == 0x7ff)
        return padLeft(std::string(negative ? "-" : "") + (fraction != 0 ? "nan" : "inf"), width);

    // value = mantissa * 2^exponent, exactly.
    const uint64_t mantissa = exponentField == 0 ? fraction : (fraction | (uint64_t{1} << 52));
    const int exponent = (exponentField == 0 ? 1 : exponentField) - 1075;

    // scaled = |value| * 10^decimals, rounded half away from zero to an integer:
    // the dropped part is at least one half exactly when its top bit is set.
    BigUnsigned scaled(mantissa);
    for (int i = 0; i < decimals; ++i) scaled.multiplyBy(10);
    if (exponent >= 0) {
        scaled.shiftLeft(static_cast<unsigned>(exponent));
    } else {
        const unsigned dropped = static_cast<unsigned>(-exponent);
        const bool roundUp = scaled.bit(dropped - 1);
        scaled.shiftRight(dropped);
        if (roundUp) scaled.add(1);
    }

    // At least one digit before the point: zeros in front of short digit runs.
    const std::size_t fractionDigits = static_cast<std::size_t>(decimals);
    const std::string digits = scaled.toDecimal();
    const std::size_t zeros = digits.size() < fractionDigits + 1 ? fractionDigits + 1 - digits.size() : 0;
    const std::string all = std::string(zeros, '0') + digits;
    const std::size_t pointAt = all.size() - fractionDigits;

    // Only a result that does not read as zero keeps the sign.
    std::string text = negative && !scaled.isZero() ? "-" : "";
    text.append(all, 0, pointAt);
    if (fractionDigits > 0) {
        text += '.';
        text.append(all, pointAt, fractionDigits);
    }
    return padLeft(text, width);
}

NumberRead readWholeNumber(std::string_view text, int32_t& value, std::size_t* consumed) {
    std::size_t pos = skipBlanks(text);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The magnitude is kept only up to one past INT32_MAX, so it never overflows.
    constexpr int64_t cap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    const std::size_t firstDigit = pos;
    while (pos < text.size() && isDigit(text[pos])) {
        if (magnitude <= cap) magnitude = magnitude * 10 + (text[pos] - '0');
        ++pos;
    }
    if (pos == firstDigit) {
        value = 0;
        if (consumed) *consumed = 0;
        return NumberRead::noDigits;
    }
    if (consumed) *consumed = pos;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int32_t>::max()) {
        value = std::numeric_limits<int32_t>::max();
        return NumberRead::outOfRange;
    }
    if (signedValue < std::numeric_limits<int32_t>::min()) {
        value = std::numeric_limits<int32_t>::min();
        return NumberRead::outOfRange;
    }
    value = static_cast<int32_t>(signedValue);
    return NumberRead::ok;
}

namespace {

/// What the mantissa of a decimal fraction holds: digits with one optional
/// point, and where its first non-zero digit stands relative to the point,
/// to tell overflow from underflow.
struct Mantissa {
    std::size_t digits = 0;    ///< the digits read, zeros included
    int64_t leadingPower = 0;  ///< the decimal power of the first non-zero digit (0 when there is none)
    std::size_t end = 0;       ///< where the mantissa ends in the text
};

/// The mantissa that begins at `pos` of `text`.
Mantissa readMantissa(std::string_view text, std::size_t pos) {
    Mantissa mantissa;
    bool seenPoint = false, seenNonZero = false;
    int64_t integerDigits = 0, zerosAfterPoint = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else if (isDigit(c)) {
            ++mantissa.digits;
            if (!seenNonZero && c != '0') {
                seenNonZero = true;
                mantissa.leadingPower = seenPoint ? -(zerosAfterPoint + 1) : 0;
            }
            if (!seenPoint) {
                if (seenNonZero) ++integerDigits;
            } else if (!seenNonZero) {
                ++zerosAfterPoint;
            }
        } else {
            break;
        }
    }
    if (seenNonZero && integerDigits > 0) mantissa.leadingPower = integerDigits - 1;
    mantissa.end = pos;
    return mantissa;
}

/// Reads the exponent that may begin at `pos` of `text` into `exponent`
/// (saturated far beyond any double's range) and returns where it ends: it
/// is taken only when at least one digit follows the e and its sign, else
/// `exponent` is 0 and `pos` is returned.
std::size_t readExponent(std::string_view text, std::size_t pos, int64_t& exponent) {
    exponent = 0;
    if (pos >= text.size() || (text[pos] != 'e' && text[pos] != 'E')) return pos;
    std::size_t look = pos + 1;
    bool negativeExponent = false;
    if (look < text.size() && (text[look] == '+' || text[look] == '-')) {
        negativeExponent = text[look] == '-';
        ++look;
    }
    if (look >= text.size() || !isDigit(text[look])) return pos;
    while (look < text.size() && isDigit(text[look])) {
        if (exponent < 1000000000) exponent = exponent * 10 + (text[look] - '0');
        ++look;
    }
    if (negativeExponent) exponent = -exponent;
    return look;
}

}  // namespace

NumberRead readDecimalFraction(std::string_view text, double& value, std::size_t* consumed) {
    std::size_t pos = skipBlanks(text);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const std::size_t numberStart = pos;
    const Mantissa mantissa = readMantissa(text, pos);
    if (mantissa.digits == 0) {
        value = 0.0;
        if (consumed) *consumed = 0;
        return NumberRead::noDigits;
    }
    int64_t exponent = 0;
    pos = readExponent(text, mantissa.end, exponent);
    if (consumed) *consumed = pos;

    // The matched text, without its sign, converted correctly rounded.
    double magnitude = 0.0;
    const char* first = text.data() + numberStart;
    const char* last = text.data() + pos;
    const auto result = std::from_chars(first, last, magnitude, std::chars_format::general);
    NumberRead outcome = NumberRead::ok;
    if (result.ec == std::errc::result_out_of_range) {
        outcome = NumberRead::outOfRange;
        magnitude = mantissa.leadingPower + exponent >= 0 ? HUGE_VAL : 0.0;
    }
    value = negative ? -magnitude : magnitude;
    return outcome;
}
