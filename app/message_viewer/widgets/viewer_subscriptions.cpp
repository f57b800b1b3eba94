/*
 * Reads subscriptions from two places: the message source for topic and branch lookups, the open
 * project for the panel's list. Changes go to the live viewer behind the source, reached through
 * liveViewerOf, so a command on a recording throws StateError. The FromScreen variants hand the
 * panel a text instead, and events of the source and the project manager are passed on as one
 * plain notification until dispose().
 */
#include "app/message_viewer/widgets/viewer_subscriptions.h"

#include "app/message_viewer/message_viewer.h"
#include "app/model/project.h"
#include "app/project/project_manager.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "app/service/piwik_tracking_service.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/vlm_service_exception.h"

#include <QColor>
#include <algorithm>

MessageViewer& liveViewerOf(MessageSource& source) {
    auto* live = qobject_cast<MessageViewer*>(&source);
    // The class alone does not decide: a MessageViewer that is not live is refused like a source
    // of another class, for which the cast gives null.
    if (!live || !live->isLive()) throw StateError(QStringLiteral("This command needs the live message viewer"));
    return *live;
}

ViewerSubscriptions::ViewerSubscriptions(MessageSource& source, ProjectManager& projects, QObject* parent)
    : VlmChangeNotifier(parent), _source(source), _projects(projects) {
    const auto notify = [this] { notifyListeners(); };
    _connections.push_back(connect(&source, &MessageSource::topicSubscriptionsChangedEvent, this, notify));
    // The panel's list and canChangeSubscriptions() depend on the open project, so they must be
    // read again when it opens or closes.
    _connections.push_back(connect(&projects, &ProjectManager::projectOpenedEvent, this, notify));
    _connections.push_back(connect(&projects, &ProjectManager::projectClosedEvent, this, notify));
}

void ViewerSubscriptions::dispose() {
    // Disconnecting first keeps a later event of the source or project manager, which outlive this
    // object, from notifying through a disposed notifier.
    for (const auto& connection : _connections) disconnect(connection);
    _connections.clear();
    VlmChangeNotifier::dispose();
}

bool ViewerSubscriptions::canChangeSubscriptions() const { return _source.isLive() && _projects.currentProject(); }

bool ViewerSubscriptions::isSubscribed(const QString& topic) const {
    const auto subscriptions = _source.topicSubscriptions();
    // Compares the filter texts exactly: with only "a/#" subscribed, "a/b" does not count as
    // subscribed.
    return std::any_of(subscriptions.begin(), subscriptions.end(), [&](const auto& s) { return s.topic == topic; });
}

std::vector<TopicSubscription> ViewerSubscriptions::subscriptionsInBranch(const QString& path) const {
    // Path "a/b" gives "a/b/#", which in MQTT also matches the topic a/b itself, not just those
    // below it.
    const QString branch = branchFilterOf(path);
    std::vector<TopicSubscription> inBranch;
    for (auto& subscription : _source.topicSubscriptions()) {
        // The plain filter serves only for the comparison; the entry returned keeps its full
        // topic, which unsubscribeFromBranch passes on for removal.
        if (MqttTopicFilters::covers(branch, TopicSubscription::topicFilterOf(subscription.topic)))
            inBranch.push_back(std::move(subscription));
    }
    return inBranch;
}

QVariantList ViewerSubscriptions::topicSubscriptionList() const {
    QVariantList list;
    const auto& project = _projects.currentProject();
    if (!project) return list;
    for (const TopicSubscription& s : project->topicSubscriptions) {
        // fromRgba keeps the alpha of the stored number, which the QColor constructor taking a
        // QRgb would ignore.
        list << QVariantMap{{QStringLiteral("topic"), s.topic},
                            {QStringLiteral("color"), QColor::fromRgba(QRgb(s.color.color))},
                            {QStringLiteral("paused"), s.paused}};
    }
    return list;
}

void ViewerSubscriptions::addTopicSubscription(const TopicSubscription& subscription) {
    liveViewerOf(_source).addTopicSubscription(subscription);
}

void ViewerSubscriptions::removeTopicSubscription(const QString& topic) {
    liveViewerOf(_source).removeTopicSubscription(topic);
}

void ViewerSubscriptions::togglePauseTopicSubscription(const QString& topic) {
    liveViewerOf(_source).togglePauseTopicSubscription(topic);
}

void ViewerSubscriptions::pauseAllTopics() { liveViewerOf(_source).pauseAllTopics(); }

void ViewerSubscriptions::playAllTopics() { liveViewerOf(_source).playAllTopics(); }

void ViewerSubscriptions::subscribeToBranch(const QString& path) {
    addTopicSubscription(TopicSubscription(branchFilterOf(path), MqttQos::atLeastOnce));
}

void ViewerSubscriptions::unsubscribeFromBranch(const QString& path) {
    // Fetched before the loop, so a recording throws even when the branch holds no subscription.
    // The loop runs over a separate list, which the removals do not alter.
    MessageViewer& live = liveViewerOf(_source);
    for (const auto& subscription : subscriptionsInBranch(path)) live.removeTopicSubscription(subscription.topic);
}

QString ViewerSubscriptions::removeTopicSubscriptionFromScreen(const QString& topic) {
    // Without a project nothing is removed, and the panel gets the same empty text as after a
    // success.
    if (!_projects.currentProject()) return QString();
    return vlmErrorTextOf([&] { removeTopicSubscription(topic); });
}

QString ViewerSubscriptions::togglePauseTopicSubscriptionFromScreen(const QString& topic) {
    if (!_projects.currentProject()) return QString();
    return vlmErrorTextOf([&] { togglePauseTopicSubscription(topic); });
}

void ViewerSubscriptions::reportTopicSubscribed() const {
    const QString action = QStringLiteral("Topic subscribed");
    if (_usageTracker) {
        _usageTracker(action);
        return;
    }
    // Never fails: the service reports its own errors as diagnostics.
    PiwikTrackingService().trackAction(action);
}
