#include "app/simulator/engine/generator_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// One unit added to the last digit of a decimal text, with carry.
void addOneUnit(std::string& text) {
    for (std::size_t i = text.size(); i-- > 0;) {
        char& c = text[i];
        if (c == '.' || c == '-') continue;
        if (c != '9') {
            ++c;
            return;
        }
        c = '0';
    }
    text.insert(text[0] == '-' ? 1 : 0, 1, '1');
}

std::string fixedText(double x, int decimals) {
    if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf");
    // Integer digits of the largest double (309), a sign, a point and the
    // decimals fit, as does the exact expansion that settles a tie.
    char buffer[1500];
    const auto rounded = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    std::string out(buffer, rounded.ptr);
    // to_chars rounds exact ties to even. A tie shows as a last digit 5 at
    // one more decimal; only then is the exact expansion needed.
    const auto longer = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals + 1);
    if (longer.ptr[-1] != '5') return out;
    const auto exact = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 1100);
    const std::string_view digits(buffer, std::size_t(exact.ptr - buffer));
    const std::size_t point = digits.find('.');
    const std::size_t five = point + std::size_t(decimals) + 1;
    if (digits[five] != '5' || digits.find_first_not_of('0', five + 1) != std::string_view::npos) return out;
    // An exact tie: the truncated digits, one unit further from zero.
    std::string away(digits.substr(0, decimals == 0 ? point : five));
    addOneUnit(away);
    return away;
}

}  // namespace

QString GeneratorNumber::fixed(qint64 decimals, double x) {
    const int d = int(std::clamp<qint64>(decimals, 0, kMaxDecimals));
    return QString::fromStdString(fixedText(x, d));
}

QString GeneratorNumber::formatNumber(qint64 decimals, double x) {
    if (decimals < 1) {
        const double r = std::round(x);  // halves away from zero
        if (std::isfinite(r) && std::fabs(r) < 9.2e18) return QString::number(qint64(r));
        return QString::fromStdString(fixedText(r, 0));
    }
    std::string text = fixedText(x, int(std::min<qint64>(decimals, kMaxDecimals)));
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return QString::fromStdString(text);
}
