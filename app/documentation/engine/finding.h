#pragma once

// One folded finding of a conformance check: every occurrence of one rule on
// one topic (and key) with its count, first and last time, the latest detail
// and the latest offending payload.

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_qt.h"
#include "app/model/documentation/topic_documentation.h"

#include <QString>
#include <optional>

enum class FindingRule {
    undocumented,
    formatMismatch,
    schemaViolation,
    outOfRange,
    valueNotAllowed,
    parameterMismatch,
    qosDiffers,
    retainDiffers,
    stale,
    deprecatedInUse,
    mqtt5Differs,
    protocol,
};
inline constexpr EnumNames<FindingRule, 12> kFindingRuleNames({{
    {FindingRule::undocumented, "undocumented"},
    {FindingRule::formatMismatch, "formatMismatch"},
    {FindingRule::schemaViolation, "schemaViolation"},
    {FindingRule::outOfRange, "outOfRange"},
    {FindingRule::valueNotAllowed, "valueNotAllowed"},
    {FindingRule::parameterMismatch, "parameterMismatch"},
    {FindingRule::qosDiffers, "qosDiffers"},
    {FindingRule::retainDiffers, "retainDiffers"},
    {FindingRule::stale, "stale"},
    {FindingRule::deprecatedInUse, "deprecatedInUse"},
    {FindingRule::mqtt5Differs, "mqtt5Differs"},
    {FindingRule::protocol, "protocol"},
}});
// "FindingRule.stale"
QString printedFindingRule(FindingRule rule);

enum class FindingSeverity { error, warning };
inline constexpr EnumNames<FindingSeverity, 2> kFindingSeverityNames({{
    {FindingSeverity::error, "error"},
    {FindingSeverity::warning, "warning"},
}});
// "FindingSeverity.error"
QString printedFindingSeverity(FindingSeverity severity);

class Finding {
public:
    // The stored payload text is at most this many UTF-16 code units.
    static constexpr qsizetype kPayloadUnits = 1024;

    FindingRule rule = FindingRule::undocumented;
    QString topic;  // the concrete topic; for stale the documented path
    DocNodePtr node;  // null for undocumented and for protocol findings off the documentation
    QString detail;
    qint64 count = 0;
    DateTime first;
    DateTime last;
    std::optional<QString> payload;  // none when not UTF-8 or without a message
    std::optional<QString> protocolRuleId;  // "sparkplug.payload"; protocol findings only
    std::optional<FindingSeverity> protocolSeverity;

    // The protocol rule code when set, else the rule's name.
    QString ruleId() const;
    FindingSeverity severity() const;
    static FindingSeverity severityOf(FindingRule rule);

    // The text kept of a payload: none unless it is well-formed UTF-8; cut to
    // kPayloadUnits code units, never through a surrogate pair.
    static std::optional<QString> payloadText(const QByteArray& payload);
    static QString cutPayloadText(const QString& text);

    // Keys "severity", "rule", "topic", "documented" (with a node), "count",
    // "first", "last" (UTC, ending in Z), "detail", "payload" (when kept).
    ordered_json toJson() const;
};
