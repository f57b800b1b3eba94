#pragma once

#include "app/common/utils/enum_names.h"
#include "app/mqtt/received_mqtt_message.h"
#include "app/messages/message_condition.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

// What the topic viewer's filter field tests.
enum class MessageFilterMode { topic, payload, condition };

inline constexpr EnumNames<MessageFilterMode, 3> kMessageFilterModeNames({{
    {MessageFilterMode::topic, "topic"},
    {MessageFilterMode::payload, "payload"},
    {MessageFilterMode::condition, "condition"},
}});

// The compiled form of what the user typed into the filter field: a test of
// a message's topic, of its payload text, or a message condition. A filter
// never changes once made, apart from its cache of results per message
// (keyed by the message object, without keeping it alive).
class MessageFilter {
public:
    // No filter (everything is shown) when the text is blank; otherwise the
    // compiled filter. Throws FormatException with the message to show when
    // the text does not compile.
    static std::shared_ptr<const MessageFilter> create(const QString& text, MessageFilterMode mode, bool regex);

    MessageFilterMode mode() const { return _mode; }
    const QString& text() const { return _text; }
    bool regex() const { return _regexFlag; }
    const std::optional<QRegularExpression>& compiledRegex() const { return _regex; }
    const std::optional<QString>& topicFilter() const { return _topicFilter; }
    const std::optional<MessageCondition>& condition() const { return _condition; }

    // Whether the message passes; remembered per message.
    bool matches(const ReceivedMqttMessagePtr& message) const;
    // The topic test alone, not remembered.
    bool matchesTopic(QStringView topic) const;

    MessageFilter(const MessageFilter&) = delete;
    MessageFilter& operator=(const MessageFilter&) = delete;

private:
    MessageFilter(QString text, MessageFilterMode mode, bool regex);

    bool evaluate(const ReceivedMqttMessage& message) const;
    bool textTest(const QString& text) const;

    struct CachedResult {
        std::weak_ptr<const ReceivedMqttMessage> message;
        bool matched = false;
    };

    MessageFilterMode _mode;
    QString _text;
    bool _regexFlag;
    std::optional<QRegularExpression> _regex;
    std::optional<QString> _topicFilter;
    std::optional<MessageCondition> _condition;
    QString _lowerNeedle;

    mutable QHash<const ReceivedMqttMessage*, CachedResult> _cache;
    mutable qsizetype _sweepAt = 4096;
};
