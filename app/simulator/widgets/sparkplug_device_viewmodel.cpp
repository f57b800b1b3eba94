/*
 * Turns a Sparkplug device into an editable form plus separate metric lists, and turns both back
 * into a device on demand. The constructor spreads the source over controls and lists; `_edited()`
 * gathers them again into a cached device, which the rate, the topics, the rule check and `save()`
 * read. A form edit reaches `_changed()` through one connection, and metric edits reach it through
 * `_metricsChanged()`; both drop the caches and then notify. Row i of the device array and entry i
 * of `_deviceMetrics` describe the same device, so adding and removing must keep the two in step.
 */
#include "app/simulator/widgets/sparkplug_device_viewmodel.h"

#include "app/protocol/sparkplug/sparkplug_profile.h"
#include "app/simulator/engine/placeholders.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/sparkplug/simulated_sparkplug_device.h"
#include "app/simulator/widgets/generator_editor_model.h"
#include "app/simulator/widgets/simulator_format.h"
#include "app/simulator/widgets/sparkplug_metric_viewmodel.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QLocale>

namespace {

QVariantMap flag(const QString& name) { return {{name, true}}; }

// The limit travels inside the error: `tooLong(100)` gives `{maxLength: {requiredLength: 100}}`.
QVariantMap tooLong(int length) { return {{QStringLiteral("maxLength"), QVariantMap{{QStringLiteral("requiredLength"), length}}}}; }

bool blankText(const QVariant& value) { return Validators::isEmptyValue(value) || value.toString().trimmed().isEmpty(); }

// Every field knows the messages of the number rules and the level rule.
void messages(AbstractControl* control) {
    // The keys must equal the error names the validators return; "level", for example, comes from
    // `_validateLevel()`.
    control->setValidationMessage(QStringLiteral("min"), QStringLiteral("simulator.value.toosmall.error"));
    control->setValidationMessage(QStringLiteral("max"), QStringLiteral("simulator.value.toolarge.error"));
    control->setValidationMessage(QStringLiteral("number"), QStringLiteral("simulator.value.number.error"));
    control->setValidationMessage(QStringLiteral("level"), QStringLiteral("vda5050device.level.error"));
}

// A whole-number field: required (a text that is no whole number counts as
// empty), then its bounds.
FormControl* wholeControl(const QVariant& value, qint64 min, qint64 max, QObject* parent) {
    // The first failing check decides, and both bounds are inclusive: with bounds from 1, "abc"
    // gives "required", 0 gives "min" and 1 passes. The bounds are captured by value because the
    // validator outlives this call.
    auto* control = new FormControl(value, {[min, max](const AbstractControl& c) -> QVariantMap {
        const auto n = GeneratorEditorModel::readWhole(c.value());
        if (!n) return flag(QStringLiteral("required"));
        if (*n < min) return {{QStringLiteral("min"), QVariantMap{{QStringLiteral("min"), min}}}};
        if (*n > max) return {{QStringLiteral("max"), QVariantMap{{QStringLiteral("max"), max}}}};
        return {};
    }}, parent);
    messages(control);
    return control;
}

// An invalid variant, which `_value()` returns for a blank field without a fallback, becomes an
// empty text.
QString textOf(const QVariant& value) { return value.isValid() ? value.toString() : QString(); }

}  // namespace

// The order matters: the source is copied out before `_device.sparkplug` is emptied, and the array
// exists before `_deviceGroup()` uses it as a parent.
SparkplugDeviceViewmodel::SparkplugDeviceViewmodel(SimulatedDevice device, Simulation simulation, bool newDevice, QObject* parent)
    : VlmChangeNotifier(parent), _device(std::move(device)), _simulation(std::move(simulation)), _newDevice(newDevice) {
    // A device without a Sparkplug source starts from the default values. The local copy stays
    // usable after the reset below.
    const SparkplugSource source = _device.sparkplug ? _device.sparkplug->copy() : SparkplugSource();
    for (const SparkplugMetricSpec& m : source.nodeMetrics) _nodeMetrics.push_back(std::make_shared<SparkplugMetricSpec>(m));
    // The working copies stand in for the source: the device built on each
    // keystroke need not copy its metrics again.
    _device.sparkplug.reset();

    _form = new FormGroup(this);
    // The validator reads `_simulation` and `_device` on each run, so both must live as long as
    // the form; the initializer list has already filled them here.
    auto* name = new FormControl(_device.name, {[this](const AbstractControl& c) { return _validateName(c); }}, _form);
    messages(name);
    name->setValidationMessage(QStringLiteral("duplicate"), QStringLiteral("simulator.issue.deviceNameDuplicate"));
    _form->addControl(QStringLiteral("name"), name);
    _form->addControl(QStringLiteral("nodes"), wholeControl(_device.instanceCount, 1, SimulationRules::kMaxEdgeNodes, _form));
    _form->addControl(QStringLiteral("firstInstance"), wholeControl(_device.firstInstance, 0, kMaxFirstInstance, _form));
    _form->addControl(QStringLiteral("groupId"), _levelControl(source.groupId, _form));
    _form->addControl(QStringLiteral("edgeNodeId"), _levelControl(source.edgeNodeId, _form));
    // The host is optional: no validator requires a text, an absent id is shown as empty, and
    // `_edited()` turns a blank text back into no id.
    auto* host = new FormControl(source.primaryHostId ? QVariant(*source.primaryHostId) : QVariant(QString()),
                                 {Validators::maxLength(kMaxIdLength), &SparkplugDeviceViewmodel::_validateLevel}, _form);
    messages(host);
    _form->addControl(QStringLiteral("primaryHost"), host);
    _form->addControl(QStringLiteral("simulateHost"), new FormControl(source.simulateHost, {}, _form));
    _form->addControl(QStringLiteral("scan"), wholeControl(source.scanMs, SimulationRules::kMinScanMs, kMaxScanMs, _form));
    _form->addControl(QStringLiteral("aliases"), new FormControl(source.aliases, {}, _form));
    _form->addControl(QStringLiteral("compress"), new FormControl(source.compress, {}, _form));
    // An absent seed is a valid state, shown as an empty field and not as 0.
    auto* seed = new FormControl(source.seed ? QVariant(*source.seed) : QVariant(), {}, _form);
    messages(seed);
    _form->addControl(QStringLiteral("seed"), seed);
    _devices = new FormArray(_form);
    // Each pass appends one row and one metric list, which sets up the shared index that
    // `_edited()` relies on.
    for (const SparkplugDeviceSpec& definition : source.devices) {
        _devices->append(_deviceGroup(definition));
        std::vector<MetricPtr> list;
        for (const SparkplugMetricSpec& m : definition.metrics) list.push_back(std::make_shared<SparkplugMetricSpec>(m));
        _deviceMetrics.push_back(std::move(list));
    }
    _form->addControl(QStringLiteral("devices"), _devices);
    // Connected only once the form is complete, so filling it does not run `_changed()`.
    _subscription = connect(_form, &AbstractControl::valueChanged, this, [this] { _changed(); });
}

// Blank is tested first, then length, then uniqueness, and only the first failure is reported.
// Length counts code points of the untrimmed text: 100 pass, 101 fail, and a character outside the
// basic plane counts once although QString stores it as two units.
QVariantMap SparkplugDeviceViewmodel::_validateName(const AbstractControl& c) const {
    const QString text = textOf(c.value());
    if (text.trimmed().isEmpty()) return flag(QStringLiteral("required"));
    if (Validators::codePointLength(text) > kMaxNameLength) return tooLong(kMaxNameLength);
    if (SimulationRules::isDuplicateDeviceName(text, _simulation, _device.id)) return flag(QStringLiteral("duplicate"));
    return {};
}

// These texts each become a single MQTT topic level, where a slash would start another level and a
// wildcard is not allowed for publishing. Blank text is not tested here; `_levelControl()` does
// that first, while the host field may stay blank.
QVariantMap SparkplugDeviceViewmodel::_validateLevel(const AbstractControl& c) {
    const QString text = textOf(c.value());
    if (text.contains(QLatin1Char('/')) || SimulationRules::topicHasWildcard(text)) return flag(QStringLiteral("level"));
    return {};
}

// Used for ids that must be present: blank gives "required", more than `kMaxIdLength` code points
// gives "maxLength", and a text such as "a/b" gives "level".
FormControl* SparkplugDeviceViewmodel::_levelControl(const QString& value, AbstractControl* parent) {
    auto* control = new FormControl(value, {[](const AbstractControl& c) -> QVariantMap {
        const QString text = textOf(c.value());
        if (text.trimmed().isEmpty()) return flag(QStringLiteral("required"));
        if (Validators::codePointLength(text) > kMaxIdLength) return tooLong(kMaxIdLength);
        return _validateLevel(c);
    }}, parent);
    messages(control);
    return control;
}

// `_edited()` looks up "id" and "count" by these names and casts each row to FormGroup, so every
// row of the array has to be made here.
FormGroup* SparkplugDeviceViewmodel::_deviceGroup(const SparkplugDeviceSpec& definition) {
    auto* group = new FormGroup(_devices);
    group->addControl(QStringLiteral("id"), _levelControl(definition.id, group));
    group->addControl(QStringLiteral("count"), wholeControl(definition.count, 1, SimulationRules::kMaxNodeDevices, group));
    return group;
}

// Falls back for text made of spaces too, but returns any other value untrimmed; the callers trim.
QVariant SparkplugDeviceViewmodel::_value(const QString& name, const QVariant& fallback) const {
    const QVariant v = _form->control(name)->value();
    return blankText(v) ? fallback : v;
}

// Also runs while the form is invalid, because the rate and topic previews ask for it at any time;
// hence every number has a fallback, such as 1 node for a blank count. The returned reference
// holds only until `_changed()` clears the cache.
const SimulatedDevice& SparkplugDeviceViewmodel::_edited() const {
    if (_editedCache) return *_editedCache;
    SparkplugSource s;
    s.groupId = textOf(_value(QStringLiteral("groupId"))).trimmed();
    s.edgeNodeId = textOf(_value(QStringLiteral("edgeNodeId"))).trimmed();
    const QString host = textOf(_value(QStringLiteral("primaryHost"))).trimmed();
    if (!host.isEmpty()) s.primaryHostId = host;
    // An unreadable scan falls back to the default of a fresh SparkplugSource, not to the value
    // the dialog was opened with.
    s.scanMs = GeneratorEditorModel::readWhole(_value(QStringLiteral("scan"))).value_or(s.scanMs);
    s.aliases = _value(QStringLiteral("aliases"), true).toBool();
    s.simulateHost = _value(QStringLiteral("simulateHost"), true).toBool();
    s.compress = _value(QStringLiteral("compress"), false).toBool();
    s.seed = GeneratorEditorModel::readWhole(_value(QStringLiteral("seed")));
    for (const MetricPtr& m : _nodeMetrics) s.nodeMetrics.push_back(*m);
    // Index i reads the row and its metric list together, so `_deviceMetrics` must have at least
    // as many entries as the array has rows.
    for (int i = 0; i < _devices->length(); ++i) {
        const auto* row = static_cast<const FormGroup*>(_devices->at(i));
        SparkplugDeviceSpec definition;
        definition.id = textOf(row->control(QStringLiteral("id"))->value()).trimmed();
        definition.count = GeneratorEditorModel::readWhole(row->control(QStringLiteral("count"))->value()).value_or(1);
        for (const MetricPtr& m : _deviceMetrics[std::size_t(i)]) definition.metrics.push_back(*m);
        s.devices.push_back(std::move(definition));
    }
    // Starting from a copy keeps what the form does not edit, such as the id. The kind is set and
    // the topics are cleared whatever the given device held.
    SimulatedDevice d = _device.copy();
    d.name = textOf(_value(QStringLiteral("name"))).trimmed();
    d.kind = DeviceKind::sparkplug;
    d.instanceCount = GeneratorEditorModel::readWhole(_value(QStringLiteral("nodes"))).value_or(1);
    d.firstInstance = GeneratorEditorModel::readWhole(_value(QStringLiteral("firstInstance"))).value_or(1);
    d.topics.clear();
    d.sparkplug = std::move(s);
    _editedCache = std::move(d);
    return *_editedCache;
}

// The rules run only on a valid form, since otherwise they would judge fallback values. An empty
// result therefore does not mean the device can be saved; `save()` tests the form as well.
const std::vector<SimulationIssue>& SparkplugDeviceViewmodel::issues() const {
    if (!_issues) _issues = _form->valid() ? SimulationRules::validateSparkplug(_edited()) : std::vector<SimulationIssue>{};
    return *_issues;
}

// The translation key ends in the name of the issue kind, so a new kind needs a text under that
// name. The detail is the text's one argument.
QStringList SparkplugDeviceViewmodel::issueTexts() const {
    QStringList lines;
    const auto& translator = VlmTranslator::instance();
    for (const SimulationIssue& issue : issues())
        lines << translator.tr(QStringLiteral("simulator.issue.") + kSimulationIssueKindNames.name(issue.kind), QStringList{issue.detail});
    return lines;
}

double SparkplugDeviceViewmodel::rate() const { return SimulatedSparkplugDevice::rateOf(_edited()); }

QString SparkplugDeviceViewmodel::rateText() const {
    return VlmTranslator::instance().tr(QStringLiteral("sparkplugdevice.rate.label"), QStringList{SimulatorFormat::rate(rate())});
}

// Placeholders are resolved in the edge node id only; the group id is used as typed. A count of 1
// shows a single topic; 3 shows the first, the ellipsis and the last. If `lastInstance()` gives
// none, the text ends after the ellipsis.
QString SparkplugDeviceViewmodel::resolvedTopics() const {
    const SimulatedDevice& d = _edited();
    const auto topicOf = [&](qint64 instance) {
        return SparkplugProfile::topicOf(QStringLiteral("NBIRTH"), d.sparkplug->groupId, Placeholders::resolve(d.sparkplug->edgeNodeId, d.name, instance));
    };
    QString text = topicOf(d.firstInstance);
    if (d.instanceCount != 1) {
        const std::optional<qint64> last = d.lastInstance();
        text += QStringLiteral(" … ") + (last ? topicOf(*last) : QString());
    }
    return text;
}

// Goes through the tabs in order and reports the first with a problem, so control errors come
// before rule findings. None means that the form is valid and has no issues.
std::optional<int> SparkplugDeviceViewmodel::tabWithErrors() const {
    for (const char* name : {"name", "nodes", "firstInstance", "groupId", "edgeNodeId", "primaryHost", "simulateHost"})
        if (!_form->control(QString::fromLatin1(name))->valid()) return nodeTab;
    if (!_devices->valid()) return metricsTab;
    // Reached by elimination: the fields not tested above are "scan", "aliases", "compress" and
    // "seed". A new field for another tab must be added to the checks above.
    if (!_form->valid()) return advancedTab;
    if (issues().empty()) return std::nullopt;
    const SimulationIssue& first = issues().front();
    using K = SimulationIssueKind;
    // Only the first finding picks the tab; kinds not listed lead to the node tab.
    switch (first.kind) {
    case K::sparkplugDeviceNeedsNumber:
    case K::sparkplugTooManyDevices:
    case K::sparkplugTooManyMetrics:
    case K::sparkplugMetricNameInvalid:
    case K::sparkplugMetricDuplicate:
    case K::sparkplugGeneratorType: return metricsTab;
    // This kind covers names on two tabs, and the detail tells them apart. The literal has to
    // match the rule's text exactly.
    case K::sparkplugNameInvalid: return first.detail == QLatin1String("device id") ? metricsTab : nodeTab;
    case K::sparkplugTooManyChanges: return advancedTab;
    default: return nodeTab;
    }
}

// Returns a copy of the edited device, leaving the view model usable. A refused save changes no
// value, so the listeners are told explicitly.
std::optional<SimulatedDevice> SparkplugDeviceViewmodel::save() {
    _form->markAllAsTouched();
    if (!_form->valid() || !issues().empty()) {
        notifyListeners();
        return std::nullopt;
    }
    return _edited();
}

QString SparkplugDeviceViewmodel::saveJson() {
    const std::optional<SimulatedDevice> device = save();
    return device ? QString::fromStdString(device->toJson().dump()) : QString();
}

void SparkplugDeviceViewmodel::addDevice() {
    SparkplugDeviceSpec definition;
    // Numbered by the row count: with two rows present the new one is "Device3".
    definition.id = QStringLiteral("Device") + QString::number(_devices->length() + 1);
    definition.count = 1;
    // The list must come before the row. Appending the row notifies at once, and a listener that
    // reaches `_edited()` would otherwise index past the end of `_deviceMetrics`.
    _deviceMetrics.emplace_back();
    _devices->append(_deviceGroup(definition));  // the form's change notifies
    Q_EMIT rowsChanged();
    _metricsChanged();
}

void SparkplugDeviceViewmodel::removeDevice(int index) {
    if (index < 0 || index >= _devices->length()) return;
    // The list goes first here as well, so that listeners woken by the row's removal find the
    // later rows already matched with their own metrics.
    _deviceMetrics.erase(_deviceMetrics.begin() + index);
    _devices->removeAt(index);
    Q_EMIT rowsChanged();
    _metricsChanged();
}

// Null stands for a row that does not exist. The pointer leads into `_deviceMetrics`, so it must
// not be kept across adding or removing a device.
std::vector<SparkplugDeviceViewmodel::MetricPtr>* SparkplugDeviceViewmodel::_list(std::optional<int> row) {
    if (!row) return &_nodeMetrics;
    if (*row < 0 || *row >= int(_deviceMetrics.size())) return nullptr;
    return &_deviceMetrics[std::size_t(*row)];
}

// The cast only reuses the lookup of `_list()`; nothing is modified. The static empty list gives
// an unknown row something to refer to.
const std::vector<SparkplugDeviceViewmodel::MetricPtr>& SparkplugDeviceViewmodel::metrics(std::optional<int> row) const {
    static const std::vector<MetricPtr> none;
    const auto* list = const_cast<SparkplugDeviceViewmodel*>(this)->_list(row);
    return list ? *list : none;
}

// Finds the metric by address, so a renamed metric still replaces its former self in place. With a
// null `old`, or one removed in the meantime, the metric is appended. A replacement is a new
// object, so callers must not use `old` afterwards.
void SparkplugDeviceViewmodel::putMetric(std::optional<int> row, const SparkplugMetricSpec* old, SparkplugMetricSpec metric) {
    auto* list = _list(row);
    if (!list) return;
    auto fresh = std::make_shared<SparkplugMetricSpec>(std::move(metric));
    const auto at = std::find_if(list->begin(), list->end(), [old](const MetricPtr& m) { return old && m.get() == old; });
    if (at != list->end()) *at = std::move(fresh);
    else list->push_back(std::move(fresh));
    _metricsChanged();
}

// An unknown row or metric changes nothing and notifies no one.
void SparkplugDeviceViewmodel::removeMetric(std::optional<int> row, const SparkplugMetricSpec* metric) {
    auto* list = _list(row);
    if (!list) return;
    const auto at = std::find_if(list->begin(), list->end(), [metric](const MetricPtr& m) { return m.get() == metric; });
    if (at == list->end()) return;
    list->erase(at);
    _metricsChanged();
}

// The metric is left out by address, not by name: editing "a" in a list of "a" and "b" gives only
// "b", but a second metric named "a" would still be included. Null gives all names.
QSet<QString> SparkplugDeviceViewmodel::otherNames(std::optional<int> row, const SparkplugMetricSpec* metric) const {
    QSet<QString> names;
    for (const MetricPtr& m : metrics(row))
        if (m.get() != metric) names.insert(m->name);
    return names;
}

// For 0.00001 the first form is "1e-05", so it is written again in fixed notation as "0.00001"; 5
// gives "5" and then "5.0".
QString SparkplugDeviceViewmodel::deadbandText(double deadband) {
    QString text = QString::number(deadband, 'g', QLocale::FloatingPointShortest);
    if (text.contains(QLatin1Char('e'))) text = QString::number(deadband, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

QVariantList SparkplugDeviceViewmodel::metricLines(int row) const {
    QVariantList lines;
    const auto& translator = VlmTranslator::instance();
    for (const MetricPtr& m : metrics(row < 0 ? std::nullopt : std::optional<int>(row))) {
        // Absent parts become empty texts, so each line has all six keys. A deadband of 0 counts
        // as absent.
        lines << QVariantMap{
            {QStringLiteral("name"), m->name},
            {QStringLiteral("type"), SpbDataTypes::label(m->type)},
            {QStringLiteral("generator"), m->generator ? SimulatorFormat::generatorName(m->generator->type()) : QString()},
            {QStringLiteral("unit"), m->unit.value_or(QString())},
            {QStringLiteral("deadband"), m->deadband > 0 ? translator.tr(QStringLiteral("sparkplugdevice.deadband.value"), QStringList{deadbandText(m->deadband)})
                                                         : QString()},
            {QStringLiteral("writable"), m->writable},
        };
    }
    return lines;
}

// The dialog works on a copy of the metric and remembers where it came from. This view model is
// its parent, and `applyMetricJson()` disposes of it. Any index outside the list opens a new
// metric.
SparkplugMetricViewmodel* SparkplugDeviceViewmodel::metricDialogViewmodel(int row, int index) {
    const std::optional<int> at = row < 0 ? std::nullopt : std::optional<int>(row);
    const auto& list = metrics(at);
    const SparkplugMetricSpec* original = index >= 0 && index < int(list.size()) ? list[std::size_t(index)].get() : nullptr;
    auto* dialog = new SparkplugMetricViewmodel(original ? std::optional(*original) : std::nullopt, otherNames(at, original), this);
    dialog->row = at;
    // A plain pointer that does not keep the metric alive; `putMetric()` only compares it, so it
    // may outlast the metric.
    dialog->original = original;
    return dialog;
}

void SparkplugDeviceViewmodel::applyMetricJson(SparkplugMetricViewmodel* dialog, const QString& json) {
    if (!dialog) return;
    if (!json.isEmpty()) {
        try {
            // Parsing finishes before `putMetric()` is entered, so a throw leaves the list
            // untouched.
            putMetric(dialog->row, dialog->original, SparkplugMetricSpec::fromJson(ordered_json::parse(json.toStdString())));
        } catch (const std::exception&) {
            // Only the metric dialog writes this text; a broken one changes nothing.
        }
    }
    // Runs for empty and broken text too. Deletion waits for the event loop, because the dialog
    // may still be in the call that led here.
    dialog->deleteLater();
}

void SparkplugDeviceViewmodel::removeMetricAt(int row, int index) {
    const std::optional<int> at = row < 0 ? std::nullopt : std::optional<int>(row);
    const auto& list = metrics(at);
    if (index < 0 || index >= int(list.size())) return;
    removeMetric(at, list[std::size_t(index)].get());
}

// The caches are dropped before notifying, since listeners read the getters straight away and
// would get the old device.
void SparkplugDeviceViewmodel::_changed() {
    _editedCache.reset();
    _issues.reset();
    notifyListeners();
}

// The metric lists live outside the form, so its `valueChanged` does not report their edits; every
// change to them has to end here. The revision is raised before the signal so that readers see the
// new number.
void SparkplugDeviceViewmodel::_metricsChanged() {
    ++_metricsRevision;
    Q_EMIT metricsChanged();
    _changed();
}

// Disconnecting first keeps later form edits from reaching `_changed()` on a disposed notifier.
void SparkplugDeviceViewmodel::dispose() {
    disconnect(_subscription);
    VlmChangeNotifier::dispose();
}
