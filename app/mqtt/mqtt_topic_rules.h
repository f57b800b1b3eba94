#pragma once

#include <QString>
#include <optional>

// What MQTT allows in the texts a client sends: topic names, topic filters
// and other UTF-8 strings. Each check gives the reason a text is refused, or
// none when the text may be sent. The client refuses such texts itself, with
// this reason, instead of sending a packet for which the broker would end
// the connection.
namespace MqttTopicRules {

// A topic name of a PUBLISH or a will: not empty, no "+" or "#", no U+0000,
// at most 65535 bytes of UTF-8.
std::optional<QString> topicNameError(const QString& topic);

// A topic filter of a SUBSCRIBE or UNSUBSCRIBE: not empty, "#" only as the
// whole last level, "+" only as a whole level, no U+0000, at most 65535
// bytes; a shared subscription "$share/<name>/<filter>" has a name without
// wildcards and a filter.
std::optional<QString> topicFilterError(const QString& filter);

// Any other UTF-8 string of a packet (`what` names it in the reason): no
// U+0000, at most 65535 bytes.
std::optional<QString> stringError(const QString& what, const QString& text);

}  // namespace MqttTopicRules
