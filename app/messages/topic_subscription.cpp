/*
 * Builds topic subscriptions, finds the one that fits a topic best, and converts them to and from
 * JSON. Both constructors and fromJson() end in the constructor that takes Options, so the topic
 * check and the choice of colour happen in one place. Matching scores each filter through
 * MqttTopicFilters and keeps the best index, from which getTopicSubscriptionMatch() makes its
 * result.
 */
#include "app/messages/topic_subscription.h"

#include "app/common/utils/json_read.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "vlm_kit/src/service/errors.h"

namespace {

// Turns the name under `key` into its enumeration value. An empty `fallback` marks the key as
// required: requireString() then supplies the error, and the dereference of `text` below is not
// reached.
template <typename E, std::size_t N>
E enumFromJson(const ordered_json& json, const char* key, const EnumNames<E, N>& names, std::optional<E> fallback) {
    const std::optional<QString> text = json_read::optionalString(json, key);
    if (!text) {
        if (fallback) return *fallback;
        json_read::requireString(json, key);  // throws: the key is required
    }
    const auto value = names.fromName(*text);
    if (!value) {
        // Both texts go in through one arg() call, so a "%2" inside the unknown name is not itself
        // replaced.
        throw ArgumentError(QStringLiteral("`%1` is not one of the supported values: %2").arg(*text, names.list()));
    }
    return *value;
}

}  // namespace

TopicSubscription::TopicSubscription(QString topic_, MqttQos qos_) : TopicSubscription(std::move(topic_), qos_, Options{}) {}

TopicSubscription::TopicSubscription(QString topic_, MqttQos qos_, Options options)
    : MqttSubscription{std::move(topic_), qos_, options.noLocal, options.retainAsPublished, options.retainHandling},
      paused(options.paused) {
    // Reads the `topic` member, since `topic_` has already been moved into the base. "a/#" passes,
    // "#/a/#" throws.
    if (topic.count(QLatin1Char('#')) > 1) throw VlmError(QStringLiteral("Invalid topic '%1'").arg(topic));
    // A colour is drawn only when none was given, so JSON without a colour can get a different one
    // at each read.
    color = options.color ? *options.color : TopicColor::random();
}

QString TopicSubscription::topicFilterOf(const QString& filter) { return MqttTopicFilters::withoutSharePrefix(filter); }

int TopicSubscription::isTopicSubscriptionMatch(const QString& topic, const QString& filter) {
    return MqttTopicFilters::subscriptionMatch(topic, filter);
}

qsizetype TopicSubscription::bestMatchIndex(const QString& topic, const std::vector<TopicSubscription>& subscriptions) {
    qsizetype best = -1;
    int bestScore = -1;
    for (std::size_t i = 0; i < subscriptions.size(); ++i) {
        const int score = isTopicSubscriptionMatch(topic, subscriptions[i].topic);
        // 2 is the highest score, so no later subscription can beat it.
        if (score == 2) return qsizetype(i);
        // The strict comparison keeps the earlier of two equal scores, and a score of -1 never
        // replaces the initial -1. For "a/b", the filters "#", "a/+", "+/b" score 0, 1, 1 and
        // index 1 wins.
        if (score > bestScore) {
            bestScore = score;
            best = qsizetype(i);
        }
    }
    return best;
}

std::optional<TopicSubscription> TopicSubscription::getTopicSubscriptionMatch(
    const QString& topic, const std::vector<TopicSubscription>& subscriptions) {
    const qsizetype at = bestMatchIndex(topic, subscriptions);
    if (at < 0) return std::nullopt;
    // The caller gets a copy, so changes to it do not reach the list; bestMatchIndex() serves for
    // that.
    return subscriptions[std::size_t(at)];
}

ordered_json TopicSubscription::toJson() const {
    ordered_json j = ordered_json::object();
    j["topic"] = topic;
    // Enumerations are stored by name, from the same tables that fromJson() looks them up in.
    j["qos"] = kMqttQosNames.name(qos);
    j["color"] = color.toJson();
    j["paused"] = paused;
    j["noLocal"] = noLocal;
    j["retainAsPublished"] = retainAsPublished;
    j["retainHandling"] = kSubscriptionRetainHandlingNames.name(retainHandling);
    return j;
}

TopicSubscription TopicSubscription::fromJson(const ordered_json& json) {
    using namespace json_read;
    requireObject(json, "A topic subscription");
    Options options;
    if (const ordered_json* color = find(json, "color")) options.color = TopicColor::fromJson(*color);
    options.paused = boolOr(json, "paused", false);
    options.noLocal = boolOr(json, "noLocal", false);
    options.retainAsPublished = boolOr(json, "retainAsPublished", false);
    options.retainHandling = enumFromJson(json, "retainHandling", kSubscriptionRetainHandlingNames,
                                          std::optional(SubscriptionRetainHandling::sendOnSubscribe));
    const QString topic = requireString(json, "topic");
    // The empty fallback makes the QoS required, unlike the retain handling above.
    const MqttQos qos = enumFromJson(json, "qos", kMqttQosNames, std::optional<MqttQos>());
    return TopicSubscription(topic, qos, options);
}
