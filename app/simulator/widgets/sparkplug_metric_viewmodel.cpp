/*
 * Edits one Sparkplug metric through a form and a generator editor and turns the result into a
 * spec or its JSON text. The constructor seeds both from the given metric or from newMetric().
 * Changes in either are forwarded as one changed signal, since a derived value such as the
 * generator mismatch depends on both. save() checks the form, the generator and their fit before
 * it builds a fresh spec. dispose() cuts the forwarding before it disposes the generator.
 */
#include "app/simulator/widgets/sparkplug_metric_viewmodel.h"

#include "app/simulator/sparkplug/sparkplug_values.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"

namespace {

QVariantMap metricError(const QString& name) { return {{name, true}}; }

}  // namespace

const std::vector<SpbDataType>& SparkplugMetricViewmodel::offeredTypes() {
    using T = SpbDataType;
    // The label list and the code list are both built by walking this vector, so index i in one is
    // the same type as index i in the other. A reorder here moves both.
    static const std::vector<SpbDataType> types{T::boolean, T::int8,   T::int16,  T::int32,  T::int64, T::uInt8, T::uInt16,
                                                T::uInt32,  T::uInt64, T::float_, T::double_, T::string, T::text, T::dateTime};
    return types;
}

SparkplugMetricSpec SparkplugMetricViewmodel::newMetric() {
    SparkplugMetricSpec metric;
    auto walk = std::make_shared<RandomWalkGenerator>();
    walk->start = 20;
    walk->min = 0;
    walk->max = 40;
    walk->volatility = 0.5;
    walk->decimals = 1;
    metric.generator = walk;
    return metric;
}

SparkplugMetricViewmodel::SparkplugMetricViewmodel(std::optional<SparkplugMetricSpec> metric, QSet<QString> takenNames, QObject* parent)
    : VlmChangeNotifier(parent), _metric(std::move(metric)), _takenNames(std::move(takenNames)) {
    const SparkplugMetricSpec start = _metric ? *_metric : newMetric();
    // A metric that comes without a generator gets the default random walk, so the editor does not
    // start from a null one.
    _generator = new GeneratorEditorModel(start.generator ? start.generator : newMetric().generator, true, this);
    _form = new FormGroup(this);

    auto* name = new FormControl(start.name, {}, _form);
    name->setValidationMessage(QStringLiteral("reserved"), QStringLiteral("sparkplugmetric.reserved.error"));
    name->setValidationMessage(QStringLiteral("duplicate"), QStringLiteral("sparkplugmetric.duplicate.error"));
    // The checks run in order and the first failure is the one reported. Length counts the text as
    // typed, in code points, while the reserved and duplicate checks use the trimmed text, which
    // is also what save() stores. So bdSeq with spaces around it is still refused as reserved.
    name->setValidators({[this](const AbstractControl& c) -> QVariantMap {
        const QString text = c.value().toString();
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) return metricError(QStringLiteral("required"));
        if (Validators::codePointLength(text) > kMaxNameLength)
            return {{QStringLiteral("maxLength"), QVariantMap{{QStringLiteral("requiredLength"), kMaxNameLength}}}};
        if (trimmed == QLatin1String("bdSeq") || trimmed == QLatin1String("Node Control/Rebirth")) return metricError(QStringLiteral("reserved"));
        if (_takenNames.contains(trimmed)) return metricError(QStringLiteral("duplicate"));
        return {};
    }});
    _form->addControl(QStringLiteral("name"), name);
    _form->addControl(QStringLiteral("type"), new FormControl(SpbDataTypes::code(start.type), {Validators::required()}, _form));
    _form->addControl(QStringLiteral("unit"), new FormControl(start.unit ? QVariant(*start.unit) : QVariant(), {Validators::maxLength(kMaxUnitLength)}, _form));
    auto* deadband = new FormControl(start.deadband, {}, _form);
    deadband->setValidationMessage(QStringLiteral("min"), QStringLiteral("simulator.value.toosmall.error"));
    deadband->setValidationMessage(QStringLiteral("number"), QStringLiteral("simulator.value.number.error"));
    // Blank, unreadable and negative input are separate errors: an empty text gives required, abc
    // gives number and -1 gives min. Zero is accepted.
    deadband->setValidators({[](const AbstractControl& c) -> QVariantMap {
        if (Validators::isEmptyValue(c.value()) || c.value().toString().trimmed().isEmpty()) return metricError(QStringLiteral("required"));
        const auto n = GeneratorEditorModel::readReal(c.value());
        if (!n) return metricError(QStringLiteral("number"));
        if (*n < 0) return {{QStringLiteral("min"), QVariantMap{{QStringLiteral("min"), 0}}}};
        return {};
    }});
    _form->addControl(QStringLiteral("deadband"), deadband);
    _form->addControl(QStringLiteral("writable"), new FormControl(start.writable, {}, _form));

    _subscriptions << connect(_form, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
    _subscriptions << connect(_generator, &VlmChangeNotifier::changed, this, [this] { notifyListeners(); });
}

// Falls back to double when the control holds no known code, so callers get a usable type even
// while the form is invalid.
SpbDataType SparkplugMetricViewmodel::type() const {
    const auto code = GeneratorEditorModel::readWhole(_form->control(QStringLiteral("type"))->value());
    return SpbDataTypes::of(code).value_or(SpbDataType::double_);
}

bool SparkplugMetricViewmodel::isNumber() const { return SparkplugValues::isNumber(type()); }

// Builds the generator from the editor's present state on every call. An editor that can build
// nothing counts as a mismatch, and that test comes first so that a null result is not
// dereferenced.
bool SparkplugMetricViewmodel::generatorMismatch() const {
    const GeneratorPtr built = _generator->build();
    return !built || !SparkplugValues::generatorFits(type(), *built);
}

QString SparkplugMetricViewmodel::typeLabel() const { return SpbDataTypes::label(type()); }

QStringList SparkplugMetricViewmodel::typeLabels() const {
    QStringList labels;
    for (SpbDataType t : offeredTypes()) labels << SpbDataTypes::label(t);
    return labels;
}

QVariantList SparkplugMetricViewmodel::typeCodes() const {
    QVariantList codes;
    for (SpbDataType t : offeredTypes()) codes << SpbDataTypes::code(t);
    return codes;
}

std::optional<SparkplugMetricSpec> SparkplugMetricViewmodel::save() {
    _form->markAllAsTouched();
    // Run before the test rather than inside it, so that an invalid form cannot short-circuit it
    // away and the generator's own checks run as well.
    const bool generatorValid = _generator->validate();
    if (!_form->valid() || !generatorValid || generatorMismatch()) {
        notifyListeners();
        return std::nullopt;
    }
    SparkplugMetricSpec metric;
    metric.name = _form->control(QStringLiteral("name"))->value().toString().trimmed();
    metric.type = type();
    metric.generator = _generator->build();
    const QString unit = _form->control(QStringLiteral("unit"))->value().toString().trimmed();
    if (!unit.isEmpty()) metric.unit = unit;
    // A deadband typed before the type was changed to a non-number is dropped: 0.5 is then stored
    // as 0.
    metric.deadband = isNumber() ? GeneratorEditorModel::readReal(_form->control(QStringLiteral("deadband"))->value()).value_or(0) : 0;
    metric.writable = _form->control(QStringLiteral("writable"))->value().toBool();
    return metric;
}

QString SparkplugMetricViewmodel::saveJson() {
    const std::optional<SparkplugMetricSpec> metric = save();
    return metric ? QString::fromStdString(metric->toJson().dump()) : QString();
}

void SparkplugMetricViewmodel::dispose() {
    for (const auto& c : std::as_const(_subscriptions)) disconnect(c);
    _subscriptions.clear();
    _generator->dispose();
    VlmChangeNotifier::dispose();
}
