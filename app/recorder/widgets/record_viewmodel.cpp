/*
 * Holds the record dialog's form and converts between it and a `RecorderConfig`. `_build` makes
 * the controls with their validators from a configuration, `load` later puts another configuration
 * into the same controls, and `save` validates the form and reads a configuration back. The mode
 * decides which controls are enabled, so code that sets the mode has to call `_applyMode`
 * afterwards. Filters are rows of a form array, which the hints about wildcards and covered
 * filters read as they are typed. Listeners are told after value changes, row changes and saves.
 */
#include "app/recorder/widgets/record_viewmodel.h"

#include "app/common/utils/diagnostics.h"
#include "app/common/utils/duration_parser.h"
#include "app/messages/message_condition.h"
#include "app/mqtt/filter_issue.h"
#include "app/model/recording/recorder_rules.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QSet>
#include <limits>
#include <vector>

namespace {

// Controls of each mode; the others are enabled in both.
const QStringList kNormalControls{"startWhen", "preRoll", "stopWhen", "postRoll", "duration", "maxMessages", "maxSizeMb"};
// `_applyMode` looks up each of these names in the form and uses the result unchecked, so each
// needs a control of the same name in `_build`.
const QStringList kFlightControls{"window", "memoryMb", "saveWhen", "savePostRoll", "maxSaves"};

QVariantMap recordError(const QString& name, const QVariant& value = true) { return QVariantMap{{name, value}}; }

// An unset value counts as empty text, so the validators and `save` treat both as not given.
QString trimmedText(const QVariant& value) {
    return value.isValid() && !value.isNull() ? value.toString().trimmed() : QString();
}

// A typed condition; the parse failure's message when it does not read.
std::optional<QString> conditionProblem(const QString& text) {
    // Conditions are optional, so an empty text is no problem.
    if (text.isEmpty()) return std::nullopt;
    try {
        MessageCondition::parse(text);
        return std::nullopt;
    } catch (const VlmError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Checks first and parses again, so an unreadable text gives none instead of an exception.
std::optional<MessageCondition> conditionOf(const QString& text) {
    if (text.isEmpty() || conditionProblem(text)) return std::nullopt;
    return MessageCondition::parse(text);
}

bool readsAsDurationText(const QString& text) {
    try {
        DurationParser::parse(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Validator requiredText() {
    return [](const AbstractControl& c) { return trimmedText(c.value()).isEmpty() ? recordError("required") : QVariantMap(); };
}

// The error carries the parser's own message as its value, for the text shown under the field.
Validator conditionValidator() {
    return [](const AbstractControl& c) {
        const auto problem = conditionProblem(trimmedText(c.value()));
        return problem ? recordError("condition", *problem) : QVariantMap();
    };
}

// A duration of at least `minSeconds` and at most `maxSeconds` whole
// seconds; a longer one gives `tooLong`.
Validator durationValidator(qint64 minSeconds = 0, std::optional<qint64> maxSeconds = std::nullopt, QString tooLong = {}) {
    return [=](const AbstractControl& c) {
        const QString text = trimmedText(c.value());
        // Empty passes here; a duration that must be given, such as the window, puts
        // `requiredText` in front.
        if (text.isEmpty()) return QVariantMap();
        if (!readsAsDurationText(text)) return recordError("duration");
        // Can be dereferenced because the text is not empty and has just been read. Fractions are
        // dropped before the bounds are checked: half a second counts as 0 and fails a minimum of
        // 1.
        const qint64 seconds = *RecordViewmodel::wholeSeconds(text);
        if (seconds < minSeconds) return recordError("duration");
        if (maxSeconds && seconds > *maxSeconds) return recordError(tooLong);
        return QVariantMap();
    };
}

// A whole number of at least `minimum`; `required` when it must be given.
Validator wholeNumberAtLeast(qint64 minimum, bool required) {
    return [=](const AbstractControl& c) {
        const auto number = RecordViewmodel::wholeNumber(c.value());
        if (!number) return required ? recordError("required") : QVariantMap();
        return *number < minimum ? recordError("min") : QVariantMap();
    };
}

Validator filterText() {
    return [](const AbstractControl& c) {
        const QString text = trimmedText(c.value());
        if (text.isEmpty()) return recordError("required");
        if (const auto issue = MqttTopicFilters::validateFilter(text)) {
            // The key is built from the issue's name and has to match a key of `kFilterMessages`
            // for its message to be found.
            return recordError(QStringLiteral("filter.") + kFilterIssueNames.name(*issue));
        }
        return QVariantMap();
    };
}

void setErrorKeys(AbstractControl* control, const QVariantMap& messages) {
    for (auto it = messages.begin(); it != messages.end(); ++it) control->setValidationMessage(it.key(), it.value().toString());
}

const QVariantMap kDurationMessages{{"duration", "recorddialog.duration.error"},
                                    {"preroll", "recorddialog.preroll.error"}};
const QVariantMap kNumberMessages{{"min", "recorddialog.value.toosmall.error"}};
const QVariantMap kConditionMessages{{"condition", "recorddialog.condition.error"}};
// Shared by two levels: the "filter." keys belong to a row's text control, "noinclude" to the
// array of rows.
const QVariantMap kFilterMessages{{"filter.empty", "vlm.common.fieldrequired"},
                                  {"filter.shared", "recorddialog.filter.shared.error"},
                                  {"filter.wildcardPosition", "recorddialog.filter.wildcard.error"},
                                  {"filter.hasNull", "recorddialog.filter.wildcard.error"},
                                  {"noinclude", "recorddialog.noinclude.error"}};

QString wholeNumberText(std::optional<qint64> value) { return value ? QString::number(*value) : QString(); }

}  // namespace

// Builds a form with one filter row straight away, so the controls exist before `load` is called.
RecordViewmodel::RecordViewmodel(QObject* parent) : VlmChangeNotifier(parent) {
    RecorderConfig config;
    RecorderFilter filter;
    config.filters = {filter};
    _build(config);
}

RecordViewmodel::RecordViewmodel(const RecorderConfig& initial, MqttSettings settings, QObject* parent)
    : VlmChangeNotifier(parent), _settings(std::move(settings)) {
    _build(initial);
}

// The form is a child of this object and is destroyed only after this body, so its signals are cut
// first. After `dispose` the list is empty and nothing is left to do.
RecordViewmodel::~RecordViewmodel() {
    for (const auto& c : _subscriptions) disconnect(c);
}

void RecordViewmodel::load(const QString& configJson, const QString& host, int port, bool mqtt5) {
    RecorderConfig config;
    try {
        // Reading comes before any change to the settings or the form, so a failure cannot leave
        // them half updated.
        config = RecorderConfig::fromJson(ordered_json::parse(configJson.toStdString()));
    } catch (const std::exception& e) {
        // The screen's own text; a broken one leaves the form as it is.
        writeDiagnostic(QStringLiteral("Record dialog: the configuration does not read: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    _settings.hostname = host;
    _settings.port = port;
    _settings.protocolVersion = mqtt5 ? MqttProtocolVersion::v5 : MqttProtocolVersion::v311;
    // The screen's bindings hold this form and its controls: they take the
    // values of a form built from the configuration.
    RecordViewmodel fresh(config, _settings);
    // The plain controls keep their identity and only take new values. The filters are left out
    // because their number of rows can differ; they are rebuilt below.
    for (const auto& name : _form->controlNames()) {
        if (name != QStringLiteral("filters")) _form->control(name)->setValue(fresh.control(name)->value());
    }
    // The array itself stays, with its validator and messages; only its rows are replaced.
    _filters->clear();
    for (const auto& filter : config.filters) _filters->append(_filterRow(filter));
    // The mode was set as a plain value above, so the enabled controls still match the previous
    // mode until this call.
    _applyMode();
    // Loaded values are not the user's edits, so the form starts as neither touched nor changed.
    _form->markAsUntouched();
    _form->markAsPristine();
    notifyListeners();
}

// Uses the largest unit that divides evenly: 7200 gives "2h", 5400 gives "90m", 90 gives "90s".
// Zero divides by everything and is kept out of the first two cases, so it gives "0s".
QString RecordViewmodel::compact(qint64 seconds) {
    if (seconds != 0 && seconds % 3600 == 0) return QString::number(seconds / 3600) + QLatin1Char('h');
    if (seconds != 0 && seconds % 60 == 0) return QString::number(seconds / 60) + QLatin1Char('m');
    return QString::number(seconds) + QLatin1Char('s');
}

std::optional<qint64> RecordViewmodel::wholeSeconds(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    try {
        // The count is in microseconds and the division drops the fraction: 1,500,000 gives 1.
        return DurationParser::parse(t).count() / 1'000'000;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<qint64> RecordViewmodel::wholeNumber(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    // Text with a fraction or a number beyond 64 bits fails the conversion and gives none, like an
    // empty field.
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// The connection is kept so that `dispose` and the destructor can cut it.
void RecordViewmodel::_watch(AbstractControl* control) {
    _subscriptions << connect(control, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
}

void RecordViewmodel::_build(const RecorderConfig& initial) {
    // Without flight options the flight controls still get values, the defaults, so switching the
    // mode finds them filled.
    const FlightRecorderOptions flight = initial.flight.value_or(FlightRecorderOptions());
    auto* form = new FormGroup(this);
    auto add = [&](const QString& name, const QVariant& value, std::vector<Validator> validators,
                   const QVariantMap& messages = {}) {
        auto* c = new FormControl(value, std::move(validators));
        setErrorKeys(c, messages);
        form->addControl(name, c);
    };
    // Zero is shown as an empty field, which `durationValidator` accepts. The window and the
    // duration limit use `compact` directly.
    auto durationText = [](qint64 seconds) { return seconds == 0 ? QString() : compact(seconds); };
    auto conditionText = [](const std::optional<MessageCondition>& c) { return c ? c->toText() : QString(); };

    add("name", initial.name, {[](const AbstractControl& c) {
            const QString text = trimmedText(c.value());
            if (text.isEmpty()) return recordError("required");
            // Counts code points, so a character that takes two UTF-16 units, such as an emoji,
            // counts once.
            const int length = Validators::codePointLength(text);
            if (length > kMaxNameLength) {
                return recordError("maxLength", QVariantMap{{"requiredLength", kMaxNameLength}, {"actualLength", length}});
            }
            return QVariantMap();
        }});
    _filters = new FormArray();
    for (const auto& filter : initial.filters) _filters->append(_filterRow(filter));
    // One row that is not an exclusion is enough, and a list without rows fails. Only the
    // "exclude" control is read; an empty filter text is reported by its own row. The casts rely
    // on every row coming from `_filterRow`.
    _filters->addValidator([](const AbstractControl& c) {
        const auto* rows = static_cast<const FormArray*>(&c);
        for (int i = 0; i < rows->length(); ++i) {
            const auto* row = static_cast<const FormGroup*>(rows->at(i));
            if (!row->control("exclude")->value().toBool()) return QVariantMap();
        }
        return recordError("noinclude");
    });
    setErrorKeys(_filters, kFilterMessages);
    form->addControl("filters", _filters);
    // The mode is held by name, which is what `isFlightRecorder` compares.
    add("mode", kRecorderModeNames.name(initial.mode), {});
    add("startWhen", conditionText(initial.startWhen), {conditionValidator()}, kConditionMessages);
    add("preRoll", durationText(initial.preRollSeconds), {durationValidator(0, kMaxPreRollSeconds, "preroll")}, kDurationMessages);
    add("stopWhen", conditionText(initial.stopWhen), {conditionValidator()}, kConditionMessages);
    add("postRoll", durationText(initial.postRollSeconds), {durationValidator()}, kDurationMessages);
    add("duration", initial.durationSeconds ? compact(*initial.durationSeconds) : QString(), {durationValidator(1)},
        kDurationMessages);
    add("maxMessages", wholeNumberText(initial.maxMessages), {wholeNumberAtLeast(1, false)}, kNumberMessages);
    add("maxSizeMb", QString::number(initial.maxBytes / kMiB), {wholeNumberAtLeast(1, true)}, kNumberMessages);
    add("window", compact(flight.windowSeconds), {requiredText(), durationValidator(1)}, kDurationMessages);
    add("memoryMb", QString::number(flight.maxMemoryBytes / kMiB), {wholeNumberAtLeast(1, true)}, kNumberMessages);
    add("saveWhen", conditionText(flight.saveWhen), {conditionValidator()}, kConditionMessages);
    add("savePostRoll", durationText(flight.postRollSeconds), {durationValidator()}, kDurationMessages);
    add("maxSaves", wholeNumberText(flight.maxSaves), {wholeNumberAtLeast(1, false)}, kNumberMessages);
    // The field holds units of 1024 bytes: 2048 shows as "2", and `save` shifts it back to 2048.
    add("maxPayloadKb", wholeNumberText(initial.maxPayloadBytes ? std::optional<qint64>(*initial.maxPayloadBytes / 1024)
                                                           : std::nullopt),
        {wholeNumberAtLeast(1, false)}, kNumberMessages);
    add("snapshot", initial.recordRetainedSnapshot, {});
    // The form has to be set before `_applyMode`, which reads the mode from it. Watching starts
    // last, so building the form notifies nobody.
    _form = form;
    _applyMode();
    _watch(_form);
}

// Also used by `load` and `addFilter`, so every row has the three controls that `_enteredFilters`
// and the array's validator look up.
FormGroup* RecordViewmodel::_filterRow(const RecorderFilter& filter) {
    auto* row = new FormGroup();
    auto* text = new FormControl(filter.filter, {filterText()});
    setErrorKeys(text, kFilterMessages);
    row->addControl("filter", text);
    row->addControl("qos", new FormControl(kMqttQosNames.name(filter.qos)));
    row->addControl("exclude", new FormControl(filter.exclude));
    return row;
}

AbstractControl* RecordViewmodel::control(const QString& name) const { return _form->control(name); }

AbstractControl* RecordViewmodel::rowControl(int row, const QString& name) const {
    // An index that no longer fits, as after a row was removed, gives null.
    if (row < 0 || row >= _filters->length()) return nullptr;
    return static_cast<FormGroup*>(_filters->at(row))->control(name);
}

void RecordViewmodel::addFilter() {
    RecorderFilter filter;
    _filters->append(_filterRow(filter));
    notifyListeners();
}

void RecordViewmodel::removeFilter(int index) {
    if (index < 0 || index >= _filters->length()) return;
    _filters->removeAt(index);
    notifyListeners();
}

bool RecordViewmodel::isFlightRecorder() const {
    return _form->control("mode")->value().toString() == kRecorderModeNames.name(RecorderMode::flightRecorder);
}

// The value is set first because `_applyMode` reads the mode back from the form.
void RecordViewmodel::setMode(RecorderMode mode) {
    _form->control("mode")->setValue(kRecorderModeNames.name(mode));
    _applyMode();
    notifyListeners();
}

void RecordViewmodel::setModeName(const QString& name) {
    // An unknown name selects the normal mode.
    setMode(kRecorderModeNames.fromName(name).value_or(RecorderMode::normal));
}

// Disabled controls take no part in validation, so an unreadable value in a field of the other
// mode does not block saving.
void RecordViewmodel::_applyMode() {
    const bool flight = isFlightRecorder();
    for (const auto& name : kNormalControls) _form->control(name)->setEnabled(!flight);
    for (const auto& name : kFlightControls) _form->control(name)->setEnabled(flight);
}

QString RecordViewmodel::broker() const { return _settings.hostname + QLatin1Char(':') + QString::number(_settings.port); }

QString RecordViewmodel::protocolText() const {
    return _settings.protocolVersion == MqttProtocolVersion::v5 ? QStringLiteral("MQTT 5") : QStringLiteral("MQTT 3.1.1");
}

// Gives one filter per row in row order, invalid ones included; callers that need valid filters
// check them. An unknown QoS name becomes exactly once.
QList<RecorderFilter> RecordViewmodel::_enteredFilters() const {
    QList<RecorderFilter> out;
    for (int i = 0; i < _filters->length(); ++i) {
        const auto* row = static_cast<const FormGroup*>(_filters->at(i));
        RecorderFilter filter;
        filter.filter = trimmedText(row->control("filter")->value());
        filter.qos = kMqttQosNames.fromName(row->control("qos")->value().toString()).value_or(MqttQos::exactlyOnce);
        filter.exclude = row->control("exclude")->value().toBool();
        out.append(filter);
    }
    return out;
}

bool RecordViewmodel::hasRootWildcard() const {
    for (const auto& filter : _enteredFilters()) {
        // Looks only at the first character: "#" and "+/a" count, "a/#" does not. Exclusions are
        // passed over, since they add no topics.
        if (!filter.exclude && (filter.filter.startsWith(QLatin1Char('#')) || filter.filter.startsWith(QLatin1Char('+')))) {
            return true;
        }
    }
    return false;
}

QList<CoveredFilter> RecordViewmodel::coveredFilters() const {
    std::vector<RecorderFilter> valid;
    for (const auto& filter : _enteredFilters()) {
        // `validateFilter` returns an issue or nothing, so only rows without one are compared; a
        // half-typed filter is left out until it is valid.
        if (!MqttTopicFilters::validateFilter(filter.filter)) valid.push_back(filter);
    }
    const auto covered = RecorderRules::normalize(valid).first;
    return QList<CoveredFilter>(covered.begin(), covered.end());
}

QStringList RecordViewmodel::coveredHints() const {
    QStringList out;
    for (const auto& covered : coveredFilters()) {
        out.append(VlmTranslator::instance().tr(QStringLiteral("recorddialog.covered.hint"),
                                                QStringList{covered.filter.filter, covered.coveredBy.filter}));
    }
    return out;
}

// Reads the error the array's validator left, so it is as current as the last validation.
bool RecordViewmodel::noInclude() const { return _filters->hasError(QStringLiteral("noinclude")); }

// Takes the raw value because `save` also reads controls that `_applyMode` has disabled.
QString RecordViewmodel::_text(const QString& name) const { return trimmedText(_form->control(name)->rawValue()); }

std::optional<RecorderConfig> RecordViewmodel::save() {
    // Marks every control as touched so that errors also show on fields the user never entered.
    _form->markAllAsTouched();
    _form->updateValueAndValidity();
    if (_form->invalid()) {
        notifyListeners();
        return std::nullopt;
    }
    // The controls of the mode not chosen were not validated: a value of
    // theirs that does not read, or reads out of bounds, gives the
    // setting's default.
    auto seconds = [this](const QString& name, qint64 min, qint64 max) -> std::optional<qint64> {
        // None stands for empty, unreadable or out of bounds alike. Most callers put the default
        // in its place; the duration limit stays none.
        const auto value = wholeSeconds(_text(name));
        if (!value || *value < min || *value > max) return std::nullopt;
        return value;
    };
    auto number = [this](const QString& name) -> std::optional<qint64> {
        const auto value = wholeNumber(_form->control(name)->rawValue());
        if (!value || *value < 1) return std::nullopt;
        return value;
    };
    const RecorderConfig defaults;
    const FlightRecorderOptions flightDefaults;
    constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();
    // Sizes beyond what 64 bits hold in bytes are not sizes anyone means.
    constexpr qint64 kMaxMb = kNoLimit >> 20;

    RecorderConfig config;
    config.name = _text("name");
    config.filters = _enteredFilters();
    config.mode = isFlightRecorder() ? RecorderMode::flightRecorder : RecorderMode::normal;
    config.startWhen = conditionOf(_text("startWhen"));
    config.stopWhen = conditionOf(_text("stopWhen"));
    config.preRollSeconds = seconds("preRoll", 0, kMaxPreRollSeconds).value_or(defaults.preRollSeconds);
    config.postRollSeconds = seconds("postRoll", 0, kNoLimit).value_or(defaults.postRollSeconds);
    config.durationSeconds = seconds("duration", 1, kNoLimit);
    config.maxMessages = number("maxMessages");
    const auto maxSizeMb = number("maxSizeMb");
    // An entry of 512 gives 536,870,912 bytes. The comparison comes before the shift, because a
    // larger number would not fit into 64 bits; it gives the default instead.
    config.maxBytes = maxSizeMb && *maxSizeMb <= kMaxMb ? *maxSizeMb << 20 : defaults.maxBytes;
    FlightRecorderOptions flight;
    flight.windowSeconds = seconds("window", 1, kNoLimit).value_or(flightDefaults.windowSeconds);
    const auto memoryMb = number("memoryMb");
    flight.maxMemoryBytes = memoryMb && *memoryMb <= kMaxMb ? *memoryMb << 20 : flightDefaults.maxMemoryBytes;
    flight.saveWhen = conditionOf(_text("saveWhen"));
    flight.postRollSeconds = seconds("savePostRoll", 0, kNoLimit).value_or(flightDefaults.postRollSeconds);
    flight.maxSaves = number("maxSaves");
    // Stored in normal mode too, so a form built from this configuration shows the flight values
    // again.
    config.flight = flight;
    const auto payloadKb = number("maxPayloadKb");
    // An empty, unusable or too large entry leaves the payload limit as a new configuration has
    // it.
    if (payloadKb && *payloadKb <= (kNoLimit >> 10)) config.maxPayloadBytes = *payloadKb << 10;
    const QVariant snapshot = _form->control("snapshot")->rawValue();
    // A checkbox without a value counts as on.
    config.recordRetainedSnapshot = snapshot.isValid() && !snapshot.isNull() ? snapshot.toBool() : true;
    notifyListeners();
    return config;
}

QString RecordViewmodel::saveJson() {
    // Runs the whole of `save`, so an invalid form shows its errors here as well and gives an
    // empty string.
    const auto config = save();
    return config ? QString::fromStdString(config->toJson().dump()) : QString();
}

void RecordViewmodel::dispose() {
    // The connections go before the base class is disposed, so a later value change cannot notify
    // through a disposed notifier.
    for (const auto& c : _subscriptions) disconnect(c);
    _subscriptions.clear();
    VlmChangeNotifier::dispose();
}
