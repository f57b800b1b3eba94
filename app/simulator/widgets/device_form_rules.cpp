/*
 * Builds validators for form controls, and sets the translation keys of their messages. Each
 * factory returns a closure that reads the control's value, tests its rules in a fixed order and
 * returns the first failure as a map, or an empty map when the value passes. The device name rule
 * is layered on the text rule. A separate helper turns simulation findings into rows for the
 * screens.
 */
#include "app/simulator/widgets/device_form_rules.h"

#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/widgets/generator_editor_model.h"
#include "vlm_kit/src/models/forms/validators.h"

namespace DeviceFormRules {

namespace {
QVariantMap flag(const QString& name) { return {{name, true}}; }
}  // namespace

// A missing bound is not tested. With a minimum of 1 and no maximum, "" gives "required", "0"
// gives {min: {min: 1}} and "7" passes.
Validator whole(std::optional<qint64> min, std::optional<qint64> max) {
    return [min, max](const AbstractControl& c) -> QVariantMap {
        const auto n = GeneratorEditorModel::readWhole(c.value());
        if (!n) return flag(QStringLiteral("required"));
        if (min && *n < *min) return {{QStringLiteral("min"), QVariantMap{{QStringLiteral("min"), *min}}}};
        if (max && *n > *max) return {{QStringLiteral("max"), QVariantMap{{QStringLiteral("max"), *max}}}};
        return {};
    };
}

// Both bounds are inclusive: with 0 to 1, "1" passes and "1.5" gives {max: {max: 1}}.
Validator real(double min, double max) {
    return [min, max](const AbstractControl& c) -> QVariantMap {
        const auto n = GeneratorEditorModel::readReal(c.value());
        if (!n) return flag(QStringLiteral("required"));
        if (*n < min) return {{QStringLiteral("min"), QVariantMap{{QStringLiteral("min"), min}}}};
        if (*n > max) return {{QStringLiteral("max"), QVariantMap{{QStringLiteral("max"), max}}}};
        return {};
    };
}

// Trimming serves only the test for emptiness; the length counts the spaces at the ends too.
Validator text(int maxLength) {
    return [maxLength](const AbstractControl& c) -> QVariantMap {
        const QString value = c.value().toString();
        if (value.trimmed().isEmpty()) return flag(QStringLiteral("required"));
        if (Validators::codePointLength(value) > maxLength)
            return {{QStringLiteral("maxLength"), QVariantMap{{QStringLiteral("requiredLength"), maxLength}}}};
        return {};
    };
}

// The closure keeps the bare pointer, so the simulation must outlive the validator. Names are
// looked up at each validation, so later changes of the simulation count.
Validator deviceName(const Simulation* simulation, std::optional<QString> exceptId) {
    const Validator base = text(kMaxNameLength);
    return [base, simulation, exceptId](const AbstractControl& c) -> QVariantMap {
        // An empty or too long name is reported as such and never reaches the duplicate test.
        if (QVariantMap e = base(c); !e.isEmpty()) return e;
        if (SimulationRules::isDuplicateDeviceName(c.value().toString(), *simulation, exceptId))
            return flag(QStringLiteral("duplicate"));
        return {};
    };
}

void numberMessages(AbstractControl* control) {
    control->setValidationMessage(QStringLiteral("min"), QStringLiteral("simulator.value.toosmall.error"));
    control->setValidationMessage(QStringLiteral("max"), QStringLiteral("simulator.value.toolarge.error"));
    control->setValidationMessage(QStringLiteral("number"), QStringLiteral("simulator.value.number.error"));
}

void nameMessages(AbstractControl* control) {
    control->setValidationMessage(QStringLiteral("duplicate"), QStringLiteral("simulator.issue.deviceNameDuplicate"));
}

// The name of each kind becomes the end of a translation key, so renaming a kind needs a matching
// text.
QVariantList issueRows(const std::vector<SimulationIssue>& issues) {
    QVariantList rows;
    for (const SimulationIssue& issue : issues)
        rows << QVariantMap{{QStringLiteral("key"), QStringLiteral("simulator.issue.") + kSimulationIssueKindNames.name(issue.kind)},
                            {QStringLiteral("detail"), issue.detail}};
    return rows;
}

}  // namespace DeviceFormRules
