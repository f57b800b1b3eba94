#pragma once

#include "vlm_kit/src/models/forms/abstract_control.h"

#include <QRegularExpression>

// The validators of the reactive form model. Each reports one named error;
// lengths are counted in Unicode code points. Apart from `required`, an
// empty value passes, so that optional fields only check what is typed.
class Validators {
public:
    // Error "required": no value, an empty text or an empty list.
    static Validator required();
    // Error "requiredTrue": the value is not the boolean true.
    static Validator requiredTrue();
    // Error "maxLength" {requiredLength, actualLength}.
    static Validator maxLength(int length);
    // Error "minLength" {requiredLength, actualLength}.
    static Validator minLength(int length);
    // Error "pattern" {requiredPattern, actualValue}: the whole text must match.
    static Validator pattern(const QRegularExpression& expression);
    // Error "email".
    static Validator email();
    // Errors "min" {min, actual} and "max" {max, actual} for numbers.
    static Validator min(double minimum);
    static Validator max(double maximum);
    // Error `name` whenever `failing` holds for the value.
    static Validator predicate(const QString& name, std::function<bool(const QVariant&)> failing);

    static bool isEmptyValue(const QVariant& value);
    static int codePointLength(const QString& text);
};
