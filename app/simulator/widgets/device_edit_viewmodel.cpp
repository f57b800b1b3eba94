/*
 * Backs a dialog that creates or edits one simulated device. The constructor builds a form of
 * three controls with their rules, filled from the edited device or with a new name and ones. The
 * getters read the typed values from the form on each call, and the topic lines and the rate are
 * computed from them, so one change signal of the form is enough to refresh the dialog. Saving
 * checks the form and hands back a new device value; the held device and simulation stay as they
 * were.
 */
#include "app/simulator/widgets/device_edit_viewmodel.h"

#include "app/simulator/engine/placeholders.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/widgets/generator_editor_model.h"
#include "app/simulator/widgets/simulator_format.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"

namespace {

// The error form of the validators: a non-empty map is a failure keyed by the rule's name, an
// empty map means the value passes.
QVariantMap deviceError(const QString& name) { return {{name, true}}; }

// The first failing rule of a whole-number field: required, min, max.
Validator wholeRule(std::optional<qint64> min, std::optional<qint64> max) {
    // The bounds are captured by value, as the rule outlives this call. Text that is no whole
    // number counts as missing, so with a minimum of 0 "abc" gives "required" and "-1" gives {min:
    // {min: 0}}.
    return [min, max](const AbstractControl& c) -> QVariantMap {
        const auto n = GeneratorEditorModel::readWhole(c.value());
        if (!n) return deviceError(QStringLiteral("required"));
        if (min && *n < *min) return {{QStringLiteral("min"), QVariantMap{{QStringLiteral("min"), *min}}}};
        if (max && *n > *max) return {{QStringLiteral("max"), QVariantMap{{QStringLiteral("max"), *max}}}};
        return {};
    };
}

void numberMessages(AbstractControl* control) {
    control->setValidationMessage(QStringLiteral("min"), QStringLiteral("simulator.value.toosmall.error"));
    control->setValidationMessage(QStringLiteral("max"), QStringLiteral("simulator.value.toolarge.error"));
}

}  // namespace

// Both arguments are moved into the members first; the body must read `_device` and `_simulation`,
// since the parameters are empty shells by then.
DeviceEditViewmodel::DeviceEditViewmodel(std::optional<SimulatedDevice> device, Simulation simulation, QObject* parent)
    : VlmChangeNotifier(parent), _device(std::move(device)), _simulation(std::move(simulation)) {
    _form = new FormGroup(this);
    auto* name = new FormControl(_device ? _device->name : newName(_simulation), {}, _form);
    name->setValidationMessage(QStringLiteral("duplicate"), QStringLiteral("simulator.issue.deviceNameDuplicate"));
    name->setValidators({[this](const AbstractControl& c) -> QVariantMap {
        const QString text = c.value().toString();
        if (text.trimmed().isEmpty()) return deviceError(QStringLiteral("required"));
        // Counts the text as typed, spaces at the ends included, and in code points, so a
        // character that QString stores as two units counts once.
        if (Validators::codePointLength(text) > kMaxNameLength)
            return {{QStringLiteral("maxLength"), QVariantMap{{QStringLiteral("requiredLength"), kMaxNameLength}}}};
        // Without the edited device's id, its own unchanged name would be reported as a duplicate.
        // A new device has no id to leave out.
        if (SimulationRules::isDuplicateDeviceName(text, _simulation, _device ? std::optional<QString>(_device->id) : std::nullopt))
            return deviceError(QStringLiteral("duplicate"));
        return {};
    }});
    _form->addControl(QStringLiteral("name"), name);
    auto* count = new FormControl(_device ? _device->instanceCount : 1, {wholeRule(SimulationRules::kMinInstances, SimulationRules::kMaxInstances)}, _form);
    numberMessages(count);
    _form->addControl(QStringLiteral("instanceCount"), count);
    // Room for the last instance's number within 64 bits.
    auto* first = new FormControl(_device ? _device->firstInstance : 1, {wholeRule(0, SimulatedDevice::kMaxFirstInstance)}, _form);
    numberMessages(first);
    _form->addControl(QStringLiteral("firstInstance"), first);
    // The connection is kept so that `dispose` can cut it.
    _subscription = connect(_form, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
}

// With two devices the search starts at "Device 3"; if a device is named " device 3", the result
// is "Device 4". The loop ends because the list of names is finite.
QString DeviceEditViewmodel::newName(const Simulation& simulation) {
    qint64 n = qint64(simulation.devices.size()) + 1;
    const auto taken = [&](const QString& name) {
        return std::any_of(simulation.devices.begin(), simulation.devices.end(),
                           [&](const SimulatedDevice& d) { return d.name.trimmed().compare(name, Qt::CaseInsensitive) == 0; });
    };
    while (taken(QStringLiteral("Device ") + QString::number(n))) ++n;
    return QStringLiteral("Device ") + QString::number(n);
}

QString DeviceEditViewmodel::name() const {
    const QVariant v = _form->control(QStringLiteral("name"))->value();
    return v.isValid() ? v.toString() : QString();
}

// Falls back to 1 while the field is empty or unreadable, so the topics and the rate can still be
// shown during typing. A readable number out of range is returned as it is.
qint64 DeviceEditViewmodel::instanceCount() const {
    return GeneratorEditorModel::readWhole(_form->control(QStringLiteral("instanceCount"))->value()).value_or(1);
}

qint64 DeviceEditViewmodel::firstInstance() const {
    return GeneratorEditorModel::readWhole(_form->control(QStringLiteral("firstInstance"))->value()).value_or(1);
}

// One line per topic of the edited device: the first instance's topic and, unless the count is 1,
// the last instance's after an ellipsis. When the last number does not fit, the line ends after
// the ellipsis.
QStringList DeviceEditViewmodel::resolvedTopics() const {
    QStringList lines;
    if (!_device) return lines;
    const QString typed = name();
    for (const SimulatedTopic& topic : _device->topics) {
        QString line = Placeholders::resolve(topic.topic, typed, firstInstance());
        if (instanceCount() != 1) {
            const std::optional<qint64> last = lastInstance();
            line += QStringLiteral(" … ") + (last ? Placeholders::resolve(topic.topic, typed, *last) : QString());
        }
        lines << line;
    }
    return lines;
}

// The estimate takes device and topic pairs, so a temporary device carries the typed name and
// count while the topics stay those of the edited device. The pairs hold pointers to both and must
// not leave this call.
double DeviceEditViewmodel::rate() const {
    if (!_device) return 0;
    SimulatedDevice standIn;
    standIn.name = name();
    standIn.instanceCount = instanceCount();
    std::vector<std::pair<const SimulatedDevice*, const SimulatedTopic*>> pairs;
    for (const SimulatedTopic& topic : _device->topics) pairs.emplace_back(&standIn, &topic);
    return SimulationRules::estimateRate(pairs);
}

// Matters from two instances on, since a topic without the instance placeholder does not tell them
// apart.
bool DeviceEditViewmodel::hasTopicsWithoutInstance() const {
    if (!_device || instanceCount() <= 1) return false;
    return std::any_of(_device->topics.begin(), _device->topics.end(),
                       [](const SimulatedTopic& t) { return !Placeholders::containsInstance(t.topic); });
}

// Touches all fields first, so a refused save also marks those the user never visited. An edited
// device starts from its copy, and just the three form values are overwritten; the name is trimmed
// here, not while typing.
std::optional<SimulatedDevice> DeviceEditViewmodel::save() {
    _form->markAllAsTouched();
    if (!_form->valid()) return std::nullopt;
    SimulatedDevice device = _device ? _device->copy() : SimulatedDevice();
    device.name = name().trimmed();
    device.instanceCount = instanceCount();
    device.firstInstance = firstInstance();
    return device;
}

QString DeviceEditViewmodel::rateText() const { return SimulatorFormat::rate(rate()); }

QString DeviceEditViewmodel::saveJson() {
    const std::optional<SimulatedDevice> device = save();
    return device ? QString::fromStdString(device->toJson().dump()) : QString();
}

// The connection goes first, so a later change of the form cannot notify through a disposed model.
void DeviceEditViewmodel::dispose() {
    disconnect(_subscription);
    VlmChangeNotifier::dispose();
}
