/*
 * Joins the recorder, playback, library, project, connection and analysis services to the screens:
 * service events come in through the slots wired in _subscribe, change the selection or the list,
 * and leave as change notifications or notices. The list, the selection (a stored id or the live
 * flag) and the playback options are the shared state, and the options belong to the selected
 * stored recording. Work that takes time is a coroutine, so the object may be disposed or
 * destroyed while it waits; such code copies _alive first and tests it before it touches members
 * again. _detach starts the work that no caller awaits. Recorder state and statistics pass through
 * a rate gate, while the other events notify at once.
 */
#include "app/recorder/widgets/recorder_viewmodel.h"

#include "app/common/utils/diagnostics.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/engine/playback_rate_exception.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/engine/recording_player.h"
#include "app/model/recording/recorder_rules.h"
#include "app/recorder/engine/recorder_settings_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/playback_options_viewmodel.h"
#include "app/recorder/widgets/recording_edits.h"
#include "app/recorder/widgets/recording_library_actions.h"
#include "app/recorder/widgets/playback_topic_choice.h"
#include "app/recorder/widgets/record_setup.h"
#include "app/recorder/widgets/recorder_format.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_service_exception.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <cmath>
#include <exception>
#include <vector>

namespace {

// A recorder that is stopping no longer counts as active, so the live recording is not offered
// again while its file is being finished.
bool isActive(RecorderState state) { return state != RecorderState::idle && state != RecorderState::stopping; }

// An exception_ptr does not show what it holds, so the error is thrown again inside the callback,
// where vlmErrorTextOf can read it. The pointer must not be null: rethrowing a null one is
// undefined.
QString failureText(const std::exception_ptr& error) {
    return vlmErrorTextOf([&] { std::rethrow_exception(error); });
}

}  // namespace

// The members are references, so the six services must exist before this call and outlive the view
// model. The initializers follow the member order of the struct.
RecorderServices RecorderServices::fromRegistry() {
    auto& registry = ServiceRegistry::instance();
    return RecorderServices{registry.get<RecorderService>(),  registry.get<PlaybackService>(),
                            registry.get<RecordingLibrary>(), registry.get<ProjectManager>(),
                            registry.get<MqttAdapter>(),      registry.get<RecordingAnalysisService>()};
}

RecorderViewmodel::RecorderViewmodel(QObject* parent) : RecorderViewmodel(RecorderServices::fromRegistry(), parent) {}

// The order matters. The subscriptions come before the first listing, so a library change during
// that listing starts another one. The live flag comes before it too: a QCoro task runs at once up
// to its first suspension, and with the flag unset _keepSelectionVisible would pick the first
// stored recording although a recording is already running.
RecorderViewmodel::RecorderViewmodel(RecorderServices services, QObject* parent)
    : VlmChangeNotifier(parent), _services(services) {
    _edits = new RecordingEdits(*this, _services.library, this);
    _libraryActions = new RecordingLibraryActions(*this, _services.recorder, _services.playback, _services.library,
                                                  _services.projects, this);
    _subscribe();
    _liveSelected = isActive(_services.recorder.state());
    _detach(loadRecordings());
}

// Sends no notification and leaves the options as they are. The next run of _keepSelectionVisible
// finds nothing selected and takes the first visible recording, if there is one.
void RecorderViewmodel::clearSelection() {
    _selectedId.reset();
    _liveSelected = false;
}

// Unfinished coroutines hold their own copy of the _alive pointer, so writing false here reaches
// them after the members are gone. Disconnecting again after dispose() does nothing.
RecorderViewmodel::~RecorderViewmodel() {
    *_alive = false;
    for (auto& subscription : _subscriptions) disconnect(subscription);
}

void RecorderViewmodel::_subscribe() {
    auto& s = _services;
    // Counts the slots of the fixed array. Another connection needs a larger array size in the
    // header as well; the assertion at the end checks in debug builds that both agree.
    std::size_t i = 0;
    _subscriptions[i++] = connect(&s.library, &RecordingLibrary::changedEvent, this, &RecorderViewmodel::_onLibraryChanged);
    _subscriptions[i++] =
        connect(&s.recorder, &RecorderService::changedEvent, this, &RecorderViewmodel::_onRecorderStateChanged);
    _subscriptions[i++] = connect(&s.recorder, &RecorderService::statsEvent, this, &RecorderViewmodel::_onRecorderStats);
    _subscriptions[i++] =
        connect(&s.recorder, &RecorderService::finishedEvent, this, &RecorderViewmodel::_onRecordingFinished);
    _subscriptions[i++] = connect(&s.recorder, &RecorderService::flightSavedEvent, this, &RecorderViewmodel::_onFlightSaved);
    _subscriptions[i++] = connect(&s.recorder, &RecorderService::errorEvent, this, &RecorderViewmodel::_onRecorderError);
    _subscriptions[i++] = connect(&s.playback, &PlaybackService::changedEvent, this, &RecorderViewmodel::_onChanged);
    _subscriptions[i++] = connect(&s.playback, &PlaybackService::stoppedByDisconnectEvent, this,
                                  &RecorderViewmodel::_onPlaybackStoppedByDisconnect);
    _subscriptions[i++] =
        connect(&s.playback, &PlaybackService::finishedEvent, this, &RecorderViewmodel::_onPlaybackFinished);
    _subscriptions[i++] = connect(&s.connection, &MqttAdapter::connectedEvent, this, &RecorderViewmodel::_onChanged);
    _subscriptions[i++] = connect(&s.connection, &MqttAdapter::disconnectedEvent, this, &RecorderViewmodel::_onChanged);
    _subscriptions[i++] =
        connect(&s.projects, &ProjectManager::projectOpenedEvent, this, &RecorderViewmodel::_onProjectChanged);
    _subscriptions[i++] =
        connect(&s.projects, &ProjectManager::projectClosedEvent, this, &RecorderViewmodel::_onProjectChanged);
    _subscriptions[i++] = connect(&s.analysis, &RecordingAnalysisService::changedEvent, this, &RecorderViewmodel::_onChanged);
    Q_ASSERT(i == _subscriptions.size());
}

// May be called more than once. The connections and the waiting notice go first, then the base
// class marks the object as disposed. _alive stays true because the object still exists, which is
// why resumed work has to test disposed() as well.
void RecorderViewmodel::dispose() {
    if (disposed()) return;
    for (auto& subscription : _subscriptions) disconnect(subscription);
    _recorderNotices.cancel();
    VlmChangeNotifier::dispose();
}

// The lambda captures nothing on purpose: it is a temporary that is destroyed while its coroutine
// may still be suspended, so captures would dangle. Parameters are kept in the coroutine frame
// instead.
void RecorderViewmodel::_detach(QCoro::Task<> task) {
    [](QCoro::Task<> work, std::shared_ptr<bool> alive, RecorderViewmodel* self) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            // The diagnostic needs no member, so it is written even when the view model is already
            // gone.
            const QString text = failureText(std::current_exception());
            writeDiagnostic(QStringLiteral("Recorder: %1").arg(text));
            // *alive has to be tested first; self may point to a destroyed object, and then even
            // disposed() must not be called.
            if (*alive && !self->disposed()) self->notices.warning(QStringLiteral("recorder.error"), {text});
        }
    }(std::move(task), _alive, this);
}

// ---- list and selection ----

QCoro::Task<> RecorderViewmodel::loadRecordings() {
    // The copy lives in the coroutine frame. After the co_await, reading the member _alive would
    // itself touch an object that may be gone.
    auto alive = _alive;
    QList<RecordingInfo> listed = co_await _services.library.list();
    if (!*alive || disposed()) co_return;
    _recordings = std::move(listed);
    co_await _keepSelectionVisible();
}

void RecorderViewmodel::_onLibraryChanged() { _detach(loadRecordings()); }

// No value means that no project is open, which differs from an open project with an empty name.
std::optional<QString> RecorderViewmodel::projectName() const {
    const auto& project = _services.projects.currentProject();
    if (!project) return std::nullopt;
    return project->name;
}

// Without an open project there is nothing to filter by, so the whole list is shown whatever
// _showAllProjects says.
bool RecorderViewmodel::isFiltered() const { return _services.projects.currentProject() && !_showAllProjects; }

QList<RecordingInfo> RecorderViewmodel::visibleRecordings() const {
    if (!isFiltered()) return _recordings;
    const auto project = projectName();
    QList<RecordingInfo> out;
    for (const auto& info : _recordings) {
        if (info.belongsTo(project)) out.append(info);
    }
    return out;
}

// Turning the filter back on can hide the selected recording of another project, so the selection
// is checked again; that check also sends the notification.
QCoro::Task<> RecorderViewmodel::toggleAllProjects() {
    _showAllProjects = !_showAllProjects;
    co_await _keepSelectionVisible();
}

// Looks in the full list, not just the visible part, and returns a copy that stays valid when the
// list is replaced during a co_await. An id that is not listed yet gives no value, just like no
// selection.
std::optional<RecordingInfo> RecorderViewmodel::selected() const {
    if (!_selectedId) return std::nullopt;
    for (const auto& info : _recordings) {
        if (info.header.id == *_selectedId) return info;
    }
    return std::nullopt;
}

// Brings the selection in line with the filter and notifies. With A and B visible and C selected,
// C is dropped and A is selected. With the live recording selected, no stored one is picked.
QCoro::Task<> RecorderViewmodel::_keepSelectionVisible() {
    const QList<RecordingInfo> visible = visibleRecordings();
    if (_selectedId) {
        const bool shown = std::any_of(visible.begin(), visible.end(),
                                       [&](const RecordingInfo& info) { return info.header.id == *_selectedId; });
        if (!shown) _selectedId.reset();
    }
    if (!_selectedId && !_liveSelected && !visible.isEmpty()) {
        // select() notifies once the options are loaded, so this path returns before the
        // notification below.
        co_await select(visible.first());
        co_return;
    }
    notifyListeners();
}

// Takes the recording by value, since a reference could dangle while the coroutine waits. The id
// is set before the wait, so it tells a resumed call whether it is still the latest: select A,
// then B while A's options load, and A resumes, finds B's id and leaves _options alone. A
// recording without stored options gets the defaults.
QCoro::Task<> RecorderViewmodel::select(RecordingInfo recording) {
    auto alive = _alive;
    const QString id = recording.header.id;
    _selectedId = id;
    _liveSelected = false;
    std::optional<PlaybackOptions> stored = co_await RecorderSettingsStore::playbackOptions(id);
    if (!*alive) co_return;
    // A later selection overtook this one: its options are not these.
    if (_selectedId == id) _options = stored ? std::move(*stored) : PlaybackOptions();
    if (disposed()) co_return;
    notifyListeners();
    // Starts the analysis without waiting for it; the analysis service's changedEvent refreshes
    // the screens later. The coroutine gets the service and the recording but not this object, so
    // it does not depend on the view model's lifetime.
    [](RecordingAnalysisService& analysis, RecordingInfo info) -> QCoro::Task<> {
        co_await analysis.analysisOf(std::move(info));
    }(_services.analysis, std::move(recording));
}

// The live flag and a stored id exclude each other, so setting one clears the other.
void RecorderViewmodel::selectLive() {
    _liveSelected = true;
    _selectedId.reset();
    notifyListeners();
}

// ---- the live recording ----

bool RecorderViewmodel::isRecording() const { return isActive(_services.recorder.state()); }

// Empty when the recorder has no configuration.
QString RecorderViewmodel::liveName() const {
    const auto& config = _services.recorder.config();
    return config ? config->name : QString();
}

qint64 RecorderViewmodel::liveMessages() const { return _services.recorder.storedMessages(); }
qint64 RecorderViewmodel::liveBytes() const { return _services.recorder.storedBytes(); }
QList<RecorderFilter> RecorderViewmodel::liveFilters() const { return _services.recorder.filters(); }
std::optional<RecordingSummary> RecorderViewmodel::liveSummary() const { return _services.recorder.liveSummary(); }
qint64 RecorderViewmodel::liveExcluded() const { return _services.recorder.excluded(); }
std::chrono::microseconds RecorderViewmodel::liveElapsed() const { return _services.recorder.elapsed(); }
std::optional<TopicColor> RecorderViewmodel::liveColorOf(const QString& topic) const {
    return _services.recorder.colorOf(topic);
}
bool RecorderViewmodel::isSaveScheduled() const { return _services.recorder.flightSavePending(); }
bool RecorderViewmodel::canSaveFlight() const { return _services.recorder.canSaveFlight(); }

// ---- recording control ----

bool RecorderViewmodel::canRecord() const {
    // Asks for idle rather than for !isRecording(): while the recorder is stopping, both
    // isRecording() and canRecord() are false.
    return _services.projects.currentProject() && _services.recorder.state() == RecorderState::idle;
}

QCoro::Task<RecorderConfig> RecorderViewmodel::initialConfig() {
    std::optional<RecorderConfig> last = co_await RecorderSettingsStore::lastRecorderConfig();
    co_return co_await RecordSetup::initialConfig(_services.library, std::move(last));
}

// The project's subscriptions are copied before the wait, because the project may be closed or
// replaced while the settings are read.
QCoro::Task<QStringList> RecorderViewmodel::filterSuggestions() {
    std::vector<TopicSubscription> subscriptions;
    if (const auto& project = _services.projects.currentProject()) subscriptions = project->topicSubscriptions;
    const std::optional<RecorderConfig> last = co_await RecorderSettingsStore::lastRecorderConfig();
    co_return RecordSetup::filterSuggestions(subscriptions, last);
}

// The configuration is saved first, so it is kept as the last one even when the start fails; if
// saving fails, the recorder is not started.
QCoro::Task<> RecorderViewmodel::startRecording(RecorderConfig config) {
    auto alive = _alive;
    std::exception_ptr failure;
    try {
        co_await RecorderSettingsStore::saveLastRecorderConfig(config);
        co_await _services.recorder.start(config);
    } catch (...) {
        // Carried out of the handler so that one _alive test covers both outcomes. A failed start
        // leaves the selection as it was.
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    if (failure) {
        notices.error(QStringLiteral("recorder.cannotstart.error"), {failureText(failure)});
        co_return;
    }
    // Reads the real state instead of assuming true, because the recording may already have ended
    // when start() returns.
    _liveSelected = isRecording();
    _selectedId.reset();
    notifyListeners();
}

// Changes no selection here; _onRecordingFinished does that, so a stop by the user and a stop for
// another reason take the same path.
QCoro::Task<std::optional<RecordingInfo>> RecorderViewmodel::stopRecording() {
    co_return co_await _services.recorder.stop();
}

// The label carries the next number: with two bookmarks present, the new one is numbered 3.
void RecorderViewmodel::addBookmark() {
    auto& recorder = _services.recorder;
    recorder.addBookmark(VlmTranslator::instance().tr(QStringLiteral("recorder.bookmark.label"),
                                                      QStringList{QString::number(recorder.bookmarks().size() + 1)}));
}

void RecorderViewmodel::saveFlightRecording() { _services.recorder.requestFlightSave(); }

// ---- the recorder's events ----

void RecorderViewmodel::_onRecorderStateChanged() {
    // A running recording becomes the selection unless a stored one is selected, which is kept.
    // This happens at once; only the notification waits for the gate.
    if (isRecording() && !_selectedId) _liveSelected = true;
    if (!disposed()) _recorderNotices.request();
}

void RecorderViewmodel::_onRecorderStats() {
    if (!disposed()) _recorderNotices.request();
}

void RecorderViewmodel::_onChanged() {
    if (!disposed()) notifyListeners();
}

// Without info no recording came out of the run: the live selection ends and, except after a write
// error, a message says why. With info, a user who was watching the live recording is moved to the
// stored one, while another selection stays.
void RecorderViewmodel::_onRecordingFinished(const RecordingFinishedEventArgs& args) {
    auto& recorder = _services.recorder;
    if (!args.info) {
        _liveSelected = false;
        if (args.reason != RecordingStopReason::writeError) {
            const bool flight = recorder.config() && recorder.config()->mode == RecorderMode::flightRecorder;
            // A flight recorder gets the message with the number of saves even when that number is
            // 0; other modes get it only after at least one save.
            if (recorder.saves() > 0 || flight) {
                RecorderNotices::showText(notices.onInfo, VlmTranslator::instance().plural(
                                                              QStringLiteral("recorder.flightstopped.info"), double(recorder.saves()),
                                                              QStringList{QString::number(recorder.saves())}));
            } else {
                notices.info(QStringLiteral("recorder.nothingrecorded.info"));
            }
        }
        if (!disposed()) notifyListeners();
        return;
    }
    const RecordingInfo& info = *args.info;
    if (_liveSelected) {
        _liveSelected = false;
        // The id is set before the new listing arrives, so a reload running meanwhile looks for
        // this recording instead of choosing the first one. Until it is listed, selected() gives
        // no value.
        _selectedId = info.header.id;
        _detach(_relistAndSelect(info));
    }
    // Skips building the text when nobody listens for it.
    if (notices.onInfo) {
        const auto& tr = VlmTranslator::instance();
        // A stop by the user needs no explanation. The reason is then empty, and trimmed() below
        // removes the space left after the saved text.
        const QString reason = args.reason == RecordingStopReason::user
                                   ? QString()
                                   : tr.tr(QStringLiteral("recorder.stopreason.") +
                                           kRecordingStopReasonNames.name(args.reason));
        const QString saved = tr.plural(QStringLiteral("recorder.saved.info"), double(info.footer.summary.messages),
                                        QStringList{info.footer.name, RecorderFormat::count(info.footer.summary.messages)});
        RecorderNotices::showText(notices.onInfo, (saved + QLatin1Char(' ') + reason).trimmed());
    }
}

// The list is replaced before the selection, because selected() finds only listed recordings.
QCoro::Task<> RecorderViewmodel::_relistAndSelect(RecordingInfo info) {
    auto alive = _alive;
    QList<RecordingInfo> listed = co_await _services.library.list();
    if (!*alive || disposed()) co_return;
    _recordings = std::move(listed);
    _detach(select(std::move(info)));
}

// Only reports the save; the selection does not move to the saved recording.
void RecorderViewmodel::_onFlightSaved(const RecordingFinishedEventArgs& args) {
    if (!args.info) return;
    RecorderNotices::showText(notices.onInfo,
                              VlmTranslator::instance().plural(
                                  QStringLiteral("recorder.flightsaved.info"), double(args.info->footer.summary.messages),
                                  QStringList{args.info->footer.name, RecorderFormat::count(args.info->footer.summary.messages)}));
}

void RecorderViewmodel::_onRecorderError(const RecorderErrorEventArgs& args) {
    notices.warning(QStringLiteral("recorder.error"), {args.message});
}

void RecorderViewmodel::_onPlaybackStoppedByDisconnect() {
    notices.warning(QStringLiteral("recorder.playbackdisconnected.error"));
}

void RecorderViewmodel::_onPlaybackFinished() { notices.info(QStringLiteral("recorder.playbackfinished.info")); }

// A project change alters the filter but not the stored list, so the selection is checked against
// the recordings already loaded.
void RecorderViewmodel::_onProjectChanged() {
    if (!disposed()) _detach(_keepSelectionVisible());
}

// ---- playback ----

bool RecorderViewmodel::isConnected() const { return _services.connection.isConnected(); }

// Tells whether the playback service holds the selected recording, not whether it is running;
// playbackState() tells that. True also means that selected() has a value, which applyOptions and
// setRange rely on when they dereference it.
bool RecorderViewmodel::isSelectedPlaying() const {
    const auto& current = _services.playback.currentRecording();
    return _selectedId && selected() && current && current->header.id == *_selectedId;
}

// When another recording is playing, the selected one counts as stopped.
PlaybackState RecorderViewmodel::playbackState() const {
    return isSelectedPlaying() ? _services.playback.state() : PlaybackState::stopped;
}

RecordingPlayer* RecorderViewmodel::player() const {
    return isSelectedPlaying() ? _services.playback.player() : nullptr;
}

// No value differs from 0, which is a valid position at the start.
std::optional<qint64> RecorderViewmodel::playheadMicros() const {
    if (RecordingPlayer* p = player()) return p->positionMicros();
    return std::nullopt;
}

// Every state but playing allows it. Since the playback of another recording counts as stopped
// here, it does not block the selected one.
bool RecorderViewmodel::canPlay() const {
    return selected() && isConnected() && selectedTopicCount() > 0 && playbackState() != PlaybackState::playing;
}

qint64 RecorderViewmodel::shownRate(double rate) { return qint64(std::llround(rate)); }

// Only a refused rate becomes a notice here; other failures go on to whoever awaits the task. The
// local copy of the recording stays valid if the list is reloaded during the wait.
QCoro::Task<> RecorderViewmodel::play() {
    const auto recording = selected();
    if (!recording) co_return;
    auto alive = _alive;
    std::optional<double> refused;
    try {
        co_await _services.playback.play(*recording, _options);
    } catch (const PlaybackRateException& e) {
        refused = e.rate;
    }
    if (refused && *alive) {
        notices.error(QStringLiteral("recorder.ratelimit.error"), {QString::number(shownRate(*refused))});
    }
}

void RecorderViewmodel::pause() { _services.playback.pause(); }

QCoro::Task<> RecorderViewmodel::stopPlayback() { co_await _services.playback.stop(); }

QCoro::Task<> RecorderViewmodel::step() {
    const auto recording = selected();
    if (!recording) co_return;
    co_await _services.playback.step(*recording, _options);
}

// Notifies before the write, so the screens show the new value without waiting for storage.
// Options are stored per recording id; without a stored selection the change stays in memory only.
QCoro::Task<> RecorderViewmodel::_saveOptions() {
    notifyListeners();
    if (!_selectedId) co_return;
    co_await RecorderSettingsStore::savePlaybackOptions(*_selectedId, _options);
}

// A running playback takes the new speed at once, before the options are saved.
QCoro::Task<> RecorderViewmodel::setSpeed(double speed) {
    _options.speed = speed;
    if (isSelectedPlaying()) _services.playback.setSpeed(speed);
    co_await _saveOptions();
}

QCoro::Task<> RecorderViewmodel::toggleLoop() {
    _options.loop = !_options.loop;
    if (isSelectedPlaying()) _services.playback.setLoop(_options.loop);
    co_await _saveOptions();
}

QCoro::Task<> RecorderViewmodel::applyOptions(PlaybackOptions options) {
    _options = std::move(options);
    auto alive = _alive;
    co_await _saveOptions();
    if (!*alive) co_return;
    // The selection is tested after the save, because it may have changed during the wait; the
    // recording and _options are both read again here.
    if (isSelectedPlaying()) co_await _services.playback.applyOptions(*selected(), _options);
}

// Replaces both ends together: setRange(2000000, nullopt) starts the range at two seconds and
// clears its end.
QCoro::Task<> RecorderViewmodel::setRange(std::optional<qint64> startMicros, std::optional<qint64> endMicros) {
    _options.rangeStartMicros = startMicros;
    _options.rangeEndMicros = endMicros;
    auto alive = _alive;
    co_await _saveOptions();
    if (!*alive) co_return;
    if (isSelectedPlaying()) co_await _services.playback.applyOptions(*selected(), _options);
}

// The dialog's result does not come back through this object but as JSON text through
// applyOptionsJson.
PlaybackOptionsViewmodel* RecorderViewmodel::playbackOptionsViewmodel() const {
    const auto recording = selected();
    if (!recording) return nullptr;
    return new PlaybackOptionsViewmodel(*recording, _options, true, _services.playback.availableRate());
}

// The text is parsed into a local value first, so malformed JSON or a wrong type gives an error
// notice and leaves the current options untouched. Empty text changes nothing.
void RecorderViewmodel::applyOptionsJson(const QString& json) {
    if (json.isEmpty()) return;
    PlaybackOptions options;
    try {
        options = PlaybackOptions::fromJson(ordered_json::parse(json.toStdString()));
    } catch (const std::exception& e) {
        notices.error(QStringLiteral("recorder.error"), {QString::fromUtf8(e.what())});
        return;
    }
    _detach(applyOptions(std::move(options)));
}

// Tests each played topic under its remapped name, as that is the name it is published with:
// plant/t remapped to test/t is matched against the live filters as test/t. One match is enough.
bool RecorderViewmodel::playbackWouldBeRecorded() const {
    if (!isRecording()) return false;
    const auto recording = selected();
    if (!recording) return false;
    const QList<RecorderFilter> live = _services.recorder.filters();
    // Both iterators must come from one container, so the filters are held in a local list before
    // they are converted to the vector that isRecorded takes.
    const std::vector<RecorderFilter> filters(live.begin(), live.end());
    for (const auto& topic : recording->footer.topics) {
        if (_options.plays(topic) && RecorderRules::isRecorded(_options.remap(topic), filters)) return true;
    }
    return false;
}

// Without a selection both values are 0.
std::pair<double, double> RecorderViewmodel::estimate() const {
    const auto recording = selected();
    if (!recording) return {0.0, 0.0};
    return RecordingPlayer::estimate(*recording, _options, _services.playback.availableRate());
}

// ---- topic selection ----

int RecorderViewmodel::selectedTopicCount() const {
    const auto recording = selected();
    return recording ? PlaybackTopicChoice::playedCount(_options, recording->footer.topics) : 0;
}

QCoro::Task<> RecorderViewmodel::toggleTopic(QString topic, bool on) {
    const auto recording = selected();
    if (!recording) co_return;
    // The recording's topics are passed along because the options alone may name none: an unset
    // list stands for all topics.
    _options.topics = PlaybackTopicChoice::toggled(_options, recording->footer.topics, topic, on);
    co_await _saveOptions();
}

QCoro::Task<> RecorderViewmodel::setAllTopics(bool on) {
    // Unset means all topics and an empty list means none, so the two must not be confused. The
    // explicit optional type gives both branches of the conditional a common type.
    _options.topics = on ? std::nullopt : std::optional<QStringList>(QStringList());
    co_await _saveOptions();
}

// ---- other ----

int RecorderViewmodel::bookmarkCount() const {
    const auto recording = selected();
    return recording ? int(recording->footer.bookmarks.size()) : 0;
}

// No value means that nothing is selected or that the analysis has no gap list for the topic; 0
// means that it has one and the list is empty.
std::optional<int> RecorderViewmodel::gapCountOf(const QString& topic) const {
    const auto recording = selected();
    if (!recording) return std::nullopt;
    const auto gaps = _services.analysis.gapsOf(*recording, topic);
    if (!gaps) return std::nullopt;
    return int(gaps->size());
}
