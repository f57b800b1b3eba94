#pragma once

#include "app/messages/topic_subscription.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

class MessageSource;
class MessageViewer;
class ProjectManager;

// The live message viewer behind a source; a programming error (StateError)
// for a recording.
MessageViewer& liveViewerOf(MessageSource& source);

// The subscriptions of a topic viewer, as its subscription panel and its
// tree's menu see and change them: the open project's list for the panel,
// which filters lie inside a branch, and the commands that add, remove and
// pause them (live viewer only). It notifies when the source's
// subscriptions change and when a project opens or closes.
class ViewerSubscriptions : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the topic viewer's view model")
    Q_PROPERTY(QVariantList topicSubscriptionList READ topicSubscriptionList NOTIFY changed)
    Q_PROPERTY(bool canChangeSubscriptions READ canChangeSubscriptions NOTIFY changed)

public:
    // Both outlive this object.
    ViewerSubscriptions(MessageSource& source, ProjectManager& projects, QObject* parent = nullptr);

    void dispose() override;

    // A live source with an open project.
    bool canChangeSubscriptions() const;
    static QString branchFilterOf(const QString& path) { return path + QStringLiteral("/#"); }
    bool isSubscribed(const QString& topic) const;
    // The subscriptions (shared ones by their plain filter) inside the branch.
    std::vector<TopicSubscription> subscriptionsInBranch(const QString& path) const;

    // The open project's subscriptions in their order, for the subscription
    // panel: maps of topic, color and paused; empty without a project.
    QVariantList topicSubscriptionList() const;

    void addTopicSubscription(const TopicSubscription& subscription);
    void removeTopicSubscription(const QString& topic);
    void togglePauseTopicSubscription(const QString& topic);
    Q_INVOKABLE void pauseAllTopics();
    Q_INVOKABLE void playAllTopics();
    // Subscribes to path/# with QoS 1 (DuplicateTopic when it exists).
    void subscribeToBranch(const QString& path);
    // Removes every subscription of subscriptionsInBranch(path).
    void unsubscribeFromBranch(const QString& path);

    // The panel's actions: they return the error's text, or "" when done.
    Q_INVOKABLE QString removeTopicSubscriptionFromScreen(const QString& topic);
    Q_INVOKABLE QString togglePauseTopicSubscriptionFromScreen(const QString& topic);
    // Reports the usage event of the add-topic dialog without waiting.
    Q_INVOKABLE void reportTopicSubscribed() const;
    // Where usage events go; the analytics service unless set (tests).
    void setUsageTracker(std::function<void(const QString&)> tracker) { _usageTracker = std::move(tracker); }

private:
    MessageSource& _source;
    ProjectManager& _projects;
    std::vector<QMetaObject::Connection> _connections;
    std::function<void(const QString&)> _usageTracker;
};
