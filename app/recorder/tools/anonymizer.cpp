/*
 * Rewrites a copy of a recorded message by running the matching rules in list order, each on what
 * the previous ones left. Topic levels, whole payloads and JSON values take separate routes, but
 * they meet in `_text` and `_value`, which carry out the actions. A last pass deals with the
 * response topic. The salt is shared by all hashes of the object, so a name hidden in a topic and
 * the same text in a payload still correspond.
 */
#include "app/recorder/tools/anonymizer.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/double_text.h"
#include "app/common/utils/json_path.h"
#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/utf8_text.h"
#include "app/mqtt/mqtt_topic_filters.h"

#include <QCryptographicHash>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {

// An integer (decimal, or hexadecimal after "0x") or a finite real number.
std::optional<ordered_json> numberOf(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    qint64 i = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        i = t.mid(2).toLongLong(&ok, 16);
        // The sign test is needed because `toLongLong` accepts a sign itself: "0x1F" gives 31, but
        // "0x-5" is no number.
        if (ok && !t.mid(2).startsWith(u'-') && !t.mid(2).startsWith(u'+')) return ordered_json(i);
        return std::nullopt;
    }
    // Integers are tried first so that "42" stays an integer and is rounded as one when jittered;
    // one too large for 64 bits goes on to the real parser.
    i = t.toLongLong(&ok, 10);
    if (ok) return ordered_json(i);
    const QByteArray utf8 = t.toUtf8();
    const std::optional<double> d = DoubleText::parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return ordered_json(*d);
}

QString numberText(const ordered_json& n) { return QString::fromStdString(CompactJson::numberText(n)); }

}  // namespace

QString Anonymizer::hash(const QString& text) {
    // An empty salt means none is drawn yet. Once drawn it must not change, or equal texts would
    // stop hashing alike.
    if (_salt.isEmpty()) {
        _salt.resize(16);
        for (char& b : _salt) b = char(_random->bounded(256));
    }
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(_salt);
    sha.addData(text.toUtf8());
    return QString::fromLatin1(sha.result().toHex().left(12));
}

ordered_json Anonymizer::_jitter(const AnonymizeRule& rule, const ordered_json& number) {
    const double p = rule.percent.value_or(0.0);
    const double r = _random->generateDouble();
    // The random number lies in [0, 1), so the factor spans 1 - p/100 to 1 + p/100. With p = 10
    // and r = 0.75 it is 1.05, which turns 200 into 210.
    const double factor = 1.0 + (2.0 * r - 1.0) * p / 100.0;
    if (number.is_number_integer() || number.is_number_unsigned()) {
        const double result = std::round(number.get<double>() * factor);  // halves away from zero
        // The bound stays just inside the 64-bit range, since casting a larger real would be
        // undefined; beyond it the result remains a real.
        if (result >= -9.2e18 && result <= 9.2e18) return ordered_json(qint64(result));
        return ordered_json(result);
    }
    return ordered_json(number.get<double>() * factor);
}

QString Anonymizer::_text(const AnonymizeRule& rule, const QString& text) {
    switch (rule.action) {
    case AnonymizeAction::hash:
        return hash(text);
    case AnonymizeAction::mask:
        // The mask keeps the length in UTF-16 units.
        return QString(text.size(), u'*');
    case AnonymizeAction::fixed:
        return rule.value.value_or(QString());
    case AnonymizeAction::remove:
        return QString();
    case AnonymizeAction::jitterNumber: {
        const std::optional<ordered_json> n = numberOf(text);
        if (!n) return text;
        return numberText(_jitter(rule, *n));
    }
    }
    return text;
}

ordered_json Anonymizer::_value(const AnonymizeRule& rule, const ordered_json& value) {
    switch (rule.action) {
    case AnonymizeAction::hash:
    case AnonymizeAction::mask: {
        // A value that is not a text is hashed or masked through its compact JSON, so the number
        // 42 and the text "42" get the same hash. The result is a JSON text in either case.
        const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>())
                                               : QString::fromStdString(CompactJson::write(value));
        return _text(rule, text).toStdString();
    }
    case AnonymizeAction::fixed: {
        // A number stays a number if the fixed value reads as one: 21.5 with "0" becomes 0, with
        // "x" the text "x".
        if (value.is_number() && rule.value) {
            if (std::optional<ordered_json> n = numberOf(*rule.value)) return *n;
        }
        return rule.value.value_or(QString()).toStdString();
    }
    case AnonymizeAction::jitterNumber:
        return value.is_number() ? _jitter(rule, value) : value;
    // Removal needs the parent of the value, so `_applyToJson` handles it before coming here.
    case AnonymizeAction::remove:
        break;
    }
    return value;
}

// Levels count from zero: removing level 1 of "a/b/c" gives "a/c". A topic without that level is
// returned unchanged.
QString Anonymizer::_applyToTopic(const AnonymizeRule& rule, const QString& topic) {
    QStringList levels = topic.split(u'/');
    const int level = rule.level.value_or(0);
    if (level < 0 || level >= levels.size()) return topic;
    if (rule.action == AnonymizeAction::remove) {
        levels.removeAt(level);
    } else {
        // A slash in the new text would add a level and shift the later ones, so "x/y" is stored
        // as "x_y".
        levels[level] = _text(rule, levels[level]).replace(u'/', u'_');
    }
    return levels.join(u'/');
}

std::optional<QByteArray> Anonymizer::_applyToJson(const AnonymizeRule& rule, const QByteArray& payload) {
    const std::string_view bytes(payload.constData(), std::size_t(payload.size()));
    if (!Utf8Text::isValid(bytes)) return std::nullopt;
    std::optional<ordered_json> doc = JsonTextParser::parse(bytes);
    if (!doc) return std::nullopt;
    const JsonPath path = JsonPath::parse(rule.jsonPath.value_or(QString()));
    // An empty path addresses the whole document; removing that leaves an empty payload, not a
    // JSON null.
    if (path.isEmpty()) {
        if (rule.action == AnonymizeAction::remove) return QByteArray();
        return QByteArray::fromStdString(CompactJson::write(_value(rule, *doc)));
    }
    bool acted = false;
    if (rule.action == AnonymizeAction::remove) {
        acted = path.removeIn(*doc);
    } else {
        acted = path.replaceIn(*doc, [this, &rule](const ordered_json& v) { return _value(rule, v); });
    }
    if (!acted) return std::nullopt;
    return QByteArray::fromStdString(CompactJson::write(*doc));
}

MqttMessageProperties Anonymizer::_applyToProperties(const AnonymizeRule& rule, const MqttMessageProperties& properties) {
    MqttMessageProperties out = properties;
    // Correlation data is binary, so the rule works on its base64 text and the outcome is stored
    // as that text: three bytes masked become four stars.
    if (out.correlationData) out.correlationData = _text(rule, QString::fromLatin1(out.correlationData->toBase64())).toUtf8();
    for (MqttUserPropertyEntry& p : out.userProperties) p.value = _text(rule, p.value);
    return out;
}

RecordedMessage Anonymizer::apply(const RecordedMessage& message) {
    RecordedMessage out = message;
    bool applied = false;
    // Set once a rule has rewritten the payload. From then on it is no longer a cut-off prefix, so
    // later JSON rules may run even on a message recorded as truncated.
    bool replaced = false;
    for (const AnonymizeRule& rule : _rules) {
        // Matching uses the original topic, so a rule that renames a level cannot keep later rules
        // from applying. Their level numbers, however, refer to the topic as already rewritten.
        if (!MqttTopicFilters::matches(message.topic, rule.topicFilter)) continue;
        applied = true;
        switch (rule.target) {
        case AnonymizeTarget::topicLevel:
            out.topic = _applyToTopic(rule, out.topic);
            break;
        case AnonymizeTarget::wholePayload:
            out.payload = _text(rule, Utf8Text::decodeLenient(QByteArrayView(out.payload))).toUtf8();
            replaced = true;
            if (_rewriteProperties && out.properties) out.properties = _applyToProperties(rule, *out.properties);
            break;
        case AnonymizeTarget::jsonPath:
            // A truncated payload is only a prefix of the document.
            if (message.truncated && !replaced) break;
            if (std::optional<QByteArray> rewritten = _applyToJson(rule, out.payload)) {
                out.payload = *rewritten;
                replaced = true;
            }
            break;
        }
    }
    // A response topic names a topic too, often with the very names the
    // topic rules hide. In a message the rules concern (by its topic or by
    // the response topic) the topic rules whose filter matches the response
    // topic rewrite it as they would that topic, so that replies still pair
    // with requests; when none changes it, it is replaced whole by its
    // hash. It is never left in clear.
    if (_rewriteProperties && message.properties && message.properties->responseTopic) {
        const QString& responseTopic = *message.properties->responseTopic;
        QString rewritten = responseTopic;
        bool concerned = applied;
        for (const AnonymizeRule& rule : _rules) {
            if (!MqttTopicFilters::matches(responseTopic, rule.topicFilter)) continue;
            concerned = true;
            if (rule.target == AnonymizeTarget::topicLevel) rewritten = _applyToTopic(rule, rewritten);
        }
        // Covers messages where only payload rules matched, and topic rules that changed nothing,
        // for instance because the level does not exist.
        if (concerned && rewritten == responseTopic) rewritten = hash(responseTopic);
        if (rewritten != responseTopic) {
            if (!out.properties) out.properties = message.properties;
            out.properties->responseTopic = rewritten;
            applied = true;
        }
    }
    if (!applied) return message;
    // The recorded length and truncation mark describe the old payload; they are kept unless a
    // rule replaced it.
    if (replaced) {
        out.payloadLength = out.payload.size();
        out.truncated = false;
    }
    return out;
}
