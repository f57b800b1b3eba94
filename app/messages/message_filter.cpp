/*
 * Compiles the filter field's text once and then tests messages against it. create trims the text
 * and prepares just what the mode needs: a condition, a regular expression, a wildcard topic
 * filter or a lower-case search text. matches answers from a cache keyed by message address and
 * calls evaluate on a miss, which picks the topic, payload or condition test. The cache holds weak
 * references, so it must check that an entry's message is still alive before using it.
 */
#include "app/messages/message_filter.h"

#include "app/common/utils/utf8_text.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "vlm_kit/src/service/errors.h"

namespace {

QString trimmed(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && Utf8Text::isWhitespace(text[start].unicode())) ++start;
    while (end > start && Utf8Text::isWhitespace(text[end - 1].unicode())) --end;
    return text.mid(start, end - start);
}

// A condition typed without a topic filter applies to every topic. A topic
// filter such as "$SYS/#" is not taken for a path.
QString withTopicFilter(const QString& t) {
    const bool startsWithPath = t.startsWith(u'$') &&
                                (t.size() == 1 || t[1] == u'.' || t[1] == u'[' || Utf8Text::isWhitespace(t[1].unicode()));
    static const QString comparisons[] = {QStringLiteral("=="), QStringLiteral("!="), QStringLiteral(">="),
                                          QStringLiteral("<="), QStringLiteral(">"),  QStringLiteral("<"),
                                          QStringLiteral("~"),  QStringLiteral("contains ")};
    bool startsWithComparison = false;
    for (const QString& c : comparisons) startsWithComparison = startsWithComparison || t.startsWith(c);
    return startsWithPath || startsWithComparison ? QStringLiteral("# ") + t : t;
}

// A "+" counts only as a whole level, so "a+b" is searched for as plain text; a "#" anywhere sends
// the text to validation instead.
bool isWildcardFilter(const QString& t) {
    if (t.contains(u'#')) return true;
    for (const QStringView level : QStringView(t).split(u'/')) {
        if (level == u"+") return true;
    }
    return false;
}

}  // namespace

MessageFilter::MessageFilter(QString text, MessageFilterMode mode, bool regex)
    : _mode(mode), _text(std::move(text)), _regexFlag(regex) {}

std::shared_ptr<const MessageFilter> MessageFilter::create(const QString& text, MessageFilterMode mode, bool regex) {
    const QString t = trimmed(text);
    if (t.isEmpty()) return nullptr;
    // The original text is kept for text(), while everything below is compiled from the trimmed
    // one. The private constructor rules out std::make_shared.
    std::shared_ptr<MessageFilter> filter(new MessageFilter(text, mode, regex));
    if (mode == MessageFilterMode::condition) {
        filter->_condition = MessageCondition::parse(withTopicFilter(t));
    } else if (regex) {
        QRegularExpression expression(t, QRegularExpression::CaseInsensitiveOption);
        if (!expression.isValid()) {
            throw FormatException(QStringLiteral("\"%1\" is no valid regular expression").arg(t));
        }
        expression.optimize();
        filter->_regex = std::move(expression);
    } else if (mode == MessageFilterMode::topic && isWildcardFilter(t)) {
        if (MqttTopicFilters::validateFilter(t)) {
            throw FormatException(QStringLiteral("+ and # must fill a whole level, # only the last one"));
        }
        filter->_topicFilter = t;
    }
    filter->_lowerNeedle = t.toLower();
    return filter;
}

// The message must not be null, as a miss dereferences it.
bool MessageFilter::matches(const ReceivedMqttMessagePtr& message) const {
    const ReceivedMqttMessage* key = message.get();
    auto it = _cache.constFind(key);
    // A message that died may have left its address to a new one: its entry
    // has expired and is replaced.
    if (it != _cache.cend() && !it->message.expired()) return it->matched;

    const bool matched = evaluate(*message);
    // Entries of dead messages are dropped only when the limit is reached. The next limit is twice
    // what survived, at least 4096: 3000 survivors give 6000, 1000 give 4096. This spreads the
    // cost of a sweep over many insertions.
    if (_cache.size() >= _sweepAt) {
        _cache.removeIf([](const auto& entry) { return entry.value().message.expired(); });
        _sweepAt = std::max<qsizetype>(4096, _cache.size() * 2);
    }
    _cache.insert(key, CachedResult{message, matched});
    return matched;
}

bool MessageFilter::evaluate(const ReceivedMqttMessage& message) const {
    switch (_mode) {
    case MessageFilterMode::topic:
        return matchesTopic(message.topic);
    case MessageFilterMode::payload:
        return textTest(Utf8Text::decodeLenient(message.payload));
    case MessageFilterMode::condition:
        return _condition->matches(message.topic, message.payload);
    }
    return false;
}

bool MessageFilter::matchesTopic(QStringView topic) const {
    // Set only for a wildcard filter in topic mode; other topic texts fall through to the text
    // test.
    if (_topicFilter) return MqttTopicFilters::matches(topic, *_topicFilter);
    return textTest(topic.toString());
}

bool MessageFilter::textTest(const QString& text) const {
    if (_regex) return _regex->match(text).hasMatch();
    // Both sides are in lower case, the search text since create, so the search ignores case like
    // the regular expression does.
    return text.toLower().contains(_lowerNeedle);
}
