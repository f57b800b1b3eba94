#pragma once

#include "app/common/utils/json_qt.h"
#include "app/messages/topic_color.h"
#include "app/mqtt/mqtt_subscription.h"
#include "app/mqtt/mqtt_types.h"

#include <QString>
#include <optional>
#include <vector>

// One topic filter of a project with its QoS, colour, paused flag and the
// MQTT 5 subscription options. The broker session takes it as the plain
// `MqttSubscription` it extends.
class TopicSubscription : public MqttSubscription {
public:
    struct Options {
        std::optional<TopicColor> color;  // none: a random default colour
        bool noLocal = false;
        bool paused = false;
        bool retainAsPublished = false;
        SubscriptionRetainHandling retainHandling = SubscriptionRetainHandling::sendOnSubscribe;
    };

    // Throws VlmError "Invalid topic '<topic>'" when the topic holds more
    // than one "#".
    TopicSubscription(QString topic, MqttQos qos);
    TopicSubscription(QString topic, MqttQos qos, Options options);

    // topic, qos, noLocal, retainAsPublished, retainHandling: MqttSubscription's
    TopicColor color;
    bool paused = false;

    // The filter without a "$share/<group>/" prefix: "$share/g1/a/+" gives
    // "a/+"; "$share/g1" stays as it is.
    static QString topicFilterOf(const QString& filter);

    // How well `topic` matches `filter`: 2 exactly, 1 through "+", 0 through
    // "#", -1 not at all.
    static int isTopicSubscriptionMatch(const QString& topic, const QString& filter);

    // The best matching subscription for `topic`: the first of the highest
    // score; none when nothing matches. Paused subscriptions are not special.
    static std::optional<TopicSubscription> getTopicSubscriptionMatch(const QString& topic,
                                                                      const std::vector<TopicSubscription>& subscriptions);
    // The same, as an index into `subscriptions` (-1 when nothing matches).
    static qsizetype bestMatchIndex(const QString& topic, const std::vector<TopicSubscription>& subscriptions);

    ordered_json toJson() const;
    // Throws TypeError for a missing topic or QoS or a value of the wrong
    // kind, ArgumentError for an unknown QoS or retain-handling name, and the
    // constructor's error for an invalid topic.
    static TopicSubscription fromJson(const ordered_json& json);

    bool operator==(const TopicSubscription&) const = default;
};
