#pragma once

#include "app/common/utils/json_path.h"
#include "app/common/utils/json_qt.h"
#include "app/messages/condition_op.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <optional>

// A predicate over one broker message: a topic filter, optionally a JSON path
// into the payload, optionally a comparison of what the path (or the whole
// payload) yields with a value. Typed as one line of text such as
// "sensors/+/temp $.value > 30".
//
// A condition does not change once made; the parsed path and the regular
// expression are built at their first use and kept.
class MessageCondition {
public:
    explicit MessageCondition(QString topicFilter, std::optional<QString> jsonPath = std::nullopt,
                              std::optional<ConditionOp> op = std::nullopt, std::optional<QString> value = std::nullopt);

    const QString& topicFilter() const { return _topicFilter; }
    const std::optional<QString>& jsonPath() const { return _jsonPath; }
    std::optional<ConditionOp> op() const { return _op; }
    const std::optional<QString>& value() const { return _value; }

    // Reads the text form: "<filter> [<path>] [<operator> <value>]". Throws
    // FormatException with a message for people (the path's own message when
    // the path does not parse).
    static MessageCondition parse(const QString& text);
    // The text form, which parse reads back to an equal condition.
    QString toText() const;

    // Whether a message meets the condition. Never throws: a payload that is
    // not JSON, a path that leads nowhere, and a path or regular expression
    // of a stored condition that does not compile all give false.
    bool matches(QStringView topic, const QByteArray& payload) const;

    // {"topicFilter", "jsonPath", "op", "value"}, null where a field is none.
    ordered_json toJson() const;
    // No checks beyond the kinds of the values: TypeError without a
    // "topicFilter" text or for a value of the wrong kind, ArgumentError for
    // an unknown operator name.
    static MessageCondition fromJson(const ordered_json& json);

    // True when the text, white space around it ignored, is an integer
    // (decimal or "0x" hexadecimal, optionally signed) or a floating-point
    // number (fraction, exponent, NaN, Infinity). Values that read as numbers
    // on both sides compare as numbers.
    static bool readsAsNumber(QStringView text);

    // Equal fields.
    bool operator==(const MessageCondition& other) const;

private:
    void derive() const;
    bool compare(const QString& subject) const;

    QString _topicFilter;
    std::optional<QString> _jsonPath;
    std::optional<ConditionOp> _op;
    std::optional<QString> _value;

    // Built on first use.
    mutable bool _derived = false;
    mutable std::optional<JsonPath> _path;  // none also when the stored path does not parse
    mutable std::optional<QRegularExpression> _regex;
};
