#pragma once

#include <QString>
#include <optional>

// Numbers typed into numeric options (rates, tolerances, counts): plain
// decimal text only, so that "inf", "nan", "0x10" and values beyond the
// given range are refused instead of overflowing later.
class CliNumber {
public:
    // A decimal number ("12", "-0.5", "2.5e3"; blanks around it allowed)
    // that is finite and lies within [min, max]; none otherwise.
    static std::optional<double> parse(const QString& text, double min, double max);
    // A whole decimal number within [min, max]; none otherwise.
    static std::optional<qint64> parseInteger(const QString& text, qint64 min, qint64 max);
};
