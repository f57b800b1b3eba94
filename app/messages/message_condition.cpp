/*
 * Reads, writes and evaluates one-line conditions on broker messages. Text goes through parse,
 * which checks the filter, path and regular expression before it builds a condition; JSON goes
 * through fromJson, which checks only kinds and operator name. matches tests the topic first, then
 * lets derive build the path and expression, picks the subject text out of the payload and hands
 * it to compare. compare relies on derive having run. Numbers are compared as numbers only if both
 * sides read as one, otherwise the texts are compared.
 */
#include "app/messages/message_condition.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/double_text.h"
#include "app/common/utils/json_read.h"
#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/utf8_text.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "vlm_kit/src/service/errors.h"

#include <limits>

namespace {

// The result points into the caller's text, which must outlive it.
QStringView trimmedView(QStringView text) {
    qsizetype start = 0, end = text.size();
    while (start < end && Utf8Text::isWhitespace(text[start].unicode())) ++start;
    while (end > start && Utf8Text::isWhitespace(text[end - 1].unicode())) --end;
    return text.mid(start, end - start);
}

// A number as the comparison reads it: an integer when the text is one and
// fits 64 bits, otherwise a double.
struct Number {
    bool isInteger = false;
    qint64 integer = 0;
    double real = 0;

    double asDouble() const { return isInteger ? double(integer) : real; }
};

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// Sign, then "0x" and hex digits or decimal digits; none when the text is no
// integer or does not fit 64 bits.
std::optional<qint64> readInteger(QStringView t) {
    bool negative = false;
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
    int base = 10;
    // A lone "0" fails the length test and stays decimal. "0x" without digits passes it and is
    // turned down by the check below, as is a bare sign.
    if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) return std::nullopt;
    // Accumulate the magnitude as unsigned; -2^63 is the one value whose
    // magnitude does not fit the positive range.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < t.size(); ++i) {
        const int d = base == 16 ? hexDigit(t[i]) : (t[i] >= u'0' && t[i] <= u'9' ? t[i].unicode() - u'0' : -1);
        if (d < 0) return std::nullopt;
        // Tested before multiplying, so the magnitude cannot wrap. With the positive limit
        // 9223372036854775807 and 922337203685477580 read so far, a next digit 7 gives (limit - 7)
        // / 10 = 922337203685477580 and is accepted; 8 gives 922337203685477579 and is refused.
        if (magnitude > (limit - quint64(d)) / quint64(base)) return std::nullopt;
        magnitude = magnitude * quint64(base) + quint64(d);
    }
    // A magnitude of 2^63 has no positive qint64, so it cannot be converted and negated like the
    // others.
    if (negative) return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

std::optional<Number> readNumber(QStringView text) {
    const QStringView t = trimmedView(text);
    if (t.isEmpty()) return std::nullopt;
    // Integers come first so that they keep all 64 bits; an integer text that is too large is left
    // to the double reader below.
    if (const auto integer = readInteger(t)) return Number{true, *integer, 0};
    // A double reads ASCII only; anything else is no number.
    for (const QChar c : t) {
        if (c.unicode() > 0x7F) return std::nullopt;
    }
    const QByteArray ascii = t.toLatin1();
    if (const auto real = DoubleText::parse(std::string_view(ascii.constData(), std::size_t(ascii.size())))) {
        return Number{false, 0, *real};
    }
    return std::nullopt;
}

// -1, 0 or 1; NaN compares as neither smaller, equal nor larger (2).
int compareNumbers(const Number& a, const Number& b) {
    // Two integers never pass through double: 9007199254740993 and 9007199254740992 stay different
    // here, while as doubles they would be equal.
    if (a.isInteger && b.isInteger) return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    const double x = a.asDouble(), y = b.asDouble();
    if (x < y) return -1;
    if (x > y) return 1;
    if (x == y) return 0;
    return 2;
}

// Takes off one outer pair of double quotes and turns \" inside into a plain quote, or, if slashes
// is set, one pair of slashes with the inside left as it is. The size test keeps a lone quote from
// counting as both ends.
QString stripQuotes(QStringView value, bool slashes) {
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
        return value.mid(1, value.size() - 2).toString().replace(QStringLiteral("\\\""), QStringLiteral("\""));
    }
    if (slashes && value.size() >= 2 && value.front() == u'/' && value.back() == u'/') {
        return value.mid(1, value.size() - 2).toString();
    }
    return value.toString();
}

}  // namespace

// Takes the fields unchecked, so a condition may hold a path or expression that does not compile;
// derive and compare allow for that.
MessageCondition::MessageCondition(QString topicFilter, std::optional<QString> jsonPath, std::optional<ConditionOp> op,
                                   std::optional<QString> value)
    : _topicFilter(std::move(topicFilter)), _jsonPath(std::move(jsonPath)), _op(op), _value(std::move(value)) {}

// The lazily built members are left out, so a condition that has been used still equals a fresh
// one. Values compare as text: "30" and "30.0" differ.
bool MessageCondition::operator==(const MessageCondition& other) const {
    return _topicFilter == other._topicFilter && _jsonPath == other._jsonPath && _op == other._op && _value == other._value;
}

bool MessageCondition::readsAsNumber(QStringView text) { return readNumber(text).has_value(); }

MessageCondition MessageCondition::parse(const QString& text) {
    const QStringView t = trimmedView(text);
    if (t.isEmpty()) throw FormatException(QStringLiteral("A condition starts with a topic filter"));

    // The filter runs to the first white space, so a typed filter cannot contain a blank.
    qsizetype filterEnd = 0;
    while (filterEnd < t.size() && !Utf8Text::isWhitespace(t[filterEnd].unicode())) ++filterEnd;
    const QString filter = t.left(filterEnd).toString();
    QStringView rest = trimmedView(t.mid(filterEnd));
    if (MqttTopicFilters::validateFilter(filter)) {
        throw FormatException(QStringLiteral("\"%1\" is no valid topic filter").arg(filter));
    }

    std::optional<QString> path;
    if (rest.startsWith(u'$')) {
        // The path ends at a blank outside single quotes; a quote after a
        // backslash does not count.
        bool quoted = false;
        qsizetype end = 0;
        for (; end < rest.size(); ++end) {
            const QChar c = rest[end];
            // In $['room temp'] > 3 the blank between the quotes does not end the path; the one
            // after the bracket does.
            if (c == u'\'' && (end == 0 || rest[end - 1] != u'\\')) {
                quoted = !quoted;
            } else if (!quoted && (c == u' ' || c == u'\t')) {
                break;
            }
        }
        path = rest.left(end).toString();
        // Called only for its exception; derive parses the path again when it is first needed.
        JsonPath::parse(*path);  // its format error is ours
        rest = trimmedView(rest.mid(end));
    }
    if (rest.isEmpty()) return MessageCondition(filter, path);

    std::optional<std::pair<std::u16string_view, ConditionOp>> found;
    // The first match wins, which is why the table order matters: were ">" tried first, ">= 5"
    // would read as greater with the value "= 5".
    for (const auto& entry : kConditionOpTokens) {
        if (rest.startsWith(QStringView(entry.first.data(), qsizetype(entry.first.size())))) {
            found = entry;
            break;
        }
    }
    if (!found) {
        throw FormatException(QStringLiteral("Unknown comparison \"%1\", use == != > >= < <= contains or ~").arg(rest));
    }
    const QString token = QString::fromUtf16(found->first.data(), qsizetype(found->first.size()));
    const ConditionOp op = found->second;
    // White space is trimmed before the quotes come off, so blanks inside the quotes remain part
    // of the value.
    const QString value = stripQuotes(trimmedView(rest.mid(token.size())), op == ConditionOp::regex);
    // An empty value is meaningful for == and !=, which can test for an empty text; the other
    // operators refuse it.
    if (value.isEmpty() && op != ConditionOp::equals && op != ConditionOp::notEquals) {
        throw FormatException(QStringLiteral("\"%1\" needs a value").arg(token));
    }
    if (op == ConditionOp::regex && !QRegularExpression(value).isValid()) {
        throw FormatException(QStringLiteral("\"%1\" is no valid regular expression").arg(value));
    }
    return MessageCondition(filter, path, op, value);
}

// Must stay the inverse of parse: whatever is added around a value here is what stripQuotes
// removes.
QString MessageCondition::toText() const {
    QString out = _topicFilter;
    if (_jsonPath) out += u' ' + *_jsonPath;
    if (_op) {
        const QString value = _value.value_or(QString());
        out += u' ' + conditionOpToken(*_op) + u' ';
        if (*_op == ConditionOp::regex) {
            // The slashes are added even if the pattern has its own: /a/ is written as //a//, and
            // reading removes just the outer pair.
            out += u'/' + value + u'/';
        } else if (readsAsNumber(value) && trimmedView(value).size() == value.size()) {
            // Blanks around a number would be lost on reading: such a value is quoted.
            out += value;
        } else {
            out += u'"' + QString(value).replace(QStringLiteral("\""), QStringLiteral("\\\"")) + u'"';
        }
    }
    return out;
}

// Runs its work once, although const, by filling mutable members. tryParse leaves the path empty
// instead of throwing, which matches turns into false. The flag is set last, so an exception on
// the way leaves the work to be done again.
void MessageCondition::derive() const {
    if (_derived) return;
    if (_jsonPath) _path = JsonPath::tryParse(*_jsonPath);
    if (_op == ConditionOp::regex) _regex = QRegularExpression(_value.value_or(QString()));
    _derived = true;
}

bool MessageCondition::matches(QStringView topic, const QByteArray& payload) const {
    // Comes first so that the payload of a message on another topic is neither decoded nor parsed.
    if (!MqttTopicFilters::matches(topic, _topicFilter)) return false;
    if (!_jsonPath && !_op) return true;
    // Has to precede compare and the look at _path, as both read what it builds.
    derive();
    if (!_jsonPath) return compare(Utf8Text::decodeLenient(payload));

    if (!_path) return false;  // a stored path that does not parse
    const std::optional<ordered_json> json = JsonTextParser::parse(Utf8Text::toValidUtf8(Utf8Text::view(payload)));
    if (!json) return false;
    const ordered_json* value = _path->evaluate(*json);
    // A JSON null counts as no value for every operator, != included: "$.value != 5" is false for
    // {"value": null}.
    if (!value || value->is_null()) return false;
    // A path without an operator asks only whether a value is there; false, 0 and an empty string
    // all pass.
    if (!_op) return true;
    if (value->is_string()) return compare(QString::fromStdString(value->get_ref<const std::string&>()));
    // Other kinds are compared by their JSON text. For {"value": 31} and "$.value > 30" the
    // subject is "31", both sides read as integers, order becomes 1 and the result is true.
    return compare(QString::fromStdString(CompactJson::write(*value)));
}

// Needs _op to be set and, for a regular expression, derive to have run, since both optionals are
// dereferenced without a test.
bool MessageCondition::compare(const QString& subject) const {
    const QString expected = _value.value_or(QString());
    switch (*_op) {
    case ConditionOp::contains:
        return subject.contains(expected);
    case ConditionOp::regex:
        // An expression that came in through fromJson has not been checked, so validity is tested
        // at each use.
        return _regex->isValid() && _regex->match(subject).hasMatch();
    default:
        break;
    }
    int order;
    const auto a = readNumber(subject);
    const auto b = a ? readNumber(expected) : std::nullopt;
    if (a && b) {
        order = compareNumbers(*a, *b);
    } else {
        // Text order differs from number order: "9" is less than "10" as a number, but against
        // "10a" it is greater, because '9' follows '1'. Only the sign of the result is defined, so
        // it is reduced to -1, 0 or 1 for the exact tests below.
        const int c = QStringView(subject).compare(QStringView(expected), Qt::CaseSensitive);
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // With a NaN on either side order is 2, which satisfies only notEquals.
    switch (*_op) {
    case ConditionOp::equals: return order == 0;
    case ConditionOp::notEquals: return order != 0;
    case ConditionOp::greater: return order == 1;
    case ConditionOp::greaterOrEqual: return order == 1 || order == 0;
    case ConditionOp::less: return order == -1;
    case ConditionOp::lessOrEqual: return order == -1 || order == 0;
    default: return false;
    }
}

ordered_json MessageCondition::toJson() const {
    ordered_json json = ordered_json::object();
    json["topicFilter"] = _topicFilter;
    json["jsonPath"] = _jsonPath ? ordered_json(*_jsonPath) : ordered_json(nullptr);
    json["op"] = _op ? ordered_json(kConditionOpNames.name(*_op)) : ordered_json(nullptr);
    json["value"] = _value ? ordered_json(*_value) : ordered_json(nullptr);
    return json;
}

// The filter, path and expression are taken over without compiling them, so a bad stored one shows
// up as a condition that does not match, not as an error here.
MessageCondition MessageCondition::fromJson(const ordered_json& json) {
    json_read::requireObject(json, "A message condition");
    QString topicFilter = json_read::requireString(json, "topicFilter");
    std::optional<QString> jsonPath = json_read::optionalString(json, "jsonPath");
    std::optional<ConditionOp> op;
    if (const std::optional<QString> opName = json_read::optionalString(json, "op")) {
        op = kConditionOpNames.fromName(*opName);
        if (!op) {
            throw ArgumentError(QStringLiteral("`%1` is not one of the supported values: %2").arg(*opName, kConditionOpNames.list()));
        }
    }
    std::optional<QString> value = json_read::optionalString(json, "value");
    return MessageCondition(std::move(topicFilter), std::move(jsonPath), op, std::move(value));
}
