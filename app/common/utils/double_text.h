#pragma once

// Numbers as people and JSON texts write them: the reading and writing of
// floating-point numbers used by payload classification, number fields and
// compact JSON text.

#include <optional>
#include <string>
#include <string_view>

class DoubleText {
public:
    // Reads a decimal floating-point number: white space around it, an
    // optional sign, digits with an optional fraction (".5" and "5." too)
    // and exponent, or the words NaN and Infinity. Numbers too large for a
    // double read as infinity, too small ones as zero. Anything else: none.
    static std::optional<double> parse(std::string_view text);

    // The shortest text that reads back as the same number: plain decimal
    // with at least one digit after the point when 1e-6 <= |value| < 1e21
    // ("0.25", "10.0"), otherwise exponential ("1e+21", "1.5e-7"); "NaN",
    // "Infinity", "-Infinity".
    static std::string toText(double value);

    // The same, except that a whole value below 10^15 in magnitude is written
    // as its integer digits ("3", "-3"; minus zero "0"): how bounds and
    // ranges read in reports, tables and exported schemas.
    static std::string toTextWholeAsInteger(double value);

    // A number for a table cell, at most `width` characters (at least 7, so
    // that every exponent fits): rounded to `decimals` places ("87", "-3.5";
    // to a whole number half away from zero)
    // while that fits, else in scientific form with as many digits as fit
    // ("1e+308", "-1.23e+15"); "NaN", "Infinity", "-Infinity" (these three
    // may be longer than `width` when it is under 9). Minus zero reads "0".
    static std::string boundedText(double value, int decimals, int width);
};
