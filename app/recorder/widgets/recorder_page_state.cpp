/*
 * Assembles the recorder page: one view model and the command, menu, list and overview objects
 * that read it, all children of this object. `build` must run before any of them exists; until
 * then the methods answer with empty values, false or -1. Notices travel from the view model's
 * callbacks to this object's signals, but only while the page is shown. Slow work runs in
 * coroutines that hold guarded pointers, since page or view model may go away during a wait.
 */
#include "app/recorder/widgets/recorder_page_state.h"

#include "app/recorder/widgets/recorder_command_state.h"
#include "app/recorder/widgets/recording_list_model.h"
#include "app/recorder/widgets/recording_menu.h"
#include "app/recorder/widgets/recording_overview_model.h"

#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/recorder_tasks.h"
#include "app/recorder/widgets/recording_library_actions.h"
#include "vlm_kit/src/controller/vlm_future.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QPointer>
#include <QVariantList>

RecorderPageState::RecorderPageState(QObject* parent) : QObject(parent) {
    const auto& registry = ServiceRegistry::instance();
    // All six services must be registered before fromRegistry is called; if one is absent, nothing
    // is built and the page stays empty.
    const bool registered = registry.isRegistered<RecorderService>() && registry.isRegistered<PlaybackService>() &&
                            registry.isRegistered<RecordingLibrary>() && registry.isRegistered<ProjectManager>() &&
                            registry.isRegistered<MqttAdapter>() && registry.isRegistered<RecordingAnalysisService>();
    if (registered) build(RecorderServices::fromRegistry());
}

RecorderPageState::RecorderPageState(RecorderServices services, QObject* parent) : QObject(parent) { build(services); }

// Child objects are deleted later, by the QObject base, so the view model still exists here. After
// an earlier `dispose` this call returns at once.
RecorderPageState::~RecorderPageState() { dispose(); }

void RecorderPageState::build(RecorderServices services) {
    _services.emplace(services);
    _viewmodel = new RecorderViewmodel(services, this);
    connect(_viewmodel, &VlmChangeNotifier::changed, this, &RecorderPageState::changed);
    QPointer<RecorderPageState> self(this);
    auto& notices = _viewmodel->notices;
    // A notice that arrives while the page is hidden is dropped, not kept for later. The guarded
    // pointer makes a callback do nothing once the page is gone.
    notices.onError = [self](const QString& text) {
        if (self && self->_shown) Q_EMIT self->errorShown(text);
    };
    notices.onWarning = [self](const QString& text) {
        if (self && self->_shown) Q_EMIT self->warningShown(text);
    };
    notices.onInfo = [self](const QString& text) {
        if (self && self->_shown) Q_EMIT self->infoShown(text);
    };
    // These four take the view model by reference, so it has to be created first.
    _commands = new RecorderCommandState(*_viewmodel, this);
    _menu = new RecordingMenu(*_viewmodel, this);
    _list = new RecordingListModel(*_viewmodel, this);
    _overview = new RecordingOverviewModel(*_viewmodel, this);
}

void RecorderPageState::setShown(bool shown) {
    if (_shown == shown) return;
    _shown = shown;
    Q_EMIT shownChanged();
}

void RecorderPageState::dispose() {
    if (!_viewmodel || _viewmodel->disposed()) return;
    // Cleared before the view model is disposed, so that notices raised during disposal stay
    // silent. Set directly, it emits no shownChanged.
    _shown = false;
    _viewmodel->dispose();
}

QString RecorderPageState::defaultFolder() const {
    return _services ? _services->library.defaultLocation().value_or(QString()) : QString();
}

qint64 RecorderPageState::playheadMicros() const {
    // -1 tells QML that there is no playhead, which an optional could not.
    return _viewmodel ? _viewmodel->playheadMicros().value_or(-1) : -1;
}

bool RecorderPageState::hasRange() const {
    // One end of the range is enough.
    return _viewmodel && (_viewmodel->options().rangeStartMicros || _viewmodel->options().rangeEndMicros);
}

VlmFuture* RecorderPageState::recordSetup() {
    auto work = [](QPointer<RecorderPageState> self) -> QCoro::Task<QVariant> {
        if (!self || !self->_viewmodel) co_return QVariant();
        const auto project = self->_services->projects.currentProject();
        if (!project) co_return QVariant();
        RecorderViewmodel* vm = self->_viewmodel;
        const RecorderConfig config = co_await vm->initialConfig();
        const QStringList suggestions = co_await vm->filterSuggestions();
        // The page may have been destroyed during the waits; the result is then the same empty
        // QVariant as without a project.
        if (!self) co_return QVariant();
        const MqttSettings& settings = project->mqttSettings;
        // Carries the four arguments of RecordViewmodel::load, plus the suggestions for the filter
        // fields.
        co_return QVariantMap{{QStringLiteral("configJson"), QString::fromStdString(config.toJson().dump())},
                              {QStringLiteral("brokerHost"), settings.hostname},
                              {QStringLiteral("brokerPort"), settings.port},
                              {QStringLiteral("mqtt5"), settings.protocolVersion == MqttProtocolVersion::v5},
                              {QStringLiteral("suggestions"), suggestions}};
    };
    return VlmFuture::fromTask(work(QPointer<RecorderPageState>(this)));
}

void RecorderPageState::changeFolder(const QString& folder) {
    if (!_viewmodel || folder.isEmpty()) return;
    // Nobody awaits this coroutine, so it must catch the failure itself; the error shows only if
    // the view model is still there and not disposed. Task and pointer are parameters so that they
    // live in the coroutine's frame.
    [](QCoro::Task<> work, QPointer<RecorderViewmodel> vm) -> QCoro::Task<> {
        try {
            co_await std::move(work);
        } catch (...) {
            const QString text = errorMessageOf(std::current_exception());
            if (vm && !vm->disposed()) RecorderNotices::showText(vm->notices.onError, text);
        }
    }(_viewmodel->libraryActions()->changeFolder(folder), QPointer<RecorderViewmodel>(_viewmodel));
}

// Searches the view model's recordings in order and takes the first with this id; an unknown id
// gives an empty map.
QVariantMap RecorderPageState::detailsOf(const QString& id) const {
    if (!_viewmodel) return {};
    for (const RecordingInfo& info : _viewmodel->recordings()) {
        if (info.header.id != id) continue;
        return {{QStringLiteral("name"), info.footer.name},
                {QStringLiteral("notes"), info.footer.notes},
                {QStringLiteral("topicCount"), int(info.footer.topics.size())}};
    }
    return {};
}
