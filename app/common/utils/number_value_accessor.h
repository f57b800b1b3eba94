#pragma once

// Converts between a number and the text of a number field.

#include <QString>
#include <optional>

class NumberValueAccessor {
public:
    // "" for none; whole numbers below 10^15 without a decimal point
    // ("2", "123456"); others in their shortest form ("0.25",
    // "1000000000000000.0", "1e+21", "NaN").
    QString modelToViewValue(std::optional<double> value) const;

    // None for none, blank text or text that is no number; "," is read as
    // the decimal point ("3,5" is 3.5).
    std::optional<double> viewToModelValue(const std::optional<QString>& text) const;
};
