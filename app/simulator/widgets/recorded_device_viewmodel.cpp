/*
 * Holds the state for editing a simulated device that plays a recording: a form for the name, the
 * recording and the instance settings, with the playback options and topic choice kept beside it.
 * Construction fills the form and starts listing the library; until that ends, save gives nothing
 * and a changed recording leaves topics and playback alone. After that, choosing a recording
 * refreshes the topics, drops the old topic choice and may suggest a name. Form and playback are
 * joined into one device by `edited`, which both the issue check and save use.
 */
#include "app/simulator/widgets/recorded_device_viewmodel.h"

#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/playback_options_viewmodel.h"
#include "app/recorder/widgets/recorder_format.h"
#include "app/simulator/engine/simulation_rules.h"
#include "app/simulator/widgets/device_form_rules.h"
#include "app/simulator/widgets/generator_editor_model.h"
#include "vlm_kit/src/models/forms/form_control.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <exception>

namespace {

// The recording's own name; a footer without one gives its file name
// without the extension, so that a suggested name is never empty.
QString recordingBaseName(const RecordingInfo& info) {
    const QString name = info.footer.name.trimmed();
    // Only the last extension is cut: "line.1.rec" becomes "line.1".
    return name.isEmpty() ? QFileInfo(info.file).completeBaseName() : name;
}

}  // namespace

RecordedDeviceViewmodel::RecordedDeviceViewmodel(std::optional<SimulatedDevice> device, Simulation simulation,
                                                 RecordingLibrary& library, QObject* parent)
    : VlmChangeNotifier(parent), _device(std::move(device)), _simulation(std::move(simulation)), _library(library) {
    // Null for a new device and for one without a recorded source; the controls then start from
    // the defaults below. It points into the member, since the parameter has been moved from.
    const RecordedSource* source = _device && _device->recorded ? &*_device->recorded : nullptr;
    if (source) _playback = source->playback.copy();
    _form = new FormGroup(this);
    const auto add = [this](const QString& name, const QVariant& value, std::vector<Validator> rules) {
        auto* control = new FormControl(value, std::move(rules), _form);
        DeviceFormRules::numberMessages(control);
        _form->addControl(name, control);
    };
    add(QStringLiteral("name"), _device ? _device->name : QString(), {DeviceFormRules::deviceName(&_simulation, _exceptId())});
    DeviceFormRules::nameMessages(_form->control(QStringLiteral("name")));
    add(QStringLiteral("recording"), source ? source->recordingId : QString(), {DeviceFormRules::text(1'000'000)});
    add(QStringLiteral("instanceCount"), _device ? _device->instanceCount : 1,
        {DeviceFormRules::whole(SimulationRules::kMinInstances, SimulationRules::kMaxInstances)});
    add(QStringLiteral("firstInstance"), _device ? _device->firstInstance : 1, {DeviceFormRules::whole(0, SimulatedDevice::kMaxFirstInstance)});
    add(QStringLiteral("instanceStart"),
        kInstanceStartNames.name(source ? source->instanceStart : InstanceStart::staggered), {});
    _subscription = connect(_form, &AbstractControl::valueChanged, this, [this] { notifyListeners(); });
    _recordingSubscription = connect(_form->control(QStringLiteral("recording")), &AbstractControl::valueChanged, this,
                                     [this] { _onRecordingChanged(); });

    // The listing, not awaited: its end is dropped once the view model is
    // disposed or gone, and a failure ends the loading state with its text.
    [](QPointer<RecordedDeviceViewmodel> self, RecordingLibrary* library) -> QCoro::Task<> {
        // The view model and the library come in as parameters, not captures: parameters are kept
        // in the coroutine's frame, while captures would die with the temporary lambda at the
        // first suspension.
        QList<RecordingInfo> listed;
        QString error;
        try {
            listed = co_await library->list();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            // An empty text means success further down, so a failure without a message needs some
            // text of its own.
            if (error.isEmpty()) error = QStringLiteral("?");
        } catch (...) {
            error = QStringLiteral("?");
        }
        if (!self || self->_disposed) co_return;
        if (error.isEmpty()) self->_finishLoad(std::move(listed));
        else self->_failLoad(error);
    }(QPointer<RecordedDeviceViewmodel>(this), &_library);
}

// Runs with `_loading` still true, so the values set here pass `_onRecordingChanged` without
// effect. That is why the name and the topics are updated by explicit calls, and why the flag is
// cleared only at the end.
void RecordedDeviceViewmodel::_finishLoad(QList<RecordingInfo> recordings) {
    _recordings = std::move(recordings);
    Q_EMIT recordingsListed();
    AbstractControl* chosen = _form->control(QStringLiteral("recording"));
    // While loading, a change of the recording keeps the device's topics and options.
    if (_device && _device->recorded && !recording()) {
        const QString fileName = _device->recorded->fileName;
        for (const RecordingInfo& info : std::as_const(_recordings))
            if (info.file == fileName) {
                chosen->setValue(info.header.id);
                break;
            }
    }
    // Only an empty choice falls back to the first recording. A saved id that matched nothing
    // stays in the control, and `recording` returns null for it.
    if (chosen->value().toString().isEmpty() && !_recordings.isEmpty()) {
        chosen->setValue(_recordings.first().header.id);
        _suggestName();
    }
    _updateTopics();
    _loading = false;
    notifyListeners();
}

void RecordedDeviceViewmodel::_failLoad(const QString& error) {
    _loadError = error;
    _loading = false;
    notifyListeners();
}

void RecordedDeviceViewmodel::_onRecordingChanged() {
    if (_loading) return;
    _updateTopics();
    if (recording()) {
        // The old choice names topics of another recording. Unset means that every topic counts as
        // chosen; the other options, such as speed and remaps, are kept. An id that matches no
        // recording leaves the choice as it is.
        _playback.topics.reset();
        ++_playedRevision;
        _suggestName();
    }
    notifyListeners();
}

void RecordedDeviceViewmodel::_updateTopics() {
    QStringList next;
    if (const RecordingInfo* info = recording()) {
        // Sorted and free of duplicates, so the comparison below sees only real differences, not
        // another order in the footer.
        next = info->footer.topics;
        next.removeDuplicates();
        next.sort();
    }
    if (next != _topics) {
        _topics = next;
        Q_EMIT topicsChanged();
    }
}

void RecordedDeviceViewmodel::_suggestName() {
    const RecordingInfo* info = recording();
    AbstractControl* name = _form->control(QStringLiteral("name"));
    // A name that is already there is never replaced, not even one suggested earlier for another
    // recording.
    if (!info || !name->value().toString().trimmed().isEmpty()) return;
    name->setValue(uniqueName(recordingBaseName(*info)));
}

// Counts up from 2 until the name is free: with "Pump" and "Pump 2" taken, the base "Pump" gives
// "Pump 3".
QString RecordedDeviceViewmodel::uniqueName(const QString& base) const {
    QString candidate = base;
    for (qint64 n = 2; SimulationRules::isDuplicateDeviceName(candidate, _simulation, _exceptId()); ++n)
        candidate = base + QLatin1Char(' ') + QString::number(n);
    return candidate;
}

// Looks up the control's id in the listing. The pointer leads into `_recordings`, so it must not
// be kept beyond a call that replaces that list.
const RecordingInfo* RecordedDeviceViewmodel::recording() const {
    const QString id = _form->control(QStringLiteral("recording"))->value().toString();
    if (id.isEmpty()) return nullptr;
    for (const RecordingInfo& info : _recordings)
        if (info.header.id == id) return &info;
    return nullptr;
}

QVariantList RecordedDeviceViewmodel::recordingItems() const {
    QVariantList items;
    for (const RecordingInfo& info : _recordings)
        items << QVariantMap{{QStringLiteral("value"), info.header.id},
                             {QStringLiteral("text"), QStringList{recordingBaseName(info), RecorderFormat::date(info.header.startedAt),
                                                                  RecorderFormat::duration(info.footer.duration())}
                                                          .join(QStringLiteral(" · "))}};
    return items;
}

// False also when there are no topics at all, which makes `save` refuse.
bool RecordedDeviceViewmodel::hasPlayedTopics() const {
    return std::any_of(_topics.begin(), _topics.end(), [this](const QString& t) { return _playback.plays(t); });
}

// Works on the full set of chosen topics, where an unset choice stands for all of them. With
// topics a, b, c and nothing set, switching b off stores a, c; switching it on again makes the
// choice complete and therefore unset.
void RecordedDeviceViewmodel::setTopicPlayed(const QString& topic, bool played) {
    QSet<QString> set;
    for (const QString& t : _playback.topics ? *_playback.topics : _topics) set.insert(t);
    if (played) set.insert(topic);
    else set.remove(topic);
    QStringList kept;
    // Going through `_topics` keeps the sorted order and drops names that the current recording
    // does not have.
    for (const QString& t : std::as_const(_topics))
        if (set.contains(t)) kept << t;
    if (kept.size() == _topics.size()) _playback.topics.reset();
    else _playback.topics = kept;
    ++_playedRevision;
    notifyListeners();
}

void RecordedDeviceViewmodel::setPlayback(PlaybackOptions options) {
    // The topic choice is kept by this view model through `setTopicPlayed`, so whatever topics the
    // incoming options carry are discarded.
    options.topics = _playback.topics;
    _playback = std::move(options);
    ++_playedRevision;
    notifyListeners();
}

bool RecordedDeviceViewmodel::setPlaybackJson(const QString& json) {
    try {
        // Parsing and conversion finish before `setPlayback` starts, so a text that throws leaves
        // the current options untouched.
        setPlayback(PlaybackOptions::fromJson(ordered_json::parse(json.toStdString())));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

PlaybackOptionsViewmodel* RecordedDeviceViewmodel::playbackOptionsViewmodel() {
    const RecordingInfo* info = recording();
    if (!info) return nullptr;
    // Each call makes a new object with this view model as its parent. It is given a copy of the
    // options; edited ones come back through `setPlayback` or `setPlaybackJson`.
    return new PlaybackOptionsViewmodel(*info, _playback.copy(), false, kPlaybackBudget, this);
}

QString RecordedDeviceViewmodel::speedText() const { return RecorderFormat::speed(_playback.speed); }

QStringList RecordedDeviceViewmodel::remapTexts() const {
    QStringList texts;
    for (const TopicRemap& remap : _playback.remaps) texts << remap.from + QStringLiteral(" → ") + remap.to;
    return texts;
}

SimulatedDevice RecordedDeviceViewmodel::edited() const {
    // Starting from a copy keeps whatever the form does not show. The topics and the recorded
    // source are then cleared and the source built anew, so it stays empty when no listed
    // recording is chosen.
    SimulatedDevice device = _device ? _device->copy() : SimulatedDevice();
    if (!_device) device.name.clear();
    device.name = _form->control(QStringLiteral("name"))->value().toString().trimmed();
    device.kind = DeviceKind::recorded;
    // An empty or unreadable number counts as 1, so a device can be built while the user is still
    // typing; `save` checks the form's own rules first.
    device.instanceCount = GeneratorEditorModel::readWhole(_form->control(QStringLiteral("instanceCount"))->value()).value_or(1);
    device.firstInstance = GeneratorEditorModel::readWhole(_form->control(QStringLiteral("firstInstance"))->value()).value_or(1);
    device.topics.clear();
    device.recorded.reset();
    if (const RecordingInfo* info = recording()) {
        RecordedSource source;
        source.recordingId = info->header.id;
        source.fileName = info->file;
        source.recordingName = info->footer.name;
        source.instanceStart = kInstanceStartNames.fromName(_form->control(QStringLiteral("instanceStart"))->value().toString())
                                   .value_or(InstanceStart::staggered);
        source.playback = _playback.copy();
        device.recorded = std::move(source);
    }
    return device;
}

std::vector<SimulationIssue> RecordedDeviceViewmodel::issues() const {
    // Before the listing ends `recording` finds nothing, so the check would judge a device that
    // has lost its source.
    if (_loading) return {};
    return SimulationRules::validateRecorded(edited());
}

QVariantList RecordedDeviceViewmodel::issueRows() const { return DeviceFormRules::issueRows(issues()); }

std::optional<SimulatedDevice> RecordedDeviceViewmodel::save() {
    // Touched before the checks, so that a refused save also marks the fields the user never
    // visited.
    _form->markAllAsTouched();
    if (!_loading && _form->valid() && issues().empty() && hasPlayedTopics()) return edited();
    notifyListeners();
    return std::nullopt;
}

// The empty text stands for a refused save.
QString RecordedDeviceViewmodel::saveJson() {
    const std::optional<SimulatedDevice> device = save();
    return device ? QString::fromStdString(device->toJson().dump()) : QString();
}

void RecordedDeviceViewmodel::dispose() {
    // The listing may still be running; it reads this flag when it ends and then drops its result.
    _disposed = true;
    disconnect(_subscription);
    disconnect(_recordingSubscription);
    VlmChangeNotifier::dispose();
}
