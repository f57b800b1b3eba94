#pragma once

#include "app/recorder/engine/recorder_state.h"
#include "app/recorder/engine/recording_finished_event_args.h"
#include "app/recorder/engine/recorder_error_event_args.h"
#include "app/recorder/format/recording_summary.h"
#include "app/model/recording/playback_options.h"
#include "app/model/recording/recorder_config.h"
#include "app/model/recording/recorder_filter.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/widgets/notice_gate.h"
#include "app/recorder/widgets/recorder_notices.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <memory>
#include <optional>
#include <utility>

class MqttAdapter;
class PlaybackOptionsViewmodel;
class PlaybackService;
class ProjectManager;
class RecorderService;
class RecordingAnalysisService;
class RecordingLibrary;
class RecordingPlayer;
class RecordingEdits;
class RecordingLibraryActions;
enum class PlaybackState;
Q_MOC_INCLUDE("app/recorder/widgets/recording_edits.h")
Q_MOC_INCLUDE("app/recorder/widgets/recording_library_actions.h")

// The services that the recorder tab joins to its screens.
struct RecorderServices {
    RecorderService& recorder;
    PlaybackService& playback;
    RecordingLibrary& library;
    ProjectManager& projects;
    MqttAdapter& connection;
    RecordingAnalysisService& analysis;

    // The registry's instances, in this order.
    static RecorderServices fromRegistry();
};

// The one view model of the recorder tab: the list of recordings and the
// selection (a stored recording or the live recording), the playback
// options of the selected recording, and the control of recording and
// playback. It follows the recording engine's services through their events
// and notifies its screens.
class RecorderViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(bool liveSelected READ liveSelected NOTIFY changed)
    Q_PROPERTY(QString selectedId READ selectedIdText NOTIFY changed)
    Q_PROPERTY(QString liveName READ liveName NOTIFY changed)
    Q_PROPERTY(bool canRecord READ canRecord NOTIFY changed)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool isFiltered READ isFiltered NOTIFY changed)
    Q_PROPERTY(bool showAllProjects READ showAllProjects NOTIFY changed)
    Q_PROPERTY(int selectedTopicCount READ selectedTopicCount NOTIFY changed)
    Q_PROPERTY(int bookmarkCount READ bookmarkCount NOTIFY changed)
    // The long edits with the busy state, and the library's other actions.
    Q_PROPERTY(RecordingEdits* edits READ edits CONSTANT)
    Q_PROPERTY(RecordingLibraryActions* libraryActions READ libraryActions CONSTANT)

public:
    // Takes the services from the registry.
    explicit RecorderViewmodel(QObject* parent = nullptr);
    explicit RecorderViewmodel(RecorderServices services, QObject* parent = nullptr);
    ~RecorderViewmodel() override;

    RecorderNotices notices;

    // List and selection.
    QCoro::Task<> loadRecordings();
    const QList<RecordingInfo>& recordings() const { return _recordings; }
    QList<RecordingInfo> visibleRecordings() const;
    bool isFiltered() const;
    std::optional<QString> projectName() const;
    bool showAllProjects() const { return _showAllProjects; }
    QCoro::Task<> toggleAllProjects();
    QCoro::Task<> select(RecordingInfo recording);
    void selectLive();
    std::optional<RecordingInfo> selected() const;
    const std::optional<QString>& selectedId() const { return _selectedId; }
    QString selectedIdText() const { return _selectedId.value_or(QString()); }
    bool liveSelected() const { return _liveSelected; }
    const PlaybackOptions& options() const { return _options; }
    // Nothing selected, neither stored nor live (the folder changed).
    void clearSelection();

    RecordingEdits* edits() const { return _edits; }
    RecordingLibrary& library() const { return _services.library; }
    RecordingAnalysisService& analysis() const { return _services.analysis; }
    RecordingLibraryActions* libraryActions() const { return _libraryActions; }

    // The live recording.
    bool isRecording() const;
    QString liveName() const;
    qint64 liveMessages() const;
    qint64 liveBytes() const;
    QList<RecorderFilter> liveFilters() const;
    std::optional<RecordingSummary> liveSummary() const;
    qint64 liveExcluded() const;
    std::chrono::microseconds liveElapsed() const;
    // The colour of a topic of the running recording; none without one.
    std::optional<TopicColor> liveColorOf(const QString& topic) const;
    bool isSaveScheduled() const;
    bool canSaveFlight() const;

    // Recording control.
    bool canRecord() const;
    QCoro::Task<RecorderConfig> initialConfig();
    QCoro::Task<QStringList> filterSuggestions();
    QCoro::Task<> startRecording(RecorderConfig config);
    QCoro::Task<std::optional<RecordingInfo>> stopRecording();
    void addBookmark();
    void saveFlightRecording();

    // Playback.
    bool isConnected() const;
    bool isSelectedPlaying() const;
    PlaybackState playbackState() const;
    RecordingPlayer* player() const;
    std::optional<qint64> playheadMicros() const;
    bool canPlay() const;
    QCoro::Task<> play();
    void pause();
    QCoro::Task<> stopPlayback();
    QCoro::Task<> step();
    QCoro::Task<> setSpeed(double speed);
    QCoro::Task<> toggleLoop();
    QCoro::Task<> applyOptions(PlaybackOptions options);
    QCoro::Task<> setRange(std::optional<qint64> startMicros, std::optional<qint64> endMicros);
    bool playbackWouldBeRecorded() const;
    // The playback options dialog's view model for the selected recording,
    // owned by the caller (the screen's engine for the screens); none
    // without a selection. Speed 0 is offered; the budget is what the
    // playback service leaves.
    Q_INVOKABLE PlaybackOptionsViewmodel* playbackOptionsViewmodel() const;
    // Takes the options that the dialog returned (their JSON text).
    Q_INVOKABLE void applyOptionsJson(const QString& json);
    // (peak, average) in messages per second.
    std::pair<double, double> estimate() const;

    // Topic selection for playback.
    bool isTopicSelected(const QString& topic) const { return _options.plays(topic); }
    int selectedTopicCount() const;
    QCoro::Task<> toggleTopic(QString topic, bool on);
    QCoro::Task<> setAllTopics(bool on);

    int bookmarkCount() const;
    std::optional<int> gapCountOf(const QString& topic) const;

    // Unsubscribes from every service; work still under way afterwards
    // changes and notifies nothing.
    void dispose() override;

    // The recorder's state and statistics reach the screens at most this
    // often; the last change always within it.
    static constexpr std::chrono::milliseconds kRecorderNoticeInterval{340};

    // The refused rate of a playback as shown: to the nearest integer,
    // halves away from zero.
    static qint64 shownRate(double rate);

protected:
    RecorderServices& services() { return _services; }

private:
    void _subscribe();
    void _onLibraryChanged();
    void _onRecorderStateChanged();
    void _onRecorderStats();
    void _onChanged();
    void _onRecordingFinished(const RecordingFinishedEventArgs& args);
    void _onFlightSaved(const RecordingFinishedEventArgs& args);
    void _onRecorderError(const RecorderErrorEventArgs& args);
    void _onPlaybackStoppedByDisconnect();
    void _onPlaybackFinished();
    void _onProjectChanged();
    QCoro::Task<> _keepSelectionVisible();
    QCoro::Task<> _saveOptions();
    QCoro::Task<> _relistAndSelect(RecordingInfo info);
    // Runs work that nobody awaits; a failure becomes a warning.
    void _detach(QCoro::Task<> task);

    RecorderServices _services;
    std::array<QMetaObject::Connection, 14> _subscriptions;
    // Outlives this object in the frames of unfinished work: false once the
    // view model is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    NoticeGate _recorderNotices{kRecorderNoticeInterval, [this] { _onChanged(); }};

    QList<RecordingInfo> _recordings;
    std::optional<QString> _selectedId;
    bool _liveSelected = false;
    PlaybackOptions _options;
    bool _showAllProjects = false;
    RecordingEdits* _edits = nullptr;
    RecordingLibraryActions* _libraryActions = nullptr;
};
