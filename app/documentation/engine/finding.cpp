/*
 * Supplies the derived parts of a finding: its printed names, its rule code and severity, the
 * shortened payload text and the JSON form. A protocol code or severity, when set, overrides the
 * value derived from the rule, and the JSON goes through the same accessors, so both views agree.
 */
#include "app/documentation/engine/finding.h"

#include "app/common/utils/utf8_text.h"

QString printedFindingRule(FindingRule rule) { return QStringLiteral("FindingRule.") + kFindingRuleNames.name(rule); }

QString printedFindingSeverity(FindingSeverity severity) {
    return QStringLiteral("FindingSeverity.") + kFindingSeverityNames.name(severity);
}

QString Finding::ruleId() const { return protocolRuleId ? *protocolRuleId : kFindingRuleNames.name(rule); }

FindingSeverity Finding::severity() const { return protocolSeverity ? *protocolSeverity : severityOf(rule); }

FindingSeverity Finding::severityOf(FindingRule rule) {
    switch (rule) {
    case FindingRule::formatMismatch:
    case FindingRule::schemaViolation:
    case FindingRule::valueNotAllowed:
    case FindingRule::parameterMismatch:
    case FindingRule::stale: return FindingSeverity::error;
    default: return FindingSeverity::warning;
    }
}

QString Finding::cutPayloadText(const QString& text) {
    if (text.size() <= kPayloadUnits) return text;
    qsizetype cut = kPayloadUnits;
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut);
}

std::optional<QString> Finding::payloadText(const QByteArray& payload) {
    const std::string_view bytes = Utf8Text::view(payload);
    // The whole payload is checked before it is shortened, so a bad byte far behind the kept part
    // still yields no text.
    if (!Utf8Text::isValid(bytes)) return std::nullopt;
    // At most four bytes a code unit are needed for the kept text.
    const std::string_view head = bytes.substr(0, std::size_t(kPayloadUnits) * 4);
    // The byte cut may split the last character, but the 4,093 or more intact bytes before it
    // already give over 1,300 code units, so the damaged end lies beyond the 1,024 kept.
    return cutPayloadText(QString::fromUtf8(head.data(), qsizetype(head.size())));
}

ordered_json Finding::toJson() const {
    ordered_json j = ordered_json::object();
    j["severity"] = kFindingSeverityNames.name(severity());
    j["rule"] = ruleId();
    j["topic"] = topic;
    if (node) j["documented"] = node->path;
    j["count"] = count;
    j["first"] = first.toUtc().toIso8601String();
    j["last"] = last.toUtc().toIso8601String();
    j["detail"] = detail;
    if (payload) j["payload"] = *payload;
    return j;
}
