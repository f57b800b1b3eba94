#include "message_viewer_viewmodel.h"

#include "app/documentation/documentation_service.h"
#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/viewer_live_view_host.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "vlm_kit/src/service/service_registry.h"

#include <initializer_list>
#include <utility>

MessageViewerViewmodel::MessageViewerViewmodel(QObject* parent) : MessageViewerViewmodel(Dependencies{}, parent) {}

MessageViewerViewmodel::MessageViewerViewmodel(Dependencies dependencies, QObject* parent)
    : VlmChangeNotifier(parent),
      _messageViewer(dependencies.source ? dependencies.source
                                         : static_cast<MessageSource*>(&ServiceRegistry::instance().get<MessageViewer>())),
      _adapter(dependencies.adapter ? dependencies.adapter : &ServiceRegistry::instance().get<MqttAdapter>()),
      _projectManager(dependencies.projectManager ? dependencies.projectManager
                                                  : &ServiceRegistry::instance().get<ProjectManager>()) {
    MessageSource& source = *_messageViewer;
    _decoding = new MessageDecoding(
        source, dependencies.registry ? std::move(*dependencies.registry) : ProtocolRegistry::standard(), this);
    _pacing = new RefreshPacing(
        [this] {
            _decoding->sweep();
            _notifyWithLiveViews();
        },
        // Ages, rates and times since the last message move on without traffic.
        [this] {
            if (messageBuffer().length() > 0) _notifyWithLiveViews();
        },
        this);
    _filter = new ViewerFilter(this);
    _collapsedSections = new CollapsedSections(this);
    _selectedTopic = new SelectedTopic(
        source, *_decoding, [this]() -> const ReceivedMqttMessagePtr& { return _selectedMessage; }, this);
    _treeExpansion = new TopicTreeExpansion(source, this);
    _subscriptionsState = new ViewerSubscriptions(source, *_projectManager, this);
    _bufferSaver = new BufferSaver(source, *_projectManager, dependencies.recorder, this);
    _protocolViews = std::make_unique<ProtocolViewAvailability>(source, _decoding->registry());
    // Another filter, a topic read another way, a section collapsed, another
    // chart series or another row expanded changes what the screens show.
    for (VlmChangeNotifier* part :
         std::initializer_list<VlmChangeNotifier*>{_filter, _decoding, _collapsedSections, _selectedTopic, _treeExpansion})
        part->addListener([this] { notifyListeners(); });
    _host = std::make_unique<ViewerLiveViewHost>(*this);
    _fleetView = new FleetLiveView(*_host, this);
    _sparkplugView = new SparkplugLiveView(*_host, this);
    // What the live views show follows the messages, the selection, the
    // source and the connection; the viewer's other settings are not theirs.
    // The buffer's figures for saving it follow every refresh.
    addListener([this] {
        _bufferSaver->notifyListeners();
        if (!_liveViewsToo) return;
        _fleetView->notifyListeners();
        _sparkplugView->notifyListeners();
    });
    _subscriptions.push_back(
        connect(&source, &MessageSource::messageReceivedEvent, this, &MessageViewerViewmodel::_onMessageReceived));
    _subscriptions.push_back(connect(&source, &MessageSource::topicSubscriptionsChangedEvent, this,
                                     &MessageViewerViewmodel::_topicSubscriptionsChanged));
    _subscriptions.push_back(
        connect(&source, &MessageSource::messagesClearedEvent, this, &MessageViewerViewmodel::_messagesCleared));
    _subscriptions.push_back(
        connect(_projectManager, &ProjectManager::projectClosedEvent, this, &MessageViewerViewmodel::_projectClosed));
    // The command bar's publish and retained buttons follow the main connection.
    _subscriptions.push_back(connect(_adapter, &MqttAdapter::connectedEvent, this, [this] { _notifyWithLiveViews(); }));
    _subscriptions.push_back(connect(_adapter, &MqttAdapter::disconnectedEvent, this, [this] { _notifyWithLiveViews(); }));
    // The tree marks documented topics.
    _documentation = dependencies.documentation ? dependencies.documentation
                                                : ServiceRegistry::instance().find<DocumentationService>();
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

void MessageViewerViewmodel::dispose() {
    _pacing->stop();
    for (const auto& subscription : _subscriptions) disconnect(subscription);
    _subscriptions.clear();
    _fleetView->dispose();
    _sparkplugView->dispose();
    for (VlmChangeNotifier* part : std::initializer_list<VlmChangeNotifier*>{
             _filter, _decoding, _collapsedSections, _selectedTopic, _treeExpansion, _subscriptionsState, _bufferSaver})
        part->dispose();
    VlmChangeNotifier::dispose();
}

void MessageViewerViewmodel::_notifyWithLiveViews() {
    // The live views hear it inside this notification (its first listener),
    // so that it is one refresh of the whole viewer.
    const bool outer = std::exchange(_liveViewsToo, true);
    notifyListeners();
    _liveViewsToo = outer;
}

// ---------------------------------------------------------------- reading

bool MessageViewerViewmodel::isConnected() const { return _adapter->isConnected(); }

std::optional<QString> MessageViewerViewmodel::documentedTitle(const QString& topic) const {
    if (!_documentation) return std::nullopt;
    const auto match = _documentation->match(topic);
    if (!match || match->node->title.isEmpty()) return std::nullopt;
    return match->node->title;
}

DateTime MessageViewerViewmodel::statsReference() const {
    if (!isLive()) {
        if (auto newest = messageBuffer().getLastMessage()) return newest->receivedOn;
    }
    return DateTime::now();
}

// ---------------------------------------------------------------- settings

void MessageViewerViewmodel::setTopicViewMode(TopicViewMode mode) {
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

void MessageViewerViewmodel::setGroupTimePeriodName(const QString& name) {
    if (const auto period = kMessageGroupTimePeriodNames.fromName(name)) setGroupTimePeriod(*period);
}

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

void MessageViewerViewmodel::markForCompare() {
    _compareMessage = _selectedMessage;
    notifyListeners();
}

void MessageViewerViewmodel::clearMark() {
    _compareMessage = nullptr;
    notifyListeners();
}

void MessageViewerViewmodel::setShown(bool shown) {
    if (_shown == shown) return;
    _shown = shown;
    _updateStatsTimer();
    // No screen waits for a refresh while hidden; being shown refreshes.
    shown ? _pacing->refreshNow() : _pacing->cancelPending();
}

void MessageViewerViewmodel::delayViewUpdate() { _pacing->holdOff(); }

// ---------------------------------------------------------------- live commands

void MessageViewerViewmodel::clearMessages() { liveViewerOf(*_messageViewer).clearMessages(); }

// ---------------------------------------------------------------- events

void MessageViewerViewmodel::_onMessageReceived(const ReceivedMqttMessagePtr& message) {
    // The states are fed while their view shows.
    _protocolViews->noteArrival(message);
    _fleetView->add(message);
    _sparkplugView->add(message);
    if (_autoSelect && _selectedMessage && message->topic == _selectedMessage->topic &&
        !message->receivedOn.isAtSameMomentAs(_selectedMessage->receivedOn)) {
        _selectedMessage = message;
        _notifyWithLiveViews();
    }
    if (!disposed() && _shown) _pacing->requestRefresh();
}

void MessageViewerViewmodel::_topicSubscriptionsChanged() {
    if (isLive()) {
        _notifyWithLiveViews();
        return;
    }
    _dropProtocolStates();
    if ((_topicViewMode == TopicViewMode::Fleet && !canShowFleet()) ||
        (_topicViewMode == TopicViewMode::Sparkplug && !canShowSparkplug())) {
        setTopicViewMode(TopicViewMode::Sequential);
        return;
    }
    _notifyWithLiveViews();
}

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
    setSelectedMessage(nullptr);
}

void MessageViewerViewmodel::_dropProtocolStates() {
    _protocolViews->reset();
    _sparkplugView->drop();
    _fleetView->drop();
}

void MessageViewerViewmodel::_updateStatsTimer() {
    const bool mustRun =
        isLive() && _shown &&
        ((_topicViewMode == TopicViewMode::Tree && _showTopicStats) || _topicViewMode == TopicViewMode::Fleet ||
         _topicViewMode == TopicViewMode::Sparkplug);
    // Ticks stop for good with dispose.
    _pacing->setTicking(mustRun);
}
