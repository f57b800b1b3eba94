/*
 * Builds closures that read a control's value when run and return a map: empty when the value
 * passes, otherwise one entry keyed by the error's name. Limits, patterns and callbacks are
 * captured when the validator is built, so one validator can serve many controls. The length,
 * pattern, email and number checks first ask isEmptyValue and let an empty value through, which
 * leaves presence to the required check.
 */
#include "vlm_kit/src/models/forms/validators.h"

// The type decides what empty means. A text of one space is not empty, and neither are 0 and
// false, which fall to the default case.
bool Validators::isEmptyValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return true;
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString().isEmpty();
    case QMetaType::QVariantList: return value.toList().isEmpty();
    case QMetaType::QStringList: return value.toStringList().isEmpty();
    case QMetaType::QVariantMap: return value.toMap().isEmpty();
    default: return false;
    }
}

// A QString's own size counts UTF-16 units, so an emoji outside the basic plane would count as 2;
// converting to UCS-4 first makes it 1.
int Validators::codePointLength(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

namespace {
// Lists are measured by their number of items and anything else by its text form, so the number
// 1234 has length 4.
int lengthOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList) return static_cast<int>(value.toList().size());
    if (value.typeId() == QMetaType::QStringList) return static_cast<int>(value.toStringList().size());
    return Validators::codePointLength(value.toString());
}
}  // namespace

Validator Validators::required() {
    return [](const AbstractControl& c) {
        return isEmptyValue(c.value()) ? QVariantMap{{QStringLiteral("required"), true}} : QVariantMap();
    };
}

// Tests the type as well as the value, so the text "true" or the number 1 fails. An unset value
// fails too, as there is no empty check here.
Validator Validators::requiredTrue() {
    return [](const AbstractControl& c) {
        const QVariant v = c.value();
        return (v.typeId() == QMetaType::Bool && v.toBool()) ? QVariantMap()
                                                              : QVariantMap{{QStringLiteral("requiredTrue"), true}};
    };
}

Validator Validators::maxLength(int length) {
    return [length](const AbstractControl& c) {
        if (isEmptyValue(c.value())) return QVariantMap();
        // The limit is inclusive: with length 3, "abc" passes and "abcd" reports requiredLength 3
        // and actualLength 4.
        const int actual = lengthOf(c.value());
        if (actual <= length) return QVariantMap();
        return QVariantMap{{QStringLiteral("maxLength"),
                            QVariantMap{{QStringLiteral("requiredLength"), length}, {QStringLiteral("actualLength"), actual}}}};
    };
}

Validator Validators::minLength(int length) {
    return [length](const AbstractControl& c) {
        // Without this test an optional field left blank would fail; as it stands even
        // minLength(1) accepts an empty text.
        if (isEmptyValue(c.value())) return QVariantMap();
        const int actual = lengthOf(c.value());
        if (actual >= length) return QVariantMap();
        return QVariantMap{{QStringLiteral("minLength"),
                            QVariantMap{{QStringLiteral("requiredLength"), length}, {QStringLiteral("actualLength"), actual}}}};
    };
}

Validator Validators::pattern(const QRegularExpression& expression) {
    // Anchoring wraps the expression as a group, so "a|b" rejects "ab" instead of finding "a"
    // inside it. The pattern options are passed on because a new expression would otherwise lose
    // flags such as case insensitivity.
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(expression.pattern()), expression.patternOptions());
    // The unanchored source is kept so that the error shows the pattern as the caller wrote it.
    return [anchored, source = expression.pattern()](const AbstractControl& c) {
        if (isEmptyValue(c.value())) return QVariantMap();
        const QString text = c.value().toString();
        if (anchored.match(text).hasMatch()) return QVariantMap();
        return QVariantMap{{QStringLiteral("pattern"), QVariantMap{{QStringLiteral("requiredPattern"), source},
                                                                   {QStringLiteral("actualValue"), text}}}};
    };
}

Validator Validators::email() {
    // The usual browser rule: a local part, "@", and dot-separated labels.
    static const QRegularExpression rule(QStringLiteral(
        "^(?=.{1,254}$)(?=.{1,64}@)[-!#$%&'*+/0-9=?A-Z^_`a-z{|}~]+(\\.[-!#$%&'*+/0-9=?A-Z^_`a-z{|}~]+)*@"
        "[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    // The rule has static storage, so the closure uses it without a capture and it is built once.
    // Its lookaheads cap the whole text at 254 characters and the local part at 64; the dotted
    // group is optional, so "a@b" passes.
    return [](const AbstractControl& c) {
        if (isEmptyValue(c.value())) return QVariantMap();
        return rule.match(c.value().toString()).hasMatch() ? QVariantMap() : QVariantMap{{QStringLiteral("email"), true}};
    };
}

Validator Validators::min(double minimum) {
    return [minimum](const AbstractControl& c) {
        if (isEmptyValue(c.value())) return QVariantMap();
        bool ok = false;
        const double v = c.value().toDouble(&ok);
        // A value that does not convert to a number passes, so this check alone does not prove
        // that the input is numeric. The bound itself is allowed.
        if (!ok || v >= minimum) return QVariantMap();
        return QVariantMap{{QStringLiteral("min"), QVariantMap{{QStringLiteral("min"), minimum}, {QStringLiteral("actual"), v}}}};
    };
}

Validator Validators::max(double maximum) {
    return [maximum](const AbstractControl& c) {
        if (isEmptyValue(c.value())) return QVariantMap();
        bool ok = false;
        const double v = c.value().toDouble(&ok);
        if (!ok || v <= maximum) return QVariantMap();
        return QVariantMap{{QStringLiteral("max"), QVariantMap{{QStringLiteral("max"), maximum}, {QStringLiteral("actual"), v}}}};
    };
}

Validator Validators::predicate(const QString& name, std::function<bool(const QVariant&)> failing) {
    // The callback returns true for a bad value, and it also sees empty values because nothing is
    // filtered before the call.
    return [name, failing = std::move(failing)](const AbstractControl& c) {
        return failing(c.value()) ? QVariantMap{{name, true}} : QVariantMap();
    };
}
