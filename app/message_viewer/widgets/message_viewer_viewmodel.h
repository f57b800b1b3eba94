#pragma once

#include "app/common/utils/date_time.h"
#include "app/message_viewer/widgets/buffer_saver.h"
#include "app/message_viewer/widgets/protocol_view_availability.h"
#include "app/message_viewer/widgets/refresh_pacing.h"
#include "app/message_viewer/widgets/selected_topic.h"
#include "app/message_viewer/widgets/topic_tree_expansion.h"
#include "app/message_viewer/widgets/viewer_filter.h"
#include "app/message_viewer/widgets/viewer_subscriptions.h"
#include "app/messages/message_group.h"
#include "app/messages/message_source.h"
#include "app/protocol/protocol_registry.h"
#include "app/protocol/widgets/collapsed_sections.h"
#include "app/protocol/widgets/fleet_live_view.h"
#include "app/protocol/widgets/message_decoding.h"
#include "app/protocol/widgets/sparkplug_live_view.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

class DocumentationService;
class MqttAdapter;
class ProjectManager;
class RecorderService;
class ViewerLiveViewHost;

// The state of one topic viewer over a message source: which view shows,
// how messages are grouped, the selected message and the one marked for
// comparison, and the commands of the command bar and the detail view. It
// owns the objects that hold the rest, each with its own notification: the
// filter, the decoding (decoders, raw choices and the per-message decoded
// and interpreted payloads), the tree's expansion, the subscriptions with
// the commands of the subscription panel and the tree's menu, the selected
// topic's counts and values, saving the buffer, and the fleet and Sparkplug
// live views.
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
    // The command bar's view of the grouping period, by name.
    Q_PROPERTY(QString groupTimePeriodName READ groupTimePeriodName WRITE setGroupTimePeriodName NOTIFY changed)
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
    Q_PROPERTY(ViewerFilter* filterState READ filterStateObject CONSTANT)
    Q_PROPERTY(TopicTreeExpansion* treeExpansion READ treeExpansionObject CONSTANT)
    Q_PROPERTY(ViewerSubscriptions* subscriptions READ subscriptionsObject CONSTANT)
    Q_PROPERTY(BufferSaver* bufferSaver READ bufferSaverObject CONSTANT)
    // Whether the viewer's screens are on the screen (its tab in front).
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)

public:
    enum class TopicViewMode { Grouped, Tree, Sequential, Fleet, Sparkplug };
    Q_ENUM(TopicViewMode)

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
    // When ages and rates are measured: for a recording the arrival of its
    // newest buffered message, otherwise now.
    DateTime statsReference() const;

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

    // The filter that the views apply; none while the text is empty or wrong.
    const MessageFilter* filter() const { return _filter->filter(); }
    const std::shared_ptr<const MessageFilter>& sharedFilter() const { return _filter->sharedFilter(); }

    // --- Hidden (its tab behind another), the viewer does no work per
    // message; shown again, it notifies at once. Shown from the start ---
    bool shown() const { return _shown; }
    void setShown(bool shown);

    // --- Scroll hold: the lists call it whenever they scroll, so that
    // arriving messages do not rebuild a list under the user's pointer ---
    Q_INVOKABLE void delayViewUpdate();

    // --- The objects that hold the rest; each notifies this view model's
    // listeners too ---
    ViewerFilter& filterState() const { return *_filter; }
    ViewerFilter* filterStateObject() const { return _filter; }
    TopicTreeExpansion& treeExpansion() const { return *_treeExpansion; }
    TopicTreeExpansion* treeExpansionObject() const { return _treeExpansion; }
    ViewerSubscriptions& subscriptions() const { return *_subscriptionsState; }
    ViewerSubscriptions* subscriptionsObject() const { return _subscriptionsState; }
    SelectedTopic& selectedTopic() const { return *_selectedTopic; }
    // Notified with every notification of this view model.
    BufferSaver& bufferSaver() const { return *_bufferSaver; }
    BufferSaver* bufferSaverObject() const { return _bufferSaver; }

    // Empties the live viewer's buffer; a programming error (StateError) on
    // a recording.
    Q_INVOKABLE void clearMessages();

    // --- Decoding and interpretation ---
    // Each topic's decoder and raw choice and the per-message results.
    MessageDecoding& decoding() const { return *_decoding; }
    MessageDecoding* decodingObject() const { return _decoding; }
    // The interpreted sections collapsed, by id, across messages; a toggle
    // notifies this view model's listeners too.
    CollapsedSections& collapsedSections() const { return *_collapsedSections; }
    CollapsedSections* collapsedSectionsObject() const { return _collapsedSections; }

    // --- Protocol views ---
    // Whether the buffer holds messages of the fleet (VDA 5050) or Sparkplug B
    // profile; computed from the buffer when first asked.
    bool canShowFleet() { return _protocolViews->canShowFleet(); }
    bool canShowSparkplug() { return _protocolViews->canShowSparkplug(); }

    // Per-message results held now, dead entries included until the next
    // sweep (every refresh sweeps).
    qsizetype cachedResultCount() const { return _decoding->cachedResultCount(); }
    bool statsTimerRunning() const { return _pacing->ticking(); }

    // --- Sparkplug B state, and the view's choices ---
    SparkplugLiveView& sparkplugView() const { return *_sparkplugView; }
    SparkplugLiveView* sparkplugViewObject() const { return _sparkplugView; }
    bool canRequestRebirth() const { return _sparkplugView->canRequestRebirth(); }
    // The VDA 5050 fleet and the fleet view's choices.
    FleetLiveView& fleetView() const { return *_fleetView; }
    FleetLiveView* fleetViewObject() const { return _fleetView; }

private:
    // Notifies the viewer's listeners and those of its live views.
    void _notifyWithLiveViews();
    void _onMessageReceived(const ReceivedMqttMessagePtr& message);
    void _topicSubscriptionsChanged();
    void _messagesCleared();
    void _projectClosed();
    void _updateStatsTimer();
    void _dropProtocolStates();

    TopicViewMode _topicViewMode = TopicViewMode::Grouped;
    MessageGroupTimePeriod _groupTimePeriod = MessageGroupTimePeriod::tenSeconds;
    ReceivedMqttMessagePtr _selectedMessage;
    bool _autoSelect = false;
    QPointer<MessageSource> _messageViewer;
    RefreshPacing* _pacing = nullptr;
    bool _shown = true;
    ViewerFilter* _filter = nullptr;

    // Decoding and interpretation; the profiles' registry lives there.
    MessageDecoding* _decoding = nullptr;
    CollapsedSections* _collapsedSections = nullptr;
    SelectedTopic* _selectedTopic = nullptr;
    TopicTreeExpansion* _treeExpansion = nullptr;
    ViewerSubscriptions* _subscriptionsState = nullptr;
    BufferSaver* _bufferSaver = nullptr;
    std::unique_ptr<ProtocolViewAvailability> _protocolViews;

    bool _showChanges = false;
    ReceivedMqttMessagePtr _compareMessage;
    bool _showTopicStats = true;

    MqttAdapter* _adapter;
    ProjectManager* _projectManager;
    std::vector<QMetaObject::Connection> _subscriptions;
    DocumentationService* _documentation = nullptr;

    // What the live views read from and ask of this viewer.
    std::unique_ptr<ViewerLiveViewHost> _host;
    FleetLiveView* _fleetView = nullptr;
    SparkplugLiveView* _sparkplugView = nullptr;
    // Set while a notification is one for the live views too.
    bool _liveViewsToo = false;
};
