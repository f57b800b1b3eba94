/*
 * Turns one fleet device into an editable form and back. The constructor fills one control per
 * setting, `edited()` reads the controls into a fresh device, and issues, rate and topics are
 * computed from that device on demand, so no second copy of the input can go stale. Rules on the
 * controls check single fields; the simulation rules check the whole device once each field is
 * valid. A change of the form notifies the listeners, and a change of the version also adjusts the
 * interface name and two version 3 switches. `save()` returns a device only when both checks pass.
 */
#include "app/simulator/widgets/vda5050_device_viewmodel.h"

#include "app/simulator/engine/placeholders.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/vda5050/simulated_fleet.h"
#include "app/simulator/widgets/device_form_rules.h"
#include "app/simulator/widgets/generator_editor_model.h"
#include "app/simulator/widgets/simulator_format.h"
#include "vlm_kit/src/models/forms/form_control.h"

#include <cmath>

namespace {

// The key of the returned map selects the message, so it must equal the key given to
// `setValidationMessage()` in the constructor. An empty map means the value passes.
QVariantMap levelFlag(const QString& name) { return {{name, true}}; }

// No "/", "+" or "#": each id is one topic level.
Validator levelRule() {
    return [](const AbstractControl& c) -> QVariantMap {
        const QString value = c.value().toString();
        if (value.contains(QLatin1Char('/')) || SimulationRules::topicHasWildcard(value)) return levelFlag(QStringLiteral("level"));
        return {};
    };
}

// 0 turns visualization messages off; otherwise at least 100 ms.
Validator visualizationRule() {
    // Text that is no whole number passes here and is left to the `whole()` rule on the same
    // control. 0 and 100 pass; 50 and -5 fail.
    return [](const AbstractControl& c) -> QVariantMap {
        const auto n = GeneratorEditorModel::readWhole(c.value());
        if (n && *n != 0 && *n < 100) return levelFlag(QStringLiteral("visualization"));
        return {};
    };
}

// The text becomes the control's value, so the rounding reaches `edited()`: a stored 1.234 opens
// as "1.23" and is read back as 1.23.
QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

// `tabWithErrors()` looks up each name in the form, so each must match a control added in the
// constructor. An invalid field not listed here counts as one of the simulation tab.
const QStringList kRobotsTabFields = {
    QStringLiteral("name"),    QStringLiteral("robots"),       QStringLiteral("firstInstance"), QStringLiteral("version"),
    QStringLiteral("interfaceName"), QStringLiteral("manufacturer"), QStringLiteral("serialNumber"), QStringLiteral("columns"),
    QStringLiteral("rows"),    QStringLiteral("spacing"),      QStringLiteral("chargingStations"), QStringLiteral("mapId")};

}  // namespace

// The order matters: the controls come first, then the enabled state that depends on the version,
// then the connections, so that filling the form notifies nobody.
Vda5050DeviceViewmodel::Vda5050DeviceViewmodel(SimulatedDevice device, Simulation simulation, bool newDevice, QObject* parent)
    : VlmChangeNotifier(parent), _device(std::move(device)), _simulation(std::move(simulation)), _newDevice(newDevice) {
    // Read from the member, since the parameter has been moved from. A device without VDA 5050
    // settings opens with the defaults.
    const Vda5050Source s = _device.vda5050 ? _device.vda5050->copy() : Vda5050Source();
    _form = new FormGroup(this);
    // The rule gets the address of the member `_simulation`, as the parameter of that name has
    // been moved from by now.
    _add(QStringLiteral("name"), _device.name, {DeviceFormRules::deviceName(&_simulation, _device.id)});
    DeviceFormRules::nameMessages(_form->control(QStringLiteral("name")));
    _add(QStringLiteral("robots"), _device.instanceCount, {DeviceFormRules::whole(1, 200)});
    _add(QStringLiteral("firstInstance"), _device.firstInstance, {DeviceFormRules::whole(0, 1'000'000)});
    _add(QStringLiteral("version"), s.version.name(), {});
    // The four ids share their rules, but messages belong to a control, so each one gets its own
    // text for the "level" key.
    for (const auto& [name, value] : {std::pair{QStringLiteral("interfaceName"), s.interfaceName},
                                      std::pair{QStringLiteral("manufacturer"), s.manufacturer},
                                      std::pair{QStringLiteral("serialNumber"), s.serialNumber},
                                      std::pair{QStringLiteral("mapId"), s.mapId}}) {
        _add(name, value, {DeviceFormRules::text(DeviceFormRules::kMaxNameLength), levelRule()});
        _form->control(name)->setValidationMessage(QStringLiteral("level"), QStringLiteral("vda5050device.level.error"));
    }
    _add(QStringLiteral("columns"), s.columns, {DeviceFormRules::whole(2, 50)});
    _add(QStringLiteral("rows"), s.rows, {DeviceFormRules::whole(1, 50)});
    _add(QStringLiteral("spacing"), twoDecimals(s.spacing), {DeviceFormRules::real(0.5, 100.0)});
    _add(QStringLiteral("chargingStations"), s.chargingStations, {DeviceFormRules::whole(0, 50)});
    _add(QStringLiteral("minOrderNodes"), s.minOrderNodes, {DeviceFormRules::whole(2, 100)});
    _add(QStringLiteral("maxOrderNodes"), s.maxOrderNodes, {DeviceFormRules::whole(2, 100)});
    _add(QStringLiteral("horizonNodes"), s.horizonNodes, {DeviceFormRules::whole(0, 10)});
    // Percent rounded half away from zero: 0.125 opens as 13.
    _add(QStringLiteral("actionPercent"), qint64(std::round(s.actionProbability * 100)), {DeviceFormRules::whole(0, 100)});
    // The four durations share one range, and each is checked on its own: no rule here compares a
    // minimum with its maximum.
    for (const auto& [name, value] : {std::pair{QStringLiteral("minActionSec"), s.minActionSec},
                                      std::pair{QStringLiteral("maxActionSec"), s.maxActionSec},
                                      std::pair{QStringLiteral("minIdleSec"), s.minIdleSec},
                                      std::pair{QStringLiteral("maxIdleSec"), s.maxIdleSec}})
        _add(name, value, {DeviceFormRules::whole(0, 3600)});
    _add(QStringLiteral("speed"), twoDecimals(s.speed), {DeviceFormRules::real(0.1, 10.0)});
    _add(QStringLiteral("batteryPerHour"), twoDecimals(s.batteryPerHour), {DeviceFormRules::real(0.0, 1000.0)});
    _add(QStringLiteral("chargePerHour"), twoDecimals(s.chargePerHour), {DeviceFormRules::real(1.0, 10000.0)});
    _add(QStringLiteral("randomFaults"), twoDecimals(s.randomFaultsPerHour), {DeviceFormRules::real(0.0, 3600.0)});
    _add(QStringLiteral("heartbeat"), s.stateHeartbeatSec, {DeviceFormRules::whole(1, 30)});
    // The allowed values have a gap between 0 and 100 that one range can't express, so `whole()`
    // gets no bounds and the second rule checks the size.
    _add(QStringLiteral("visualization"), s.visualizationMs, {DeviceFormRules::whole(std::nullopt, std::nullopt), visualizationRule()});
    _form->control(QStringLiteral("visualization"))
        ->setValidationMessage(QStringLiteral("visualization"), QStringLiteral("vda5050device.visualization.error"));
    // No seed opens as empty text, not as 0, because 0 would be a seed like any other number.
    _add(QStringLiteral("seed"), s.seed ? QVariant(*s.seed) : QVariant(QString()), {});
    _add(QStringLiteral("factsheet"), s.factsheet, {});
    _add(QStringLiteral("zones"), s.zones, {});
    _add(QStringLiteral("requests"), s.requests, {});
    // Needs the "zones" and "requests" controls, so it comes after they are added.
    _enableV3Fields(s.version == VdaVersion::v3);
    _subscription = connect(_form, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
    _versionSubscription = connect(_form->control(QStringLiteral("version")), &AbstractControl::valueChanged, this,
                                   [this] { _onVersionChanged(); });
}

// Every control goes through here, so the number messages are set on text and switch fields too.
// The name is the key by which all later reads find the control.
void Vda5050DeviceViewmodel::_add(const QString& name, const QVariant& value, std::vector<Validator> rules) {
    auto* control = new FormControl(value, std::move(rules), _form);
    DeviceFormRules::numberMessages(control);
    _form->addControl(name, control);
}

// Empty when the control's value can't be read as a whole number; the caller picks the fallback.
std::optional<qint64> Vda5050DeviceViewmodel::_whole(const QString& name) const {
    return GeneratorEditorModel::readWhole(_form->control(name)->value());
}

double Vda5050DeviceViewmodel::_real(const QString& name, double fallback) const {
    return GeneratorEditorModel::readReal(_form->control(name)->value()).value_or(fallback);
}

// Swaps the interface name only while it is exactly the usual one of the other version: going to
// "v2", "vda5050" becomes "uagv", while a name such as "fleet1" stays as typed.
void Vda5050DeviceViewmodel::_onVersionChanged() {
    // Any value but "v2" counts as version 3, the same choice that `edited()` makes.
    const bool v3 = _form->control(QStringLiteral("version"))->value().toString() != QStringLiteral("v2");
    AbstractControl* interfaceName = _form->control(QStringLiteral("interfaceName"));
    const QString current = interfaceName->value().toString();
    if (!v3 && current == QStringLiteral("vda5050")) interfaceName->setValue(QStringLiteral("uagv"));
    else if (v3 && current == QStringLiteral("uagv")) interfaceName->setValue(QStringLiteral("vda5050"));
    _enableV3Fields(v3);
}

void Vda5050DeviceViewmodel::_enableV3Fields(bool v3) {
    // Holds back the form's own signals until the end of the method, so switching the two controls
    // doesn't call `notifyListeners()` through the form's connection.
    const QSignalBlocker blocker(_form);
    for (const QString& name : {QStringLiteral("zones"), QStringLiteral("requests")}) _form->control(name)->setEnabled(v3);
}

// Also works while fields are invalid, which lets the rate and topics follow the typing.
// Unreadable numbers fall back, but readable ones outside their range are taken as typed; only
// `save()` guarantees a device that passed the checks.
SimulatedDevice Vda5050DeviceViewmodel::edited() const {
    // Unreadable fields fall back to these general defaults, not to what the given device had.
    const Vda5050Source defaults;
    Vda5050Source s;
    s.version = _form->control(QStringLiteral("version"))->value().toString() == QStringLiteral("v2") ? VdaVersion::v2 : VdaVersion::v3;
    s.interfaceName = _form->control(QStringLiteral("interfaceName"))->value().toString().trimmed();
    s.manufacturer = _form->control(QStringLiteral("manufacturer"))->value().toString().trimmed();
    s.serialNumber = _form->control(QStringLiteral("serialNumber"))->value().toString().trimmed();
    s.mapId = _form->control(QStringLiteral("mapId"))->value().toString().trimmed();
    s.columns = _whole(QStringLiteral("columns")).value_or(defaults.columns);
    s.rows = _whole(QStringLiteral("rows")).value_or(defaults.rows);
    s.spacing = _real(QStringLiteral("spacing"), defaults.spacing);
    s.chargingStations = _whole(QStringLiteral("chargingStations")).value_or(defaults.chargingStations);
    s.speed = _real(QStringLiteral("speed"), defaults.speed);
    s.batteryPerHour = _real(QStringLiteral("batteryPerHour"), defaults.batteryPerHour);
    s.chargePerHour = _real(QStringLiteral("chargePerHour"), defaults.chargePerHour);
    s.minOrderNodes = _whole(QStringLiteral("minOrderNodes")).value_or(defaults.minOrderNodes);
    s.maxOrderNodes = _whole(QStringLiteral("maxOrderNodes")).value_or(defaults.maxOrderNodes);
    s.horizonNodes = _whole(QStringLiteral("horizonNodes")).value_or(defaults.horizonNodes);
    s.minActionSec = _whole(QStringLiteral("minActionSec")).value_or(defaults.minActionSec);
    s.maxActionSec = _whole(QStringLiteral("maxActionSec")).value_or(defaults.maxActionSec);
    s.minIdleSec = _whole(QStringLiteral("minIdleSec")).value_or(defaults.minIdleSec);
    s.maxIdleSec = _whole(QStringLiteral("maxIdleSec")).value_or(defaults.maxIdleSec);
    s.stateHeartbeatSec = _whole(QStringLiteral("heartbeat")).value_or(defaults.stateHeartbeatSec);
    s.visualizationMs = _whole(QStringLiteral("visualization")).value_or(defaults.visualizationMs);
    s.randomFaultsPerHour = _real(QStringLiteral("randomFaults"), defaults.randomFaultsPerHour);
    // Back from percent to a fraction: 13 becomes 0.13. The cast comes before the division, since
    // 13 / 100 in whole numbers would be 0.
    s.actionProbability = double(_whole(QStringLiteral("actionPercent")).value_or(qint64(std::round(defaults.actionProbability * 100)))) / 100;
    s.factsheet = _form->control(QStringLiteral("factsheet"))->value().toBool();
    // Kept as they were while a version 2 device disables them.
    s.zones = _form->control(QStringLiteral("zones"))->value().toBool();
    s.requests = _form->control(QStringLiteral("requests"))->value().toBool();
    // Has no fallback: a seed that can't be read leaves the device without one.
    s.seed = _whole(QStringLiteral("seed"));

    // Starting from a copy keeps what the form doesn't show, such as the id.
    SimulatedDevice device = _device.copy();
    device.name = _form->control(QStringLiteral("name"))->value().toString().trimmed();
    device.kind = DeviceKind::vda5050;
    device.instanceCount = _whole(QStringLiteral("robots")).value_or(1);
    device.firstInstance = _whole(QStringLiteral("firstInstance")).value_or(1);
    // Topics the given device had are dropped; its topics follow from the VDA 5050 settings
    // instead.
    device.topics.clear();
    device.vda5050 = std::move(s);
    return device;
}

// An empty list has two meanings, no findings or an invalid form, so callers that need a verdict
// must check `valid()` as well.
std::vector<SimulationIssue> Vda5050DeviceViewmodel::issues() const {
    if (!_form->valid()) return {};
    return SimulationRules::validateVda5050(edited());
}

QVariantList Vda5050DeviceViewmodel::issueRows() const { return DeviceFormRules::issueRows(issues()); }

double Vda5050DeviceViewmodel::rate() const { return SimulatedFleet::rateOf(edited()); }

QString Vda5050DeviceViewmodel::rateText() const { return SimulatorFormat::rate(rate()); }

QString Vda5050DeviceViewmodel::resolvedTopics() const {
    const SimulatedDevice device = edited();
    // `edited()` sets `vda5050` on every device it builds, so it needs no check here.
    const QString prefix = device.vda5050->topicPrefix();
    const auto stateTopic = [&](qint64 instance) {
        return Placeholders::resolve(prefix, device.name, instance) + QStringLiteral("/state");
    };
    QString text = stateTopic(device.firstInstance);
    // A count of 0 while the user types takes this branch too. Without a last instance the text
    // ends after the ellipsis.
    if (device.instanceCount != 1) {
        const std::optional<qint64> last = device.lastInstance();
        text += QStringLiteral(" … ") + (last ? stateTopic(*last) : QString());
    }
    return text;
}

// Checks in the order of the tabs, so with errors on both the robots tab wins. Findings across
// fields are asked for last, because `issues()` reports none while a field is invalid.
int Vda5050DeviceViewmodel::tabWithErrors() const {
    for (const QString& name : kRobotsTabFields)
        if (_form->control(name)->invalid()) return kRobotsTab;
    // The robots fields have passed by now, so what makes the form invalid lies on the other tab.
    if (!_form->valid()) return kSimulationTab;
    const std::vector<SimulationIssue> found = issues();
    if (found.empty()) return -1;
    // Only the first finding decides. Those of another kind than a setting out of range open the
    // robots tab.
    const SimulationIssue& first = found.front();
    if (first.kind == SimulationIssueKind::vdaSettingOutOfRange &&
        !QStringList{QStringLiteral("columns"), QStringLiteral("rows"), QStringLiteral("spacing")}.contains(first.detail))
        return kSimulationTab;
    return kRobotsTab;
}

// The order is fixed, version 2 before version 3, and must match the order of the drop-down's
// values.
QStringList Vda5050DeviceViewmodel::versionLabels() const {
    return {QStringLiteral("VDA 5050 ") + VdaVersion(VdaVersion::v2).versionString(),
            QStringLiteral("VDA 5050 ") + VdaVersion(VdaVersion::v3).versionString()};
}

std::optional<SimulatedDevice> Vda5050DeviceViewmodel::save() {
    // Comes before the check, so that fields the user never visited count as touched when the save
    // is refused.
    _form->markAllAsTouched();
    // Both tests are needed: `issues()` is empty for an invalid form as well.
    if (_form->valid() && issues().empty()) return edited();
    // A refusal changes no value, so the form's connection wouldn't tell the listeners.
    notifyListeners();
    return std::nullopt;
}

// JSON text has at least one character, so the caller can tell a refusal by the empty string.
QString Vda5050DeviceViewmodel::saveJson() {
    const std::optional<SimulatedDevice> device = save();
    return device ? QString::fromStdString(device->toJson().dump()) : QString();
}

void Vda5050DeviceViewmodel::dispose() {
    // Both connections are cut before the base class is disposed, so a later change of the form
    // can't notify through a disposed object.
    disconnect(_subscription);
    disconnect(_versionSubscription);
    VlmChangeNotifier::dispose();
}
