/*
 * Reads and writes doubles without consulting the locale, building on from_chars and to_chars.
 * Reading checks the grammar by hand, converts the part after the sign and puts the sign back at
 * the end. Writing lays out the shortest round-trip digits as plain or exponential text, while the
 * table form tries fixed notation first and then gives up digits until the text fits.
 */
#include "app/common/utils/double_text.h"

#include "app/common/utils/utf8_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> DoubleText::parse(std::string_view text) {
    const std::string_view t = Utf8Text::trimmed(text);
    if (t.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') {
        negative = t[i] == '-';
        ++i;
    }
    // from_chars rejects a leading plus, so the sign is kept apart and only the rest is converted.
    const std::string_view rest = t.substr(i);
    if (rest == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (rest == "Infinity") return negative ? -std::numeric_limits<double>::infinity()
                                            : std::numeric_limits<double>::infinity();

    // Check the grammar first: from_chars alone accepts other forms (hex,
    // "inf") that are not numbers here.
    std::size_t j = 0;
    std::size_t intDigits = 0, fracDigits = 0;
    while (j < rest.size() && isDigit(rest[j])) ++j, ++intDigits;
    if (j < rest.size() && rest[j] == '.') {
        ++j;
        while (j < rest.size() && isDigit(rest[j])) ++j, ++fracDigits;
    }
    // One digit on either side of the point is enough, but "." and "e5" have none and are refused.
    if (intDigits + fracDigits == 0) return std::nullopt;
    if (j < rest.size() && (rest[j] == 'e' || rest[j] == 'E')) {
        ++j;
        if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) ++j;
        std::size_t expDigits = 0;
        while (j < rest.size() && isDigit(rest[j])) ++j, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (j != rest.size()) return std::nullopt;

    double value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // from_chars reports the same error for too large and too small and leaves value unchanged, so
    // the text itself has to tell them apart.
    if (ec == std::errc::result_out_of_range) {
        // Overflow or underflow: decide by the position of the first
        // significant digit and the exponent.
        long long exponent = 0;
        std::size_t k = 0;
        long long firstDigitPower = 0;
        bool seenNonZero = false;
        long long position = 0;  // power of ten of the digit at k
        std::size_t intEnd = 0;
        while (intEnd < rest.size() && isDigit(rest[intEnd])) ++intEnd;
        // The first of intEnd integer digits stands for 10^(intEnd - 1): "123e400" starts at 2,
        // and "0.001e-400" reaches its 1 at -3.
        position = static_cast<long long>(intEnd) - 1;
        for (k = 0; k < rest.size() && rest[k] != 'e' && rest[k] != 'E'; ++k) {
            if (rest[k] == '.') continue;
            if (rest[k] != '0' && !seenNonZero) {
                seenNonZero = true;
                firstDigitPower = position;
            }
            --position;
        }
        if (k < rest.size()) {
            long long e = 0;
            std::size_t m = k + 1;
            bool eNeg = false;
            if (rest[m] == '+' || rest[m] == '-') eNeg = rest[m++] == '-';
            for (; m < rest.size(); ++m) {
                // Further digits are ignored once e has reached 10^9, so an exponent of any length
                // cannot overflow it.
                if (e < 1000000000LL) e = e * 10 + (rest[m] - '0');
            }
            exponent = eNeg ? -e : e;
        }
        // 1e400 gives 0 + 400 and becomes infinity; 1e-400 gives 0 - 400 and becomes zero.
        const bool huge = seenNonZero && firstDigitPower + exponent > 0;
        value = huge ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != rest.data() + rest.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string DoubleText::toText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form: d[.ddd]e±x.
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, std::size_t(end - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (std::size_t k = 0; k < ePos; ++k) {
        if (sci[k] != '.') digits.push_back(sci[k]);
    }
    int exp10 = 0;
    // from_chars takes a minus but no plus, so a plus is stepped over.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    // value = 0.d1d2…dk × 10^n
    const int k = int(digits.size());
    // Moving the point in front of the first digit raises the exponent by one: 1.5e-7 has the
    // digits 15 and n = -6, just outside the plain range.
    const int n = exp10 + 1;
    // 150 has the digits 15 and n = 3, so one zero is filled in before ".0".
    if (n >= k && n <= 21) {
        out += digits;
        out.append(std::size_t(n - k), '0');
        out += ".0";
    } else if (n > 0 && n <= 21) {
        out += digits.substr(0, std::size_t(n));
        out.push_back('.');
        out += digits.substr(std::size_t(n));
    } else if (n > -6 && n <= 0) {
        // 0.00025 has the digits 25 and n = -3, so three zeros follow the point.
        out += "0.";
        out.append(std::size_t(-n), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out.push_back(n - 1 >= 0 ? '+' : '-');
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

std::string DoubleText::toTextWholeAsInteger(double value) {
    // Below 10^15 the cast to long long is well in range and loses nothing.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15) {
        if (value == 0) return "0";
        return std::to_string(static_cast<long long>(value));
    }
    return toText(value);
}

std::string DoubleText::boundedText(double value, int decimals, int width) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Seven characters hold "-1e-308", a sign and a one-digit mantissa with a three-digit
    // exponent.
    width = std::max(width, 7);
    decimals = std::clamp(decimals, 0, 17);
    // Whole numbers round half away from zero, as std::round does.
    if (decimals == 0) value = std::round(value);
    // Written as printf does in the C locale, whatever the program's locale.
    char text[400];
    const auto write = [&text](double v, std::chars_format format, int precision) {
        return std::string(text, std::to_chars(text, text + sizeof text, v, format, precision).ptr);
    };
    // Fixed notation needs at most 309 digits before the point.
    if (std::fabs(value) < 1e300) {
        // Below 1e300 this takes at most a sign, 300 digits, a point and 17 decimals, which the
        // buffer holds.
        std::string fixed = write(value, std::chars_format::fixed, decimals);
        // "-0", "-0.0": a value rounded to zero has no sign.
        if (fixed.front() == '-' && fixed.find_first_not_of("-0.") == std::string::npos) fixed.erase(0, 1);
        if (int(fixed.size()) <= width) return fixed;
    }
    // The most significant digits that fit, trailing zeros of the mantissa dropped.
    for (int precision = width; precision >= 0; --precision) {
        // Each pass gives up one digit: 1234567 at width 7 is refused as 1.23e+06, eight
        // characters, and accepted as 1.2e+06.
        std::string scientific = write(value, std::chars_format::scientific, precision);
        const std::size_t e = scientific.find('e');
        std::string mantissa = scientific.substr(0, e);
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') mantissa.pop_back();
            if (mantissa.back() == '.') mantissa.pop_back();
        }
        scientific = mantissa + scientific.substr(e);
        if (int(scientific.size()) <= width || precision == 0) return scientific;
    }
    return write(value, std::chars_format::scientific, 0);
}
