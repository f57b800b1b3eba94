/*
 * Converts anonymise rules to and from JSON and tells whether a rule can be used. Decoding parses
 * the text, insists on an array and hands each element to `fromJson`, which checks value types,
 * enum names and the range of the level. Whether the values make sense together is a separate
 * question for `problem`, so a rule can decode without error and still be unusable.
 */
#include "app/recorder/tools/anonymize_rule.h"

#include "app/common/utils/json_path.h"
#include "app/mqtt/mqtt_topic_filters.h"
#include "vlm_kit/src/service/errors.h"

#include <cmath>

QString toString(AnonymizeTarget target) { return QStringLiteral("AnonymizeTarget.") + kAnonymizeTargetNames.name(target); }
QString toString(AnonymizeAction action) { return QStringLiteral("AnonymizeAction.") + kAnonymizeActionNames.name(action); }

// Checks run in a fixed order and only the first failure is named. The path, level and percentage
// are tested only when the target or action needs them, so a leftover value in an unused field
// does not count.
std::optional<QString> AnonymizeRule::problem() const {
    if (MqttTopicFilters::validateFilter(topicFilter)) return QStringLiteral("topicFilter");
    if (target == AnonymizeTarget::jsonPath && !JsonPath::tryParse(jsonPath.value_or(QString()))) return QStringLiteral("jsonPath");
    if (target == AnonymizeTarget::topicLevel && (!level || *level < 0)) return QStringLiteral("level");
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    if (action == AnonymizeAction::jitterNumber && (!percent || !(*percent > 0))) return QStringLiteral("percent");
    return std::nullopt;
}

ordered_json AnonymizeRule::toJson() const {
    ordered_json o = ordered_json::object();
    o["topicFilter"] = topicFilter;
    o["target"] = kAnonymizeTargetNames.name(target);
    o["jsonPath"] = jsonPath;
    o["level"] = level ? ordered_json(*level) : ordered_json(nullptr);
    o["action"] = kAnonymizeActionNames.name(action);
    o["value"] = value;
    o["percent"] = percent ? ordered_json(double(*percent)) : ordered_json(nullptr);
    return o;
}

namespace {

template <typename E, std::size_t N>
E requiredEnum(const ordered_json& o, const char* key, const EnumNames<E, N>& names) {
    // A missing key or a value that is not a text is a TypeError; a text outside the known names
    // is an ArgumentError that quotes it.
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) {
        throw TypeError(QStringLiteral("\"%1\" must be one of %2").arg(QLatin1String(key), names.list()));
    }
    const std::optional<E> value = names.fromName(std::string_view(it->get_ref<const std::string&>()));
    if (!value) {
        throw ArgumentError(QStringLiteral("\"%1\" must be one of %2, not `%3`")
                                .arg(QLatin1String(key), names.list(), QString::fromStdString(it->get<std::string>())));
    }
    return *value;
}

std::optional<QString> textOrNull(const ordered_json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw TypeError(QStringLiteral("\"%1\" must be a text or null").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

std::optional<double> numberOrNull(const ordered_json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) throw TypeError(QStringLiteral("\"%1\" must be a number or null").arg(QLatin1String(key)));
    return it->get<double>();
}

}  // namespace

AnonymizeRule AnonymizeRule::fromJson(const ordered_json& json) {
    if (!json.is_object()) throw TypeError(QStringLiteral("A rule must be a JSON object"));
    AnonymizeRule rule;
    auto filter = json.find("topicFilter");
    if (filter == json.end() || !filter->is_string()) throw TypeError(QStringLiteral("\"topicFilter\" must be a text"));
    rule.topicFilter = QString::fromStdString(filter->get<std::string>());
    rule.target = requiredEnum(json, "target", kAnonymizeTargetNames);
    rule.jsonPath = textOrNull(json, "jsonPath");
    // The level is read as a real and cut towards zero, so 2.7 gives 2. The range check must
    // precede the cast, because converting a real that does not fit an int is undefined. A
    // negative level such as -3 passes here and is reported by `problem`.
    if (const std::optional<double> level = numberOrNull(json, "level")) {
        const double cut = std::trunc(*level);
        if (!std::isfinite(cut) || std::fabs(cut) > 2147483647.0) throw ArgumentError(QStringLiteral("\"level\" is out of range"));
        rule.level = int(cut);
    }
    rule.action = requiredEnum(json, "action", kAnonymizeActionNames);
    rule.value = textOrNull(json, "value");
    rule.percent = numberOrNull(json, "percent");
    return rule;
}

QString AnonymizeRule::encodeList(const QList<AnonymizeRule>& rules) {
    ordered_json list = ordered_json::array();
    for (const AnonymizeRule& r : rules) list.push_back(r.toJson());
    return QString::fromStdString(list.dump(2));
}

// One bad element fails the whole list. Errors from the parser and from `fromJson` are rethrown as
// FormatException, so callers have a single type to handle for a malformed file.
QList<AnonymizeRule> AnonymizeRule::decodeList(const QString& text) {
    ordered_json json;
    try {
        json = ordered_json::parse(text.toStdString());
    } catch (const std::exception& e) {
        throw FormatException(QString::fromUtf8(e.what()));
    }
    if (!json.is_array()) throw FormatException(QStringLiteral("An anonymize rules file holds a JSON list of rules"));
    QList<AnonymizeRule> rules;
    for (const ordered_json& element : json) {
        try {
            rules.append(fromJson(element));
        } catch (const std::exception& e) {
            throw FormatException(QStringLiteral("Invalid anonymize rule: ") + QString::fromUtf8(e.what()));
        }
    }
    return rules;
}
