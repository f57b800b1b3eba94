/*
 * Checks texts before they go into a packet and answers with a readable reason for the first rule
 * broken. The name and filter checks both refuse an empty text, then run `stringError`, then look
 * at the wildcards. Unlike `MqttTopicFilters::validateFilter`, the filter check accepts a
 * well-formed shared subscription and a filter of spaces only.
 */
#include "app/mqtt/mqtt_topic_rules.h"

#include <QStringList>

namespace MqttTopicRules {
namespace {

// MQTT puts a two-byte length before a string, so 65535 is the largest it can state.
constexpr qsizetype kMaxStringBytes = 0xffff;

bool holdsNull(const QString& text) { return text.contains(QChar(u'\0')); }

// The UTF-8 length without building the bytes: each UTF-16 unit below 0x80
// is one byte, below 0x800 two, a surrogate half two (four for the pair),
// anything else three.
qsizetype utf8Length(const QString& text) {
    qsizetype n = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // U+20AC gives 3, and a pair such as U+1F600 gives 2 + 2. Surrogate halves lie above
        // 0x800, so without their own test a pair would count as 6.
        n += u < 0x80 ? 1 : (u < 0x800 || c.isSurrogate()) ? 2 : 3;
    }
    return n;
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

std::optional<QString> stringError(const QString& what, const QString& text) {
    if (holdsNull(text)) return what + QStringLiteral(" must not hold the null character (U+0000)");
    if (utf8Length(text) > kMaxStringBytes) return what + QStringLiteral(" is longer than 65535 bytes");
    return std::nullopt;
}

std::optional<QString> topicNameError(const QString& topic) {
    if (topic.isEmpty()) return QStringLiteral("The topic must not be empty");
    if (auto error = stringError(QStringLiteral("The topic"), topic)) return error;
    for (QChar c : topic) {
        if (c == u'+' || c == u'#') {
            return QStringLiteral("The topic ") + quoted(topic) + QStringLiteral(" must not hold the wildcards \"+\" or \"#\"");
        }
    }
    return std::nullopt;
}

std::optional<QString> topicFilterError(const QString& filter) {
    if (filter.isEmpty()) return QStringLiteral("The topic filter must not be empty");
    if (auto error = stringError(QStringLiteral("The topic filter"), filter)) return error;
    // Built after `stringError` has passed, so the quoted filter holds no null character and its
    // length is bounded.
    const QString invalid = QStringLiteral("The topic filter ") + quoted(filter) + QStringLiteral(" is not valid: ");

    QString levels = filter;
    static const QString kShare = QStringLiteral("$share/");
    if (filter.startsWith(kShare)) {
        const qsizetype slash = filter.indexOf(QLatin1Char('/'), kShare.size());
        // Without a second slash the length -1 takes the whole rest as the name; the next check
        // refuses that case.
        const QString name = filter.mid(kShare.size(), slash < 0 ? -1 : slash - kShare.size());
        // Refuses "$share//a" (no name), "$share/g" (no second slash) and "$share/g/" (no filter).
        if (name.isEmpty() || slash < 0 || slash + 1 == filter.size()) {
            return invalid + QStringLiteral("a shared subscription is \"$share/<share name>/<topic filter>\"");
        }
        if (name.contains(QLatin1Char('+')) || name.contains(QLatin1Char('#'))) {
            return invalid + QStringLiteral("the share name must not hold \"+\" or \"#\"");
        }
        levels = filter.mid(slash + 1);
    }

    // The split keeps empty levels and they pass both tests, so "a//b" and "/" are valid.
    const QStringList parts = levels.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& level = parts[i];
        if (level.contains(QLatin1Char('#')) && (level.size() != 1 || i != parts.size() - 1)) {
            return invalid + QStringLiteral("\"#\" may only stand alone as the last level");
        }
        if (level.contains(QLatin1Char('+')) && level.size() != 1) {
            return invalid + QStringLiteral("\"+\" may only stand alone in a level");
        }
    }
    return std::nullopt;
}

}  // namespace MqttTopicRules
