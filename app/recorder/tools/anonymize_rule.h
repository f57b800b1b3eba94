#pragma once

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_qt.h"

#include <QList>
#include <QString>
#include <optional>

// What an anonymise rule rewrites.
enum class AnonymizeTarget { jsonPath, wholePayload, topicLevel };

inline constexpr EnumNames<AnonymizeTarget, 3> kAnonymizeTargetNames({{
    {AnonymizeTarget::jsonPath, "jsonPath"},
    {AnonymizeTarget::wholePayload, "wholePayload"},
    {AnonymizeTarget::topicLevel, "topicLevel"},
}});

// How an anonymise rule rewrites its value.
enum class AnonymizeAction { hash, mask, fixed, remove, jitterNumber };

inline constexpr EnumNames<AnonymizeAction, 5> kAnonymizeActionNames({{
    {AnonymizeAction::hash, "hash"},
    {AnonymizeAction::mask, "mask"},
    {AnonymizeAction::fixed, "fixed"},
    {AnonymizeAction::remove, "remove"},
    {AnonymizeAction::jitterNumber, "jitterNumber"},
}});

// "AnonymizeTarget.jsonPath", "AnonymizeAction.hash", …
QString toString(AnonymizeTarget target);
QString toString(AnonymizeAction action);

// One anonymise rule: which messages (by topic filter), what of them and how.
// Fields that the target or action does not use are carried and ignored.
struct AnonymizeRule {
    QString topicFilter;
    AnonymizeTarget target = AnonymizeTarget::jsonPath;
    std::optional<QString> jsonPath;
    std::optional<int> level;
    AnonymizeAction action = AnonymizeAction::hash;
    std::optional<QString> value;
    std::optional<double> percent;

    // The first field that makes the rule unusable ("topicFilter",
    // "jsonPath", "level", "percent"), or none.
    std::optional<QString> problem() const;

    // All seven keys, unset fields as null, "percent" as a real.
    ordered_json toJson() const;
    // Throws TypeError or ArgumentError for a wrong or missing value.
    static AnonymizeRule fromJson(const ordered_json& json);

    // A rules file: one JSON array, indented by two spaces.
    static QString encodeList(const QList<AnonymizeRule>& rules);
    // Throws FormatException "An anonymize rules file holds a JSON list of
    // rules", "Invalid anonymize rule: …", or the JSON parser's error.
    static QList<AnonymizeRule> decodeList(const QString& text);

    bool operator==(const AnonymizeRule&) const = default;
};
