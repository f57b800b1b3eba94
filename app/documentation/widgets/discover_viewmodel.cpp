/*
 * Keeps the discover dialog's form and turns it into a `DiscoverRequest`. `_build` makes the
 * controls once and refills them on a later `open`, `_subscribe` lets a source change update the
 * dependent controls, `_loadRecordings` fetches the selectable recordings asynchronously, and
 * `save` validates the form and reads it. A shared generation counter links them: `open` and
 * `dispose` raise it, and a listing that started under an older number drops its result. The form
 * has to exist before it is subscribed to, and on reopening the subscriptions are cut before the
 * refill so that it does not set off their handlers.
 */
#include "app/documentation/widgets/discover_viewmodel.h"

#include "app/documentation/discovery_service.h"
#include "app/documentation/doc_format.h"
#include "app/model/project.h"
#include "app/mqtt/filter_issue.h"
#include "app/project/project_manager.h"
#include "app/model/recording/recorder_filter.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "app/recorder/storage/recording_library.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace {

// Validators here report an error as a map with its name as key; an empty map means valid.
QVariantMap errorOf(const QString& name) { return QVariantMap{{name, true}}; }

// An invalid or null value reads as empty text, so callers need just one test for "nothing
// entered".
QString trimmedText(const QVariant& value) {
    return value.isValid() && !value.isNull() ? value.toString().trimmed() : QString();
}

// None for empty text, for fractions such as "1.5" and for numbers beyond the qint64 range. " 15 "
// gives 15.
std::optional<qint64> wholeNumber(const QVariant& value) {
    const QString text = trimmedText(value);
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

// "required" when empty, "number" when no whole number, "min" or "max"
// outside the bounds.
Validator boundedNumber(qint64 minimum, qint64 maximum) {
    // The bounds are captured by value because the validator outlives this call. Empty is tested
    // first, since `wholeNumber` gives none for empty and unreadable text alike. Both bounds are
    // allowed values: with 1 and 1440, "0" gives "min" and "1440" passes.
    return [=](const AbstractControl& c) {
        if (trimmedText(c.value()).isEmpty()) return errorOf("required");
        const auto number = wholeNumber(c.value());
        if (!number) return errorOf("number");
        if (*number < minimum) return errorOf("min");
        if (*number > maximum) return errorOf("max");
        return QVariantMap();
    };
}

const QVariantMap kNumberMessages{{"min", "discoverdialog.number.error"},
                                  {"max", "discoverdialog.number.error"},
                                  {"number", "discoverdialog.number.error"}};
// Shared by the filter text controls and the row array. The "filter." keys are put together in
// `_filterRow` from the issue names, so a renamed issue needs its key changed here too.
const QVariantMap kFilterMessages{{"filter.empty", "vlm.common.fieldrequired"},
                                  {"filter.shared", "recorddialog.filter.shared.error"},
                                  {"filter.wildcardPosition", "recorddialog.filter.wildcard.error"},
                                  {"filter.hasNull", "recorddialog.filter.wildcard.error"},
                                  {"noinclude", "recorddialog.noinclude.error"}};

void setMessages(AbstractControl* control, const QVariantMap& messages) {
    for (auto it = messages.begin(); it != messages.end(); ++it)
        control->setValidationMessage(it.key(), it.value().toString());
}

// Work nobody awaits: a failure that still comes through ends it.
void runUnawaited(QCoro::Task<> task) {
    // The task is passed as a parameter so that it lives in the coroutine's frame. As a capture it
    // would be destroyed together with the temporary lambda while the work is still suspended.
    [](QCoro::Task<> work) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
        }
    }(std::move(task));
}

}  // namespace

DiscoverViewmodel::DiscoverViewmodel(QObject* parent) : DiscoverViewmodel(Options(), parent) {}

DiscoverViewmodel::DiscoverViewmodel(Options options, QObject* parent)
    : VlmChangeNotifier(parent), _options(std::move(options)) {
    // Services given in the options win; the registry fills just the empty ones. One that stays
    // null is tolerated: there is then no broker text, a buffer count of 0 or an empty recording
    // list.
    if (_options.useRegistry) {
        auto& registry = ServiceRegistry::instance();
        if (!_options.projects) _options.projects = registry.find<ProjectManager>();
        if (!_options.library) _options.library = registry.find<RecordingLibrary>();
        if (!_options.discovery) _options.discovery = registry.find<DiscoveryService>();
    }
    _build();
    _updateStopControls();
    _subscribe();
    _loadRecordings();
}

DiscoverViewmodel::~DiscoverViewmodel() { _unsubscribe(); }

// An unknown source name falls back to live, and an empty id means no preselection.
void DiscoverViewmodel::open(const QString& source, const QString& recordingId) {
    _options.source = kDiscoverySourceNames.fromName(source).value_or(DiscoverySource::live);
    _options.recordingId = recordingId.isEmpty() ? std::nullopt : std::optional<QString>(recordingId);
    _unsubscribe();
    // Makes a pending listing obsolete: one that started at 0 now finds 1 and stops before it
    // touches the refilled form.
    ++*_generation;
    _recordings.clear();
    _recordingsLoaded = false;
    // Otherwise `requestValue` would still hand out the request of the previous opening.
    _lastRequest.reset();
    // The screen holds this form: its controls take the values anew.
    _build();
    _updateStopControls();
    _subscribe();
    _loadRecordings();
    notifyListeners();
}

void DiscoverViewmodel::_build() {
    // Defaults first, so that the form has values even when no project is open.
    _saved = DiscoverySettings();
    bool discovered = false;
    if (_options.projects && _options.projects->currentProject()) {
        const auto& documentation = _options.projects->currentProject()->documentation;
        _saved = documentation.discoverySettings.copy();
        discovered = documentation.lastDiscoveryAt.has_value();
    }
    // The form and its filter array are exposed as constant properties, so their pointers must not
    // change. A later pass therefore sets values on the existing controls.
    const bool fresh = _form == nullptr;
    if (fresh) {
        _form = new FormGroup(this);
        _filters = new FormArray();
        // One including row is enough. An array with excluding rows alone, or with none, gives
        // "noinclude". The casts rely on the rows coming from `_filterRow`.
        _filters->addValidator([](const AbstractControl& c) {
            const auto* rows = static_cast<const FormArray*>(&c);
            for (int i = 0; i < rows->length(); ++i) {
                const auto* row = static_cast<const FormGroup*>(rows->at(i));
                if (!row->control("exclude")->value().toBool()) return QVariantMap();
            }
            return errorOf("noinclude");
        });
        setMessages(_filters, kFilterMessages);
    }
    // On a refill the validators and messages passed in are ignored, as the control keeps those of
    // the first pass. A validator must therefore read changing state when it runs, not capture it
    // here.
    auto put = [&](const QString& name, const QVariant& value, std::vector<Validator> validators = {},
                   const QVariantMap& messages = {}) {
        if (!fresh) {
            // An earlier source may have left the control disabled; `_updateStopControls` sets the
            // right state again after the build.
            _form->control(name)->setEnabled(true);
            _form->control(name)->setValue(value);
            return;
        }
        auto* c = new FormControl(value, std::move(validators));
        setMessages(c, messages);
        _form->addControl(name, c);
    };
    // Has to come before "recording", whose validator looks up this control through `source()`.
    put("source", kDiscoverySourceNames.name(_options.source));
    put("recording", QVariant(), {[this](const AbstractControl& c) {
            return source() == DiscoverySource::recording && trimmedText(c.value()).isEmpty() ? errorOf("required")
                                                                                              : QVariantMap();
        }});
    // Rows are made anew even on a refill, because the number of saved filters can differ from the
    // rows shown.
    _filters->clear();
    // Saved filters count only once a discovery has run in this project. Otherwise the form starts
    // with one empty including row, which keeps it invalid until a filter is typed.
    if (discovered && !_saved.filters.empty()) {
        for (const auto& f : _saved.filters) _filters->append(_filterRow(f.filter, f.exclude));
    } else {
        _filters->append(_filterRow(QString(), false));
    }
    if (fresh) _form->addControl("filters", _filters);
    put("stop", kDiscoveryStopNames.name(_saved.stop));
    // Seconds are shown as minutes rounded up: 90 s gives (90 + 59) / 60 = 2. A saved 0 stays 0
    // and fails the lower bound.
    put("duration", QString::number(minutesOf(_saved.durationSeconds)), {boundedNumber(1, kMaxMinutes)},
        kNumberMessages);
    put("maxMessages", QString::number(_saved.maxMessages), {boundedNumber(1, kMaxMessages)}, kNumberMessages);
    put("detectTemplates", _saved.detectTemplates);
    put("inferSchemas", _saved.inferSchemas);
    put("keepExamples", _saved.keepExamples);
    put("ignoreSys", _saved.ignoreSys);
    // Validated once all controls are filled, then reset to untouched and pristine so that the
    // refill does not count as user input.
    _form->updateValueAndValidity();
    _form->markAsUntouched();
    _form->markAsPristine();
}

// The returned row has no parent yet; the caller has to append it to the filter array.
FormGroup* DiscoverViewmodel::_filterRow(const QString& filter, bool exclude) {
    auto* row = new FormGroup();
    auto* text = new FormControl(filter, {[](const AbstractControl& c) {
                                     const QVariant v = c.value();
                                     if (!v.isValid() || v.isNull() || v.toString().isEmpty())
                                         return errorOf("required");
                                     // The filter is checked as `save` will store it, without
                                     // surrounding blanks. An issue named "shared" becomes the
                                     // error "filter.shared", the key under which its message is
                                     // registered.
                                     if (const auto issue = MqttTopicFilters::validateFilter(v.toString().trimmed())) {
                                         return errorOf(QStringLiteral("filter.") + kFilterIssueNames.name(*issue));
                                     }
                                     return QVariantMap();
                                 }});
    setMessages(text, kFilterMessages);
    row->addControl("filter", text);
    row->addControl("exclude", new FormControl(exclude));
    return row;
}

void DiscoverViewmodel::_subscribe() {
    _subscriptions[0] = connect(_form->control("source"), &AbstractControl::valueChanged, this, [this] {
        // The recording is required just for one source, so its validity can change although its
        // own value did not.
        _form->control("recording")->updateValueAndValidity();
        _updateStopControls();
        notifyListeners();
    });
    _subscriptions[1] =
        connect(_form->control("stop"), &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
}

void DiscoverViewmodel::_unsubscribe() {
    // Disconnecting a connection that is already cut does nothing, so `dispose` followed by the
    // destructor is fine.
    for (auto& c : _subscriptions) disconnect(c);
}

void DiscoverViewmodel::_updateStopControls() {
    const bool live = isLive();
    // The texts are left in place while disabled; `stop` and `save` read them through `rawValue`.
    for (const char* name : {"stop", "duration", "maxMessages"})
        _form->control(QString::fromLatin1(name))->setEnabled(live);
}

void DiscoverViewmodel::_loadRecordings() {
    RecordingLibrary* library = _options.library;
    QPointer<DiscoverViewmodel> self(this);
    std::weak_ptr<int> generation = _generation;
    const int mine = *_generation;
    // The listing starts on the next turn of the event loop: the form is
    // shown first, and a dialog closed before then asks nothing.
    QTimer::singleShot(0, this, [=] {
        // The timer is bound to this object and does not fire after its destruction, so the
        // members can be read here directly.
        if (*_generation != mine) return;
        // Everything the coroutine needs is passed as a parameter, because the lambda and its
        // captures may be gone once `list` suspends. It must not use `this` for the same reason.
        runUnawaited([](QPointer<DiscoverViewmodel> self, RecordingLibrary* library, std::weak_ptr<int> generation,
                        int mine) -> QCoro::Task<> {
            QList<RecordingInfo> listed;
            // Without a library, or when the listing fails, the list stays empty but still counts
            // as loaded, so the screen does not wait forever.
            if (library) {
                try {
                    listed = co_await library->list();
                } catch (...) {
                    listed.clear();
                }
            }
            const auto alive = generation.lock();
            // The object may have been deleted during the wait, or the form reopened or disposed
            // of; in each case the result is dropped.
            if (!self || !alive || *alive != mine) co_return;
            std::vector<RecordingInfo> list(listed.begin(), listed.end());
            // Newest first; recordings with the same start time keep the order in which they were
            // listed.
            std::stable_sort(list.begin(), list.end(), [](const RecordingInfo& a, const RecordingInfo& b) {
                return a.header.startedAt.isAfter(b.header.startedAt);
            });
            self->_recordings = std::move(list);
            self->_recordingsLoaded = true;
            const auto& wanted = self->_options.recordingId;
            // An id that is no longer among the recordings is not selected, which leaves the
            // choice to the user.
            if (wanted && std::any_of(self->_recordings.begin(), self->_recordings.end(),
                                      [&](const RecordingInfo& r) { return r.header.id == *wanted; })) {
                self->_form->control("recording")->setValue(*wanted);
            }
            self->_form->control("recording")->updateValueAndValidity();
            self->notifyListeners();
        }(self, library, generation, mine));
    });
}

AbstractControl* DiscoverViewmodel::control(const QString& name) const { return _form->control(name); }

AbstractControl* DiscoverViewmodel::rowControl(int row, const QString& name) const {
    if (row < 0 || row >= _filters->length()) return nullptr;
    return static_cast<FormGroup*>(_filters->at(row))->control(name);
}

// Once the form exists, its control decides; the option is just the starting value.
DiscoverySource DiscoverViewmodel::source() const {
    if (!_form) return _options.source;
    return kDiscoverySourceNames.fromName(_form->control("source")->value().toString()).value_or(DiscoverySource::live);
}

void DiscoverViewmodel::setSourceName(const QString& name) {
    // Unknown names are ignored. The change handler of the control does the notifying, so there is
    // no call for it here.
    if (const auto s = kDiscoverySourceNames.fromName(name))
        _form->control("source")->setValue(kDiscoverySourceNames.name(*s));
}

DiscoveryStop DiscoverViewmodel::stop() const {
    return kDiscoveryStopNames.fromName(_form->control("stop")->rawValue().toString()).value_or(_saved.stop);
}

QString DiscoverViewmodel::broker() const {
    if (!_options.projects || !_options.projects->currentProject()) return QString();
    const MqttSettings& s = _options.projects->currentProject()->mqttSettings;
    // Gives text such as "localhost:1883 · MQTT 5"; a protocol version other than v5 is shown as
    // 3.1.1.
    return s.hostname + QLatin1Char(':') + QString::number(s.port) + QStringLiteral(" · ") +
           (s.protocolVersion == MqttProtocolVersion::v5 ? QStringLiteral("MQTT 5") : QStringLiteral("MQTT 3.1.1"));
}

qint64 DiscoverViewmodel::bufferedMessages() const {
    return _options.discovery ? _options.discovery->bufferedMessages() : 0;
}

QString DiscoverViewmodel::bufferedMessagesText() const { return DocFormat::count(bufferedMessages()); }

QVariantList DiscoverViewmodel::recordingEntries() const {
    QVariantList out;
    for (const auto& r : _recordings) {
        // The start time is converted to local time before formatting. The entry's value is the
        // header id, which `save` uses to find the recording again.
        const QString when = r.header.startedAt.toLocal().toQDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        out.append(QVariantMap{{"value", r.header.id}, {"text", r.footer.name + QStringLiteral(" · ") + when}});
    }
    return out;
}

void DiscoverViewmodel::addFilter() {
    _filters->append(_filterRow(QString(), false));
    notifyListeners();
}

void DiscoverViewmodel::removeFilter(int index) {
    // The last row cannot be removed, so there is always one to type into. An index out of range
    // is ignored.
    if (index < 0 || index >= _filters->length() || _filters->length() < 2) return;
    _filters->removeAt(index);
    notifyListeners();
}

std::optional<DiscoverRequest> DiscoverViewmodel::save() {
    // Validates before reading, so the values below come from a form without errors. On failure
    // the controls are marked as touched, which lets their messages show.
    _form->updateValueAndValidity();
    if (_form->invalid()) {
        _form->markAllAsTouched();
        notifyListeners();
        return std::nullopt;
    }
    DiscoverySettings settings;
    for (int i = 0; i < _filters->length(); ++i) {
        const auto* row = static_cast<const FormGroup*>(_filters->at(i));
        RecorderFilter filter;
        filter.filter = trimmedText(row->control("filter")->value());
        filter.exclude = row->control("exclude")->value().toBool();
        // The form offers neither QoS nor color, so each filter gets the highest MQTT level and no
        // color.
        filter.qos = MqttQos::exactlyOnce;
        filter.color.reset();
        settings.filters.push_back(filter);
    }
    settings.stop = stop();
    // The stop controls count only for a live source; one that was emptied
    // (or left out of bounds) and then disabled gives the saved value.
    auto bounded = [this](const char* name, qint64 maximum) -> std::optional<qint64> {
        const auto n = wholeNumber(_form->control(QString::fromLatin1(name))->rawValue());
        if (!n || *n < 1 || *n > maximum) return std::nullopt;
        return n;
    };
    const auto minutes = bounded("duration", kMaxMinutes);
    // "15" gives 15 * 60 = 900 s. Text that is empty or outside 1 to 1440 falls back to the saved
    // seconds, which are not rounded to minutes.
    settings.durationSeconds = minutes ? *minutes * 60 : _saved.durationSeconds;
    settings.maxMessages = bounded("maxMessages", kMaxMessages).value_or(_saved.maxMessages);
    settings.detectTemplates = _form->control("detectTemplates")->rawValue().toBool();
    settings.inferSchemas = _form->control("inferSchemas")->rawValue().toBool();
    settings.keepExamples = _form->control("keepExamples")->rawValue().toBool();
    settings.ignoreSys = _form->control("ignoreSys")->rawValue().toBool();

    DiscoverRequest request;
    request.settings = std::move(settings);
    request.source = source();
    if (request.source == DiscoverySource::recording) {
        const QString id = trimmedText(_form->control("recording")->value());
        // The request carries the whole recording info, not just its id. Validation has made sure
        // that an id is set; the search goes through the list loaded for this opening.
        for (const auto& r : _recordings) {
            if (r.header.id == id) {
                request.recording = r;
                break;
            }
        }
    }
    return request;
}

bool DiscoverViewmodel::submit() {
    // Assigned even on failure, so an invalid form also clears the request of an earlier submit.
    _lastRequest = save();
    return _lastRequest.has_value();
}

void DiscoverViewmodel::dispose() {
    _unsubscribe();
    // Raised before the base class is disposed of, so that a listing still under way cannot notify
    // a disposed object.
    ++*_generation;
    VlmChangeNotifier::dispose();
}
