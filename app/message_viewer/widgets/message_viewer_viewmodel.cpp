/*
 * Holds the state of a topic viewer over a message source, live or not: selection, compare mark,
 * filter, tree expansion, chart, statistics and the protocol views. Signals of the source, the
 * project manager and the connection lead in; a received message may move the selection at once,
 * while the general refresh is throttled. Setters change a member and notify, and changes that
 * concern the fleet and Sparkplug views go through _notifyWithLiveViews() so that these notify
 * within the same round. Commands to the live viewer pass _liveViewer(), which throws for another
 * source. dispose() stops timers and signals before destruction.
 */
#include "message_viewer_viewmodel.h"

#include "app/common/utils/payload_utils.h"
#include "app/documentation/documentation_service.h"
#include "app/message_viewer/message_viewer.h"
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/protocol/widgets/live_view_host.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/model/recording/recorder_filter.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "app/recorder/storage/recording_info.h"
#include "app/service/piwik_tracking_service.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QColor>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <utility>

using namespace std::chrono_literals;

// What the live views read from and ask of this viewer.
class MessageViewerViewmodel::Host : public LiveViewHost {
public:
    // Holds a plain reference: the view model owns the host and deletes the live views, which read
    // through it, before its members go.
    explicit Host(MessageViewerViewmodel& viewmodel) : _viewmodel(viewmodel) {}

    const MQTTMessageBuffer& messageBuffer() const override { return _viewmodel.messageBuffer(); }
    const ProtocolRegistry& registry() const override { return _viewmodel._decoding->registry(); }
    ProtocolData protocolDataOnce(const ReceivedMqttMessagePtr& message) override {
        return _viewmodel._decoding->protocolDataOnce(message);
    }
    const ReceivedMqttMessagePtr& selectedMessage() const override { return _viewmodel._selectedMessage; }
    // Takes the message and its series in one step, so that the single notification at the end
    // already finds the wanted series and no chart of the default one is drawn first. Null clears
    // the selection, and a series given with it is ignored.
    void selectMessage(ReceivedMqttMessagePtr message, const std::optional<QString>& chartSeries) override {
        _viewmodel._selectedMessage = std::move(message);
        if (chartSeries && _viewmodel._selectedMessage)
            _viewmodel._chartSeriesChoice.insert(_viewmodel.seriesKeyOf(_viewmodel._selectedMessage), *chartSeries);
        _viewmodel._notifyWithLiveViews();
    }
    DateTime statsReference() const override { return _viewmodel.statsReference(); }
    bool isLive() const override { return _viewmodel.isLive(); }
    // The live check comes first, since the connection alone says nothing about a viewer that
    // shows another source.
    bool canPublish() const override { return _viewmodel.isLive() && _viewmodel._adapter->isConnected(); }
    void publish(const QString& topic, const QByteArray& payload) override {
        // Sent unretained at QoS 0, so the broker keeps no copy for later subscribers and
        // acknowledges nothing. A source that is not live throws StateError here, which
        // canPublish() lets a caller find out beforehand.
        _viewmodel._liveViewer().publishTopic(topic, payload, MqttPayloadType::binary, false, MqttQos::atMostOnce);
    }

private:
    MessageViewerViewmodel& _viewmodel;
};

// With empty dependencies every service is taken from the registry.
MessageViewerViewmodel::MessageViewerViewmodel(QObject* parent) : MessageViewerViewmodel(Dependencies{}, parent) {}

MessageViewerViewmodel::MessageViewerViewmodel(Dependencies dependencies, QObject* parent)
    : VlmChangeNotifier(parent),
      _messageViewer(dependencies.source ? dependencies.source
                                         : static_cast<MessageSource*>(&ServiceRegistry::instance().get<MessageViewer>())),
      _adapter(dependencies.adapter ? dependencies.adapter : &ServiceRegistry::instance().get<MqttAdapter>()),
      _projectManager(dependencies.projectManager ? dependencies.projectManager
                                                  : &ServiceRegistry::instance().get<ProjectManager>()) {
    _recorder = dependencies.recorder;  // none: the registry's, looked up when saving
    _decoding = new MessageDecoding(
        *_messageViewer, dependencies.registry ? std::move(*dependencies.registry) : ProtocolRegistry::standard(), this);
    // A topic read another way changes what the screens show of it.
    _decoding->addListener([this] { notifyListeners(); });
    _collapsedSections = new CollapsedSections(this);
    _collapsedSections->addListener([this] { notifyListeners(); });
    // The host comes after the decoding and before the live views: it reaches the registry through
    // _decoding, and the views take a reference to the host as they are built.
    _host = std::make_unique<Host>(*this);
    _fleetView = new FleetLiveView(*_host, this);
    _sparkplugView = new SparkplugLiveView(*_host, this);
    // What the live views show follows the messages, the selection, the
    // source and the connection; the viewer's other settings are not theirs.
    addListener([this] {
        // Set only while _notifyWithLiveViews() runs; a change of the filter or the tree therefore
        // leaves the live views alone.
        if (!_liveViewsToo) return;
        _fleetView->notifyListeners();
        _sparkplugView->notifyListeners();
    });
    // The connections are collected in _subscriptions so that dispose() can cut them while both
    // ends still exist.
    MessageSource* source = _messageViewer.data();
    _subscriptions.push_back(
        connect(source, &MessageSource::messageReceivedEvent, this, &MessageViewerViewmodel::_onMessageReceived));
    _subscriptions.push_back(connect(source, &MessageSource::topicSubscriptionsChangedEvent, this,
                                     &MessageViewerViewmodel::_topicSubriptionsChanged));
    _subscriptions.push_back(
        connect(source, &MessageSource::messagesClearedEvent, this, &MessageViewerViewmodel::_messagesCleared));
    _subscriptions.push_back(
        connect(_projectManager, &ProjectManager::projectClosedEvent, this, &MessageViewerViewmodel::_projectClosed));
    // The command bar's publish and retained buttons follow the main connection.
    _subscriptions.push_back(connect(_adapter, &MqttAdapter::connectedEvent, this, [this] { _notifyWithLiveViews(); }));
    _subscriptions.push_back(connect(_adapter, &MqttAdapter::disconnectedEvent, this, [this] { _notifyWithLiveViews(); }));
    // The tree marks documented topics.
    _documentation = dependencies.documentation ? dependencies.documentation
                                                : ServiceRegistry::instance().find<DocumentationService>();
    // The service is optional: without it documentedTitle() finds no title for a topic, and there
    // is nothing to listen to.
    if (_documentation) {
        _subscriptions.push_back(
            connect(_documentation, &DocumentationService::changedEvent, this, [this] { notifyListeners(); }));
    }
}

MessageViewerViewmodel::~MessageViewerViewmodel() {
    // The live views read through the host and the decoding, and the
    // decoding reads the source: each goes before what it reads, not with
    // the children after this object's members are gone.
    delete _fleetView;
    delete _sparkplugView;
    delete _decoding;
}

// Ends whatever could still call in: first the timers, then the signals, then the parts, and the
// base class last. The views and the decoding are only disposed here and stay allocated until the
// destructor, so pointers to them remain valid in between.
void MessageViewerViewmodel::dispose() {
    delete _statsTimer;
    _statsTimer = nullptr;
    delete _refreshTimer;
    _refreshTimer = nullptr;
    for (const auto& subscription : _subscriptions) disconnect(subscription);
    _subscriptions.clear();
    _fleetView->dispose();
    _sparkplugView->dispose();
    _decoding->dispose();
    _collapsedSections->dispose();
    VlmChangeNotifier::dispose();
}

void MessageViewerViewmodel::_notifyWithLiveViews() {
    // The live views hear it inside this notification (its first listener),
    // so that it is one refresh of the whole viewer.
    const bool outer = std::exchange(_liveViewsToo, true);
    notifyListeners();
    // Puts back the earlier value instead of false: when a listener causes a second call inside
    // the first, the inner one must not switch the live views off for the rest of the outer round.
    _liveViewsToo = outer;
}

// ---------------------------------------------------------------- reading

bool MessageViewerViewmodel::isConnected() const { return _adapter->isConnected(); }

// A missing service, an unknown topic and an empty title all give nullopt, so a caller has a
// single case for "no title".
std::optional<QString> MessageViewerViewmodel::documentedTitle(const QString& topic) const {
    if (!_documentation) return std::nullopt;
    const auto match = _documentation->match(topic);
    if (!match || match->node->title.isEmpty()) return std::nullopt;
    return match->node->title;
}

bool MessageViewerViewmodel::canChangeSubscriptions() const { return isLive() && _projectManager->currentProject(); }

bool MessageViewerViewmodel::canSaveAsRecording() const { return canChangeSubscriptions() && messageBuffer().length() > 0; }

// For a source that is not live, "now" is the time of its newest message. A message that came 5 s
// before that one counts as 5 s old, however long ago both were recorded. An empty buffer falls
// back to the clock.
DateTime MessageViewerViewmodel::statsReference() const {
    if (!isLive()) {
        if (auto newest = messageBuffer().getLastMessage()) return newest->receivedOn;
    }
    return DateTime::now();
}

ReceivedMqttMessagePtr MessageViewerViewmodel::previousOfSelected() const {
    return _selectedMessage ? messageBuffer().getPreviousMessage(_selectedMessage) : nullptr;
}

qsizetype MessageViewerViewmodel::getSelectedMessageCount() const {
    return _selectedMessage ? messageBuffer().getTopicMessageCount(_selectedMessage->topic) : 0;
}

// Taken from the topic's tree node, not from its buffered messages as in
// getSelectedMessageCount(); a topic without a node gives 0.
qint64 MessageViewerViewmodel::getSelectedReceivedCount() const {
    if (!_selectedMessage) return 0;
    const MessageNode* node = messageBuffer().findNode(_selectedMessage->topic);
    return node ? node->count() : 0;
}

bool MessageViewerViewmodel::isSubscribed(const QString& topic) const {
    const auto subscriptions = _messageViewer->topicSubscriptions();
    return std::any_of(subscriptions.begin(), subscriptions.end(), [&](const auto& s) { return s.topic == topic; });
}

// Takes a subscription only when the branch covers its whole filter. One that reaches further,
// such as "#" seen from a single branch, is left out, so unsubscribeFromBranch() does not end the
// reception of other branches.
std::vector<TopicSubscription> MessageViewerViewmodel::subscriptionsInBranch(const QString& path) const {
    const QString branch = branchFilterOf(path);
    std::vector<TopicSubscription> inBranch;
    for (auto& subscription : _messageViewer->topicSubscriptions()) {
        if (MqttTopicFilters::covers(branch, TopicSubscription::topicFilterOf(subscription.topic)))
            inBranch.push_back(std::move(subscription));
    }
    return inBranch;
}

QString MessageViewerViewmodel::defaultRecordingName() const {
    const auto& project = _projectManager->currentProject();
    return project ? project->name : QStringLiteral("Topic viewer");
}

// ---------------------------------------------------------------- settings

void MessageViewerViewmodel::setTopicViewMode(TopicViewMode mode) {
    // Stored first, because _updateStatsTimer() below decides by the new mode.
    _topicViewMode = mode;
    // The states of the protocol views live only while their view shows;
    // their availability flags stay.
    _sparkplugView->setShown(mode == TopicViewMode::Sparkplug);
    _fleetView->setShown(mode == TopicViewMode::Fleet);
    _updateStatsTimer();
    _notifyWithLiveViews();
}

void MessageViewerViewmodel::setGroupTimePeriod(MessageGroupTimePeriod period) {
    _groupTimePeriod = period;
    notifyListeners();
}

// A name that is not in the table leaves the period as it is and notifies nobody.
void MessageViewerViewmodel::setGroupTimePeriodName(const QString& name) {
    if (const auto period = kMessageGroupTimePeriodNames.fromName(name)) setGroupTimePeriod(*period);
}

// Null means that nothing is selected. The live views are told as well, because they read the
// selection through the host.
void MessageViewerViewmodel::setSelectedMessage(ReceivedMqttMessagePtr message) {
    _selectedMessage = std::move(message);
    _notifyWithLiveViews();
}

void MessageViewerViewmodel::setAutoSelect(bool on) {
    _autoSelect = on;
    notifyListeners();
}

void MessageViewerViewmodel::setShowChanges(bool on) {
    _showChanges = on;
    notifyListeners();
}

void MessageViewerViewmodel::setShowTopicStats(bool on) {
    _showTopicStats = on;
    _updateStatsTimer();
    notifyListeners();
}

// The mark shares ownership of the message, so it can still be compared after the buffer has
// dropped it. Without a selection the mark becomes empty.
void MessageViewerViewmodel::markForCompare() {
    _compareMessage = _selectedMessage;
    notifyListeners();
}

void MessageViewerViewmodel::clearMark() {
    _compareMessage = nullptr;
    notifyListeners();
}

// The form for callers that have only texts and variants: an unknown mode name leaves the current
// mode in force.
void MessageViewerViewmodel::applyFilter(const QString& text, const QString& mode, const QVariant& regex) {
    const std::optional<MessageFilterMode> filterMode = kMessageFilterModeNames.fromName(mode);
    std::optional<bool> flag;
    // Only a real bool counts. An omitted value arrives as an invalid variant, whose toBool() is
    // false and would switch the regex option off unasked.
    if (regex.typeId() == QMetaType::Bool) flag = regex.toBool();
    setFilter(text, filterMode, flag);
}

// An absent mode or regex option keeps the current one. Both are stored before the text is tried,
// so they stay in force when the text is no valid pattern and apply to the next attempt.
void MessageViewerViewmodel::setFilter(const QString& text, std::optional<MessageFilterMode> mode,
                                       std::optional<bool> regex) {
    if (mode) _filterMode = *mode;
    if (regex) _filterRegex = *regex;
    try {
        _filter = MessageFilter::create(text, _filterMode, _filterRegex);
        _filterError.reset();
    } catch (const FormatException& e) {
        // A text that cannot be compiled leaves no filter at all rather than the previous one; the
        // error text tells this state from an empty filter.
        _filter.reset();
        _filterError = e.message();
    }
    notifyListeners();
}

// Restarts the wait of _refreshThrottled() from now. A timer that is already running is not moved:
// when it fires it finds time left and starts another one for the rest.
void MessageViewerViewmodel::delayViewUpdate() { _lastRefresh = Clock::now(); }

// ---------------------------------------------------------------- tree expansion

bool MessageViewerViewmodel::isTreeNodeExpanded(const QString& path) const {
    // The tree asks for every row it shows: no key is built while nothing
    // overrides the default.
    if (_treeOverrides.isEmpty()) return _treeExpandedByDefault;
    return _treeOverrides.value(treeKeyOf(path), _treeExpandedByDefault);
}

// Stores the state even when it equals the default, so the node keeps it until the next change to
// all nodes or to its branch.
void MessageViewerViewmodel::setTreeNodeExpanded(const QString& path, bool expanded) {
    _treeOverrides.insert(treeKeyOf(path), expanded);
    ++_treeExpansionVersion;
    notifyListeners();
}

// Changes the default and drops the overrides instead of writing an entry for each node. Topics
// that arrive later therefore start collapsed too.
void MessageViewerViewmodel::collapseAll() {
    _treeExpandedByDefault = false;
    _treeOverrides.clear();
    ++_treeExpansionVersion;
    notifyListeners();
}

// The counterpart of collapseAll(): later topics start expanded as well.
void MessageViewerViewmodel::expandAll() {
    _treeExpandedByDefault = true;
    _treeOverrides.clear();
    ++_treeExpansionVersion;
    notifyListeners();
}

void MessageViewerViewmodel::expandBranch(const QString& path) { _setTreeBranch(path, true); }

void MessageViewerViewmodel::collapseBranch(const QString& path) { _setTreeBranch(path, false); }

// Writes an override for each node that the branch has now. Nodes that join it later are not in
// the table and follow the default. An unknown path changes nothing and does not notify.
void MessageViewerViewmodel::_setTreeBranch(const QString& path, bool expanded) {
    const MessageNode* top = messageBuffer().findNode(path);
    if (!top) return;
    // Depth first, parents before children; paths are built on the way down.
    std::function<void(const MessageNode&, const QString&)> visit = [&](const MessageNode& node, const QString& full) {
        _treeOverrides.insert(treeKeyOf(full), expanded);
        // From "a" with child "b" and grandchild "c" this records "a", "a/b" and "a/b/c"; no node
        // has to look up its full topic again.
        for (const auto& child : node.children()) visit(*child, full + QLatin1Char('/') + child->name());
    };
    visit(*top, top->fullTopic());
    ++_treeExpansionVersion;
    notifyListeners();
}

// ---------------------------------------------------------------- live commands

MessageViewer& MessageViewerViewmodel::_liveViewer() const {
    // The cast gives null for another kind of source, and a MessageViewer can itself be in a state
    // that is not live; both end in the same error.
    auto* live = qobject_cast<MessageViewer*>(_messageViewer.data());
    if (!live || !live->isLive()) throw StateError(QStringLiteral("This command needs the live message viewer"));
    return *live;
}

// Returns a reference to the member, not a copy, so it shows another message as soon as the
// selection changes.
const ReceivedMqttMessagePtr& MessageViewerViewmodel::_requireSelection() const {
    if (!_selectedMessage) throw StateError(QStringLiteral("No message is selected"));
    return _selectedMessage;
}

void MessageViewerViewmodel::clearMessages() { _liveViewer().clearMessages(); }
void MessageViewerViewmodel::pauseAllTopics() { _liveViewer().pauseAllTopics(); }
void MessageViewerViewmodel::playAllTopics() { _liveViewer().playAllTopics(); }

void MessageViewerViewmodel::addTopicSubscription(const TopicSubscription& subscription) {
    _liveViewer().addTopicSubscription(subscription);
}

void MessageViewerViewmodel::removeTopicSubscription(const QString& topic) { _liveViewer().removeTopicSubscription(topic); }

void MessageViewerViewmodel::tooglePauseTopicSubscription(const QString& topic) {
    _liveViewer().tooglePauseTopicSubscription(topic);
}

// Reads the subscriptions from the open project, paused ones included. Without a project the list
// is empty.
QVariantList MessageViewerViewmodel::topicSubscriptionList() const {
    QVariantList list;
    const auto& project = _projectManager->currentProject();
    if (!project) return list;
    for (const TopicSubscription& s : project->topicSubscriptions) {
        list << QVariantMap{{QStringLiteral("topic"), s.topic},
                            {QStringLiteral("color"), QColor::fromRgba(QRgb(s.color.color))},
                            {QStringLiteral("paused"), s.paused}};
    }
    return list;
}

// Hands a failure back as text, so that the screen needs no exception handling. Without an open
// project nothing is attempted and the text is empty.
QString MessageViewerViewmodel::removeTopicSubscriptionFromScreen(const QString& topic) {
    if (!_projectManager->currentProject()) return QString();
    return vlmErrorTextOf([&] { removeTopicSubscription(topic); });
}

QString MessageViewerViewmodel::tooglePauseTopicSubscriptionFromScreen(const QString& topic) {
    if (!_projectManager->currentProject()) return QString();
    return vlmErrorTextOf([&] { tooglePauseTopicSubscription(topic); });
}

void MessageViewerViewmodel::reportTopicSubscribed() const {
    const QString action = QStringLiteral("Topic subscribed");
    // A tracker that has been set replaces the service entirely, so the action is reported in one
    // place only.
    if (_usageTracker) {
        _usageTracker(action);
        return;
    }
    // Never fails: the service reports its own errors as diagnostics.
    PiwikTrackingService().trackAction(action);
}

void MessageViewerViewmodel::subscribeToBranch(const QString& path) {
    addTopicSubscription(TopicSubscription(branchFilterOf(path), MqttQos::atLeastOnce));
}

void MessageViewerViewmodel::unsubscribeFromBranch(const QString& path) {
    // Fetched before the loop, so a source that is not live throws before anything is looked up.
    // The loop runs over a list of its own, which removing subscriptions does not disturb.
    MessageViewer& live = _liveViewer();
    for (const auto& subscription : subscriptionsInBranch(path)) live.removeTopicSubscription(subscription.topic);
}

void MessageViewerViewmodel::clearRetainedTopic() {
    const auto& message = _requireSelection();
    // In MQTT a retained message with an empty payload makes the broker delete the one it holds
    // for the topic. The retain flag is what matters here: without it the stored message would
    // stay.
    _liveViewer().publishTopic(message->topic, QString(), MqttPayloadType::string, true, MqttQos::atLeastOnce);
}

// Sends the payload as binary so that its bytes go out unchanged, with the flags and properties it
// came with. A message received as retained is thus retained again.
void MessageViewerViewmodel::rePublish() {
    const auto& message = _requireSelection();
    _liveViewer().publishTopic(message->topic, message->payload, MqttPayloadType::binary, message->retain, message->qos,
                               message->properties);
}

// ---------------------------------------------------------------- events

void MessageViewerViewmodel::_onMessageReceived(const ReceivedMqttMessagePtr& message) {
    // The availability flags move from false to true with the first message
    // of their profile; the states are fed while their view shows.
    // A topic's profile never changes, so only a topic new to the buffer can
    // turn a flag: the others were looked at when they came, or when the
    // flags were last worked out from the buffer.
    if ((_fleetSeen == false || _sparkplugSeen == false) && messageBuffer().topicsQueued() != _topicsClassified) {
        // Noted before the match, so that further messages of known topics skip the registry while
        // this count stands still.
        _topicsClassified = messageBuffer().topicsQueued();
        const auto match = _decoding->registry().match(message->topic);
        // An unset flag is not equal to false and is left alone: canShowFleet() works it out from
        // the buffer when asked. Only a flag already known to be false can turn true here.
        if (_fleetSeen == false && _showsRobot(match)) _fleetSeen = true;
        if (_sparkplugSeen == false && _isSparkplug(match)) _sparkplugSeen = true;
    }
    _fleetView->add(message);
    _sparkplugView->add(message);
    if (_autoSelect && _selectedMessage && message->topic == _selectedMessage->topic &&
        !message->receivedOn.isAtSameMomentAs(_selectedMessage->receivedOn)) {
        // The newer message of the topic takes over at once and does not wait for the throttled
        // refresh. A message of the same moment as the selected one does not replace it.
        _selectedMessage = message;
        _notifyWithLiveViews();
    }
    _refreshThrottled();
}

// For a live source the buffered messages still count, so a notification is enough. For another
// source the protocol states are dropped and the flags worked out anew, and a protocol view that
// no longer has a matching topic gives way to the sequential one.
void MessageViewerViewmodel::_topicSubriptionsChanged() {
    if (isLive()) {
        _notifyWithLiveViews();
        return;
    }
    _dropProtocolStates();
    if ((_topicViewMode == TopicViewMode::Fleet && !canShowFleet()) ||
        (_topicViewMode == TopicViewMode::Sparkplug && !canShowSparkplug())) {
        // This notifies by itself, hence the return.
        setTopicViewMode(TopicViewMode::Sequential);
        return;
    }
    _notifyWithLiveViews();
}

// The selection, the mark and the protocol states let go of their messages before the decoding is
// swept, and the notification comes last, when no listener can meet a cleared message any more.
void MessageViewerViewmodel::_messagesCleared() {
    _selectedMessage = nullptr;
    _compareMessage = nullptr;
    _decoding->registry().clearCache();
    _dropProtocolStates();
    _decoding->sweep();
    _notifyWithLiveViews();
}

void MessageViewerViewmodel::_projectClosed() {
    _compareMessage = nullptr;
    _dropProtocolStates();
    // Comes last because it notifies: listeners then find the mark and the protocol states already
    // gone.
    setSelectedMessage(nullptr);
}

// The flags become unset, not false. Unset makes the next canShowFleet() or canShowSparkplug()
// search the buffer; false would mean that the search had been done.
void MessageViewerViewmodel::_dropProtocolStates() {
    _fleetSeen.reset();
    _sparkplugSeen.reset();
    _sparkplugView->drop();
    _fleetView->drop();
}

// Refreshes at once when the last refresh is at least kRefreshInterval ago, otherwise once when
// that time is up. Messages at 20% and 50% of an interval thus share one refresh at its end, and a
// burst cannot redraw the viewer for each message.
void MessageViewerViewmodel::_refreshThrottled() {
    if (disposed()) return;
    const auto remaining = _lastRefresh + kRefreshInterval - Clock::now();
    if (remaining < 1us) {
        // This refresh covers what a waiting timer was meant to show. Deleting a null timer does
        // nothing.
        delete _refreshTimer;
        _refreshTimer = nullptr;
        _lastRefresh = Clock::now();
        _decoding->sweep();
        _notifyWithLiveViews();
        return;
    }
    // The waiting timer will show this message too, so a second one would only add a refresh.
    if (_refreshTimer) return;
    _refreshTimer = new QTimer(this);
    _refreshTimer->setSingleShot(true);
    _refreshTimer->setTimerType(Qt::PreciseTimer);
    // Rounded up: a rest of 12.3 ms waits 13 ms. With 12 ms the timer would fire before the
    // interval is over and have to wait again.
    _refreshTimer->setInterval(std::chrono::ceil<std::chrono::milliseconds>(remaining));
    QTimer* timer = _refreshTimer;
    connect(timer, &QTimer::timeout, this, [this, timer] {
        // Deleted later, because this code runs inside the timer's own signal.
        timer->deleteLater();
        if (_refreshTimer != timer) return;
        // Cleared before the call below, which deletes _refreshTimer when the refresh is due and
        // would otherwise destroy the timer that is still emitting.
        _refreshTimer = nullptr;
        // Notifies, or waits again when a scroll moved the last refresh on.
        _refreshThrottled();
    });
    _refreshTimer->start();
}

void MessageViewerViewmodel::_updateStatsTimer() {
    // Only views that show ages or rates need the clock. The result depends on the mode and the
    // statistics switch, so both setters call this after storing their value.
    const bool mustRun =
        isLive() && ((_topicViewMode == TopicViewMode::Tree && _showTopicStats) || _topicViewMode == TopicViewMode::Fleet ||
                     _topicViewMode == TopicViewMode::Sparkplug);
    if (!mustRun) {
        delete _statsTimer;
        _statsTimer = nullptr;
        return;
    }
    // A running timer is kept, so a repeated call does not start its interval over.
    if (_statsTimer || disposed()) return;
    _statsTimer = new QTimer(this);
    _statsTimer->setInterval(kStatsInterval);
    // Ages, rates and times since the last message move on without traffic.
    connect(_statsTimer, &QTimer::timeout, this, [this] {
        // An empty buffer has nothing that ages.
        if (messageBuffer().length() > 0) _notifyWithLiveViews();
    });
    _statsTimer->start();
}

// ---------------------------------------------------------------- protocol views

bool MessageViewerViewmodel::_showsRobot(const std::optional<ProtocolTopic>& match) const {
    // A VDA 5050 vehicle shows itself by its connection, state or
    // visualization topic.
    if (!match || !match->profile || match->profile->id() != QLatin1String("vda5050")) return false;
    // A topic such as "order" belongs to the profile but gives false: it is addressed to a vehicle
    // and does not show that one is there.
    return match->messageType == QLatin1String("connection") || match->messageType == QLatin1String("state") ||
           match->messageType == QLatin1String("visualization");
}

bool MessageViewerViewmodel::_isSparkplug(const std::optional<ProtocolTopic>& match) const {
    return match && match->profile && match->profile->id() == QLatin1String("sparkplug");
}

// Searches the buffer once and keeps the answer, stopping at the first hit. Later messages raise a
// false answer in _onMessageReceived(), and _dropProtocolStates() makes the next call search
// again.
bool MessageViewerViewmodel::canShowFleet() {
    if (!_fleetSeen) {
        const auto& buffer = messageBuffer();
        // Set before the loop, whose condition reads the flag; an empty buffer thus leaves a
        // definite false.
        _fleetSeen = false;
        for (qsizetype i = 0; i < buffer.length() && !*_fleetSeen; ++i)
            _fleetSeen = _showsRobot(_decoding->registry().match(buffer.at(i)->topic));
    }
    return *_fleetSeen;
}

// Works as canShowFleet() does, but any topic of the Sparkplug profile is enough.
bool MessageViewerViewmodel::canShowSparkplug() {
    if (!_sparkplugSeen) {
        const auto& buffer = messageBuffer();
        _sparkplugSeen = false;
        for (qsizetype i = 0; i < buffer.length() && !*_sparkplugSeen; ++i)
            _sparkplugSeen = _isSparkplug(_decoding->registry().match(buffer.at(i)->topic));
    }
    return *_sparkplugSeen;
}

// The state topics of all VDA 5050 vehicles share the key "vda5050/state", so a series chosen for
// one vehicle also holds for the next. A topic without a profile is its own key. The message must
// not be null.
QString MessageViewerViewmodel::seriesKeyOf(const ReceivedMqttMessagePtr& message) const {
    const auto match = _decoding->registry().match(message->topic);
    if (match && match->profile) return match->profile->id() + QLatin1Char('/') + match->messageType;
    return message->topic;
}

// The names come from the selected message alone. A message without an interpretation gives an
// empty list, which makes getChartValues() read payloads as plain numbers.
QStringList MessageViewerViewmodel::chartSeries() {
    QStringList names;
    if (auto interpretation = _decoding->interpret(_selectedMessage)) {
        for (const auto& [name, value] : interpretation->chartValues) names.append(name);
    }
    return names;
}

std::optional<QString> MessageViewerViewmodel::selectedChartSeries() {
    const QStringList names = chartSeries();
    if (names.isEmpty()) return std::nullopt;
    const auto chosen = _chartSeriesChoice.constFind(seriesKeyOf(_selectedMessage));
    // A remembered choice counts only if the selected message has that series. With "speed"
    // chosen, a message of the same key that offers only "battery" shows "battery", and the choice
    // is kept for messages that have it.
    if (chosen != _chartSeriesChoice.cend() && names.contains(*chosen)) return *chosen;
    return names.first();
}

void MessageViewerViewmodel::setSelectedChartSeries(const std::optional<QString>& name) {
    if (!_selectedMessage || !name) return;
    _chartSeriesChoice.insert(seriesKeyOf(_selectedMessage), *name);
    notifyListeners();
}

// Gives the points newest first, from named series where the selected message has them and from
// plain numeric payloads otherwise. Messages that yield no value are passed over.
std::vector<std::pair<DateTime, double>> MessageViewerViewmodel::getChartValues() {
    std::vector<std::pair<DateTime, double>> points;
    if (!_selectedMessage) return points;
    auto messages = messageBuffer().getTopicMessages(_selectedMessage->topic);
    // The topic's queue is newest first already; a stable sort keeps that
    // order for equal times.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a->receivedOn.isAfter(b->receivedOn); });
    // Settled once from the selected message and then looked for in the older ones, so that one
    // chart does not mix series.
    const auto series = selectedChartSeries();
    for (const auto& message : messages) {
        // The limit counts points, not messages, and cuts off the oldest ones because the newest
        // come first.
        if (qsizetype(points.size()) >= kChartPointLimit) break;
        if (!series) {
            if (auto number = _numberOf(message->payload)) points.emplace_back(message->receivedOn, *number);
            continue;
        }
        if (auto interpretation = _decoding->interpret(message)) {
            for (const auto& [name, value] : interpretation->chartValues) {
                if (name == *series) {
                    points.emplace_back(message->receivedOn, value);
                    break;
                }
            }
        }
    }
    return points;
}

// Gives the payload texts of the selected topic, newest first. Unlike the chart it leaves out no
// message: a text that is no position still takes one of the kMapTextLimit places.
QStringList MessageViewerViewmodel::getValues() const {
    QStringList texts;
    if (!_selectedMessage) return texts;
    auto messages = messageBuffer().getTopicMessages(_selectedMessage->topic);
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a->receivedOn.isAfter(b->receivedOn); });
    for (const auto& message : messages) {
        if (texts.size() >= kMapTextLimit) break;
        texts.append(PayloadUtils::safePayloadToString(message->payload));
    }
    return texts;
}

std::optional<double> MessageViewerViewmodel::_numberOf(const QByteArray& payload) {
    // A decimal number, as typed ("1", "-3.5", "2e3"); never NaN or infinity.
    // No number is this long: large payloads (images, files) are not turned
    // into text on every refresh of the chart and the statistics.
    if (payload.size() > kMaxNumberPayloadSize) return std::nullopt;
    const QString text = PayloadUtils::safePayloadToString(payload).trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Starts from the first number found and not from 0, which would be wrong for one-sided values:
// for -3 and -7 the maximum is -3. Without a numeric payload the result stays empty. All buffered
// messages of the topic take part, without the chart's limit.
template <typename Fold>
std::optional<double> MessageViewerViewmodel::_foldSelectedNumbers(Fold fold) const {
    if (!_selectedMessage) return std::nullopt;
    std::optional<double> result;
    for (const auto& message : messageBuffer().getTopicMessages(_selectedMessage->topic)) {
        if (auto number = _numberOf(message->payload)) result = result ? fold(*result, *number) : *number;
    }
    return result;
}

std::optional<double> MessageViewerViewmodel::getMaxValue() const {
    return _foldSelectedNumbers([](double a, double b) { return std::max(a, b); });
}

std::optional<double> MessageViewerViewmodel::getMinValue() const {
    return _foldSelectedNumbers([](double a, double b) { return std::min(a, b); });
}

// Does not use the fold, because it needs the number of numeric payloads as well as their sum:
// "10", "abc" and "20" give 30 / 2 = 15.
std::optional<double> MessageViewerViewmodel::getAvgValue() const {
    if (!_selectedMessage) return std::nullopt;
    double sum = 0;
    qsizetype count = 0;
    for (const auto& message : messageBuffer().getTopicMessages(_selectedMessage->topic)) {
        if (auto number = _numberOf(message->payload)) {
            sum += *number;
            ++count;
        }
    }
    // Keeps a topic without numbers from dividing by zero.
    if (count == 0) return std::nullopt;
    return sum / double(count);
}

// ---------------------------------------------------------------- saving the buffer

qint64 MessageViewerViewmodel::droppedCount() const { return messageBuffer().droppedCount(); }
qint64 MessageViewerViewmodel::messageCount() const { return messageBuffer().length(); }

// Takes the name by value, because a coroutine may go on after the caller's string is gone. What
// is to be saved is gathered before the wait, and no member is read after it.
QCoro::Task<RecordingInfo> MessageViewerViewmodel::saveAsRecording(QString name) {
    RecorderService& recorder = _recorder ? *_recorder : ServiceRegistry::instance().get<RecorderService>();
    const auto& buffer = messageBuffer();
    QList<ReceivedMqttMessagePtr> messages;
    messages.reserve(buffer.length());
    // Copies the pointers, so messages that arrive or are dropped during the save do not change
    // the recording.
    for (qsizetype i = 0; i < buffer.length(); ++i) messages.append(buffer.at(i));
    QList<RecorderFilter> filters;
    std::optional<QString> projectName;
    MqttSettings settings;
    // Without an open project the messages are saved with no filters, no project name and default
    // settings.
    if (const auto project = _projectManager->currentProject()) {
        for (const TopicSubscription& subscription : project->topicSubscriptions) {
            RecorderFilter filter;
            filter.filter = TopicSubscription::topicFilterOf(subscription.topic);
            filter.qos = subscription.qos;
            filter.color = subscription.color;
            filters.append(filter);
        }
        projectName = project->name;
        // A copy, since the settings are moved into the call below and the project must keep its
        // own.
        settings = project->mqttSettings.copy();
    }
    RecordingInfo info = co_await recorder.saveMessages(std::move(name), std::move(messages), std::move(filters),
                                                        std::move(projectName), std::move(settings));
    co_return info;
}

// Returns without waiting for the save; the outcome arrives as recordingSaved or
// recordingSaveFailed.
void MessageViewerViewmodel::saveBufferAs(const QString& name) {
    const QPointer<MessageViewerViewmodel> self(this);
    // Counted now, because more messages may arrive during the save. QCoro tasks start at once, so
    // the buffer is copied within this same call and the number fits the recording.
    const qint64 count = messageBuffer().length();
    // The lambda captures nothing on purpose: its captures would end with this statement, while
    // parameters are copied into the coroutine and outlive the wait.
    [](QPointer<MessageViewerViewmodel> self, QString name, qint64 count) -> QCoro::Task<> {
        QString error;
        try {
            co_await self->saveAsRecording(name);
        } catch (const std::exception& e) {
            // Caught here because nobody awaits this task, so an exception would otherwise reach
            // no one.
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        // The view model may have been destroyed during the wait; the QPointer is null then and no
        // signal is sent.
        if (!self) co_return;
        if (error.isEmpty())
            Q_EMIT self->recordingSaved(name, count);
        else
            Q_EMIT self->recordingSaveFailed(error);
    }(self, name, count);
}
