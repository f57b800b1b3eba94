#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/decoded_payload.h"
#include "app/common/utils/payload_decoder.h"
#include "app/messages/message_filter.h"
#include "app/messages/message_group.h"
#include "app/messages/message_result_cache.h"
#include "app/messages/message_source.h"
#include "app/protocol/interpretation.h"
#include "app/protocol/protocol_data.h"
#include "app/protocol/protocol_registry.h"
#include "app/protocol/widgets/collapsed_sections.h"
#include "app/protocol/widgets/fleet_live_view.h"
#include "app/protocol/widgets/message_decoding.h"
#include "app/protocol/widgets/sparkplug_live_view.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DocumentationService;
class MessageViewer;
class MqttAdapter;
class ProjectManager;
class QTimer;
class RecorderService;
struct RecordingInfo;

// The state of one topic viewer over a message source: which view shows,
// how messages are grouped and filtered, the selected message and the one
// marked for comparison, the tree's expansion, the commands of the command
// bar, the subscription panel and the tree's menu, the chart's series and
// saving the buffer. It owns the objects that hold the rest, each with its
// own notification: the decoding (decoders, raw choices and the per-message
// decoded and interpreted payloads), the fleet live view and the Sparkplug
// live view.
//
// Message traffic notifies the screens at most every 500 ms; every other
// change notifies at once. Traffic, the selection, the source and the
// connection reach the live views' listeners too, inside the same
// notification.
class MessageViewerViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page or screen that shows a message source")
    Q_PROPERTY(TopicViewMode topicViewMode READ topicViewMode WRITE setTopicViewMode NOTIFY changed)
    Q_PROPERTY(bool autoSelect READ autoSelect WRITE setAutoSelect NOTIFY changed)
    Q_PROPERTY(bool hasSelectedMessage READ hasSelectedMessage NOTIFY changed)
    // The selected message (a ReceivedMqttMessagePtr; empty when none), for
    // the panels that show a message they are given.
    Q_PROPERTY(QVariant selectedMessage READ selectedMessageValue NOTIFY changed)
    Q_PROPERTY(bool showChanges READ showChanges WRITE setShowChanges NOTIFY changed)
    Q_PROPERTY(bool showTopicStats READ showTopicStats WRITE setShowTopicStats NOTIFY changed)
    Q_PROPERTY(bool isLive READ isLive NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool canChangeSubscriptions READ canChangeSubscriptions NOTIFY changed)
    Q_PROPERTY(bool canSaveAsRecording READ canSaveAsRecording NOTIFY changed)
    Q_PROPERTY(QString filterError READ filterErrorText NOTIFY changed)
    Q_PROPERTY(QString defaultRecordingName READ defaultRecordingName NOTIFY changed)
    Q_PROPERTY(QVariantList topicSubscriptionList READ topicSubscriptionList NOTIFY changed)
    // The command bar's view of the grouping period and the filter, by name.
    Q_PROPERTY(QString groupTimePeriodName READ groupTimePeriodName WRITE setGroupTimePeriodName NOTIFY changed)
    Q_PROPERTY(QString filterModeName READ filterModeName NOTIFY changed)
    Q_PROPERTY(bool filterRegex READ filterRegex NOTIFY changed)
    Q_PROPERTY(bool canShowFleet READ canShowFleet NOTIFY changed)
    Q_PROPERTY(bool canShowSparkplug READ canShowSparkplug NOTIFY changed)
    // A live source on a connected main connection: Sparkplug B rebirth
    // commands can go out.
    Q_PROPERTY(bool canRequestRebirth READ canRequestRebirth NOTIFY changed)
    // The Sparkplug B view's state
    Q_PROPERTY(SparkplugLiveView* sparkplugView READ sparkplugViewObject CONSTANT)
    // The VDA 5050 fleet view's state
    Q_PROPERTY(FleetLiveView* fleetView READ fleetViewObject CONSTANT)
    // How the messages' payloads are read, and which interpreted sections
    // are collapsed: the interpreted payload view's.
    Q_PROPERTY(MessageDecoding* decoding READ decodingObject CONSTANT)
    Q_PROPERTY(CollapsedSections* collapsedSections READ collapsedSectionsObject CONSTANT)
    // Whether the viewer's screens are on the screen (its tab in front).
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)

public:
    enum class TopicViewMode { Grouped, Tree, Sequential, Fleet, Sparkplug };
    Q_ENUM(TopicViewMode)

    static constexpr std::chrono::milliseconds kRefreshInterval{500};
    static constexpr std::chrono::milliseconds kStatsInterval{1000};
    static constexpr qsizetype kChartPointLimit = 100;
    static constexpr qsizetype kMapTextLimit = 1000;
    // Longer payloads are never read as numbers (white space around a
    // number included).
    static constexpr qsizetype kMaxNumberPayloadSize = 1024;

    // What the view model works with; each one left out is taken from the
    // service registry (the source: the live MessageViewer).
    struct Dependencies {
        MessageSource* source = nullptr;
        MqttAdapter* adapter = nullptr;
        ProjectManager* projectManager = nullptr;
        std::optional<ProtocolRegistry> registry;  // none: ProtocolRegistry::standard()
        RecorderService* recorder = nullptr;
        DocumentationService* documentation = nullptr;  // none: the registry's, when registered
    };

    explicit MessageViewerViewmodel(QObject* parent = nullptr);
    explicit MessageViewerViewmodel(Dependencies dependencies, QObject* parent = nullptr);
    ~MessageViewerViewmodel() override;

    // Stops both timers and hears the source and the project manager no more.
    void dispose() override;

    // --- Reading ---
    MessageSource& source() const { return *_messageViewer; }
    MQTTMessageBuffer& messageBuffer() const { return _messageViewer->messageBuffer(); }
    bool isLive() const { return _messageViewer->isLive(); }
    bool paused() const { return _messageViewer->paused(); }
    TopicColor getTopicColor(const QString& topic) const { return _messageViewer->getTopicColor(topic); }
    // Whether the main connection is up, whatever this viewer's source.
    bool isConnected() const;
    // The title of the documented topic that a topic belongs to, when it
    // has one.
    std::optional<QString> documentedTitle(const QString& topic) const;
    bool canChangeSubscriptions() const;
    bool canSaveAsRecording() const;
    // When ages and rates are measured: for a recording the arrival of its
    // newest buffered message, otherwise now.
    DateTime statsReference() const;
    ReceivedMqttMessagePtr previousOfSelected() const;
    qsizetype getSelectedMessageCount() const;
    qint64 getSelectedReceivedCount() const;
    bool isSubscribed(const QString& topic) const;
    // The subscriptions (shared ones by their plain filter) inside the branch.
    std::vector<TopicSubscription> subscriptionsInBranch(const QString& path) const;
    static QString branchFilterOf(const QString& path) { return path + QStringLiteral("/#"); }
    static QString treeKeyOf(const QString& path) { return QStringLiteral("topic:") + path; }
    QString defaultRecordingName() const;

    // --- View settings; each setter notifies ---
    TopicViewMode topicViewMode() const { return _topicViewMode; }
    void setTopicViewMode(TopicViewMode mode);
    MessageGroupTimePeriod groupTimePeriod() const { return _groupTimePeriod; }
    void setGroupTimePeriod(MessageGroupTimePeriod period);
    QString groupTimePeriodName() const { return kMessageGroupTimePeriodNames.name(_groupTimePeriod); }
    // An unknown name changes nothing.
    void setGroupTimePeriodName(const QString& name);
    const ReceivedMqttMessagePtr& selectedMessage() const { return _selectedMessage; }
    void setSelectedMessage(ReceivedMqttMessagePtr message);
    bool hasSelectedMessage() const { return _selectedMessage != nullptr; }
    QVariant selectedMessageValue() const {
        return _selectedMessage ? QVariant::fromValue(_selectedMessage) : QVariant();
    }
    bool autoSelect() const { return _autoSelect; }
    void setAutoSelect(bool on);
    bool showChanges() const { return _showChanges; }
    void setShowChanges(bool on);
    bool showTopicStats() const { return _showTopicStats; }
    void setShowTopicStats(bool on);
    const ReceivedMqttMessagePtr& compareMessage() const { return _compareMessage; }
    // The selected message becomes the one to compare with.
    Q_INVOKABLE void markForCompare();
    Q_INVOKABLE void clearMark();

    // --- Filter ---
    MessageFilterMode filterMode() const { return _filterMode; }
    bool filterRegex() const { return _filterRegex; }
    const MessageFilter* filter() const { return _filter.get(); }
    // The same filter for readers that keep it, to see when it is replaced.
    const std::shared_ptr<const MessageFilter>& sharedFilter() const { return _filter; }
    const std::optional<QString>& filterError() const { return _filterError; }
    QString filterErrorText() const { return _filterError.value_or(QString()); }
    // A given mode or flag replaces the stored one. A text that does not
    // compile leaves no filter and keeps its error; the views then show all.
    void setFilter(const QString& text, std::optional<MessageFilterMode> mode = std::nullopt,
                   std::optional<bool> regex = std::nullopt);
    QString filterModeName() const { return kMessageFilterModeNames.name(_filterMode); }
    // setFilter for the screens: a mode name that is none of the modes ("")
    // and a flag that is not a boolean (undefined) keep the current ones.
    Q_INVOKABLE void applyFilter(const QString& text, const QString& mode = QString(),
                                 const QVariant& regex = QVariant());

    // --- A viewer whose screens are not on the screen (its tab behind
    // another) does no work for the messages that come: no throttled
    // refresh, no statistics ticks. Shown again, it notifies at once, so its
    // screens catch up in one step. Shown from the start ---
    bool shown() const { return _shown; }
    void setShown(bool shown);

    // --- Scroll hold: the lists call it whenever they scroll, so that
    // arriving messages do not rebuild a list under the user's pointer ---
    Q_INVOKABLE void delayViewUpdate();

    // --- Tree expansion ---
    bool treeExpandedByDefault() const { return _treeExpandedByDefault; }
    bool isTreeNodeExpanded(const QString& path) const;
    // Whether any node differs from the default: until one does, a tree
    // need not make a row's path to ask.
    bool hasTreeOverrides() const { return !_treeOverrides.isEmpty(); }
    // One node alone, as its arrow in the tree toggles it.
    Q_INVOKABLE void setTreeNodeExpanded(const QString& path, bool expanded);
    // Grows with every change of the expansion state, so that a tree can
    // tell whether it must look at its rows' expansion again.
    quint64 treeExpansionVersion() const { return _treeExpansionVersion; }
    Q_INVOKABLE void collapseAll();
    Q_INVOKABLE void expandAll();
    Q_INVOKABLE void expandBranch(const QString& path);
    Q_INVOKABLE void collapseBranch(const QString& path);

    // --- Commands of the live viewer; a programming error (StateError) on a
    // recording ---
    Q_INVOKABLE void clearMessages();
    Q_INVOKABLE void pauseAllTopics();
    Q_INVOKABLE void playAllTopics();
    void addTopicSubscription(const TopicSubscription& subscription);
    void removeTopicSubscription(const QString& topic);
    void tooglePauseTopicSubscription(const QString& topic);
    // The open project's subscriptions in their order, for the subscription
    // panel: maps of topic, color and paused; empty without a project.
    QVariantList topicSubscriptionList() const;
    // The panel's actions: they return the error's text, or "" when done.
    Q_INVOKABLE QString removeTopicSubscriptionFromScreen(const QString& topic);
    Q_INVOKABLE QString tooglePauseTopicSubscriptionFromScreen(const QString& topic);
    // Reports the usage event of the add-topic dialog without waiting.
    Q_INVOKABLE void reportTopicSubscribed() const;
    // Where usage events go; the analytics service unless set (tests).
    void setUsageTracker(std::function<void(const QString&)> tracker) { _usageTracker = std::move(tracker); }
    // Subscribes to path/# with QoS 1 (DuplicateTopic when it exists).
    void subscribeToBranch(const QString& path);
    // Removes every subscription of subscriptionsInBranch(path).
    void unsubscribeFromBranch(const QString& path);
    // Publishes an empty retained message to the selected message's topic.
    void clearRetainedTopic();
    // Publishes the selected message again as it came.
    void rePublish();

    // --- Decoding and interpretation ---
    // Each topic's decoder and raw choice and the per-message results.
    MessageDecoding& decoding() const { return *_decoding; }
    MessageDecoding* decodingObject() const { return _decoding; }
    // The interpreted sections collapsed, by id, across messages; a toggle
    // notifies this view model's listeners too.
    CollapsedSections& collapsedSections() const { return *_collapsedSections; }
    CollapsedSections* collapsedSectionsObject() const { return _collapsedSections; }
    // The chart-value names of the selected message's interpretation.
    QStringList chartSeries();
    std::optional<QString> selectedChartSeries();
    void setSelectedChartSeries(const std::optional<QString>& name);
    // The profile's id and message type for a protocol topic, else the topic.
    QString seriesKeyOf(const ReceivedMqttMessagePtr& message) const;
    // Up to 100 (arrival time, value) points of the selected topic, newest first.
    std::vector<std::pair<DateTime, double>> getChartValues();
    // Payload texts of up to 1000 messages of the selected topic, newest first.
    QStringList getValues() const;
    // Over the selected topic's buffered payloads that are decimal numbers.
    std::optional<double> getMaxValue() const;
    std::optional<double> getMinValue() const;
    std::optional<double> getAvgValue() const;

    // --- Protocol views ---
    // Whether the buffer holds messages of the fleet (VDA 5050) or Sparkplug B
    // profile; computed from the buffer when first asked.
    bool canShowFleet();
    bool canShowSparkplug();

    // Per-message results held now, dead entries included until the next
    // sweep (every refresh sweeps).
    qsizetype cachedResultCount() const { return _decoding->cachedResultCount(); }
    bool statsTimerRunning() const { return _statsTimer != nullptr; }

    // --- Sparkplug B state, and the view's choices ---
    SparkplugLiveView& sparkplugView() const { return *_sparkplugView; }
    SparkplugLiveView* sparkplugViewObject() const { return _sparkplugView; }
    bool canRequestRebirth() const { return _sparkplugView->canRequestRebirth(); }
    // The VDA 5050 fleet and the fleet view's choices.
    FleetLiveView& fleetView() const { return *_fleetView; }
    FleetLiveView* fleetViewObject() const { return _fleetView; }

    // Saving the buffer as a recording
    // Hands a copy of every buffered message, oldest first, to the recording
    // engine with filters made from the open project's subscriptions, the
    // project's name and its broker settings.
    QCoro::Task<RecordingInfo> saveAsRecording(QString name);
    // saveAsRecording for the command bar: reports the new recording with
    // recordingSaved or the failure with recordingSaveFailed.
    Q_INVOKABLE void saveBufferAs(const QString& name);
    Q_PROPERTY(qint64 droppedCount READ droppedCount NOTIFY changed)
    Q_PROPERTY(qint64 messageCount READ messageCount NOTIFY changed)
    qint64 droppedCount() const;
    qint64 messageCount() const;

Q_SIGNALS:
    void recordingSaved(const QString& name, qint64 messageCount);
    void recordingSaveFailed(const QString& message);

public:

private:
    std::function<void(const QString&)> _usageTracker;

    // Notifies the viewer's listeners and those of its live views.
    void _notifyWithLiveViews();
    void _onMessageReceived(const ReceivedMqttMessagePtr& message);
    void _topicSubriptionsChanged();
    void _messagesCleared();
    void _projectClosed();
    void _refreshThrottled();
    void _updateStatsTimer();
    void _dropProtocolStates();
    void _setTreeBranch(const QString& path, bool expanded);
    bool _showsRobot(const std::optional<ProtocolTopic>& match) const;
    bool _isSparkplug(const std::optional<ProtocolTopic>& match) const;
    MessageViewer& _liveViewer() const;
    const ReceivedMqttMessagePtr& _requireSelection() const;
    static std::optional<double> _numberOf(const QByteArray& payload);
    template <typename Fold>
    std::optional<double> _foldSelectedNumbers(Fold fold) const;

    using Clock = std::chrono::steady_clock;

    TopicViewMode _topicViewMode = TopicViewMode::Grouped;
    MessageGroupTimePeriod _groupTimePeriod = MessageGroupTimePeriod::tenSeconds;
    ReceivedMqttMessagePtr _selectedMessage;
    bool _autoSelect = false;
    QPointer<MessageSource> _messageViewer;
    MessageFilterMode _filterMode = MessageFilterMode::topic;
    bool _filterRegex = false;
    std::shared_ptr<const MessageFilter> _filter;
    std::optional<QString> _filterError;
    Clock::time_point _lastRefresh = Clock::now();
    QTimer* _refreshTimer = nullptr;
    bool _shown = true;

    // Decoding and interpretation; the profiles' registry lives there.
    MessageDecoding* _decoding = nullptr;
    QHash<QString, QString> _chartSeriesChoice;
    CollapsedSections* _collapsedSections = nullptr;

    bool _showChanges = false;
    ReceivedMqttMessagePtr _compareMessage;
    bool _showTopicStats = true;

    std::optional<bool> _fleetSeen;
    std::optional<bool> _sparkplugSeen;
    qint64 _topicsClassified = -1;  // the buffer's topicsQueued() when a message was last classified

    QTimer* _statsTimer = nullptr;
    bool _treeExpandedByDefault = true;
    QHash<QString, bool> _treeOverrides;
    quint64 _treeExpansionVersion = 0;

    MqttAdapter* _adapter;
    ProjectManager* _projectManager;
    std::vector<QMetaObject::Connection> _subscriptions;
    DocumentationService* _documentation = nullptr;

    // What the live views read from and ask of this viewer.
    class Host;
    std::unique_ptr<Host> _host;
    FleetLiveView* _fleetView = nullptr;
    SparkplugLiveView* _sparkplugView = nullptr;
    // Set while a notification is one for the live views too.
    bool _liveViewsToo = false;

    // Saving the buffer as a recording
    RecorderService* _recorder = nullptr;
};
