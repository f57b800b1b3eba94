/*
 * Applies a list of include and exclude filters to topics: whether a topic is recorded, which
 * includes are needed, and which include gives the colour. The functions keep no state, and
 * matching and comparing single filters is left to MqttTopicFilters.
 */
#include "app/model/recording/recorder_rules.h"

bool RecorderRules::isRecorded(QStringView topic, const std::vector<RecorderFilter>& filters) {
    bool recorded = false;
    for (const RecorderFilter& f : filters) {
        if (!MqttTopicFilters::matches(topic, f.filter)) continue;
        // An exclude wins wherever it stands in the list, even after an include has matched.
        if (f.exclude) return false;
        recorded = true;
    }
    return recorded;
}

std::pair<std::vector<CoveredFilter>, std::vector<RecorderFilter>> RecorderRules::normalize(
    const std::vector<RecorderFilter>& filters) {
    // These pointers refer into `filters`, which stays unchanged during the call.
    std::vector<const RecorderFilter*> includes;
    for (const RecorderFilter& f : filters) {
        if (!f.exclude) includes.push_back(&f);
    }
    std::vector<CoveredFilter> covered;
    std::vector<RecorderFilter> used;
    for (std::size_t i = 0; i < includes.size(); ++i) {
        const RecorderFilter& q = *includes[i];
        const RecorderFilter* by = nullptr;
        for (std::size_t j = 0; j < includes.size() && !by; ++j) {
            if (j == i) continue;
            const RecorderFilter& r = *includes[j];
            // Two equal filters cover each other, so j < i keeps the earlier one; without it both
            // would be dropped. With "a/#", "a/b", "a/#", the second and third are covered by the
            // first. The filter found may itself be covered by a wider one.
            if (MqttTopicFilters::covers(r.filter, q.filter) && (!MqttTopicFilters::covers(q.filter, r.filter) || j < i)) by = &r;
        }
        if (by) {
            covered.push_back(CoveredFilter{q, *by});
        } else {
            used.push_back(q);
        }
    }
    for (const RecorderFilter& f : filters) {
        if (f.exclude) used.push_back(f);
    }
    return {std::move(covered), std::move(used)};
}

std::optional<qsizetype> RecorderRules::colorFilterIndexOf(QStringView topic, const std::vector<RecorderFilter>& filters) {
    std::optional<qsizetype> chosen;
    for (qsizetype i = 0; i < qsizetype(filters.size()); ++i) {
        const RecorderFilter& f = filters[std::size_t(i)];
        if (f.exclude || !MqttTopicFilters::matches(topic, f.filter)) continue;
        // Moves on to a later match when the chosen filter covers it: for topic "a/b", "a/#" gives
        // way to "a/b", while "a/+" stays chosen before "+/b".
        if (!chosen || MqttTopicFilters::covers(filters[std::size_t(*chosen)].filter, f.filter)) chosen = i;
    }
    return chosen;
}

std::optional<RecorderFilter> RecorderRules::colorFilterOf(QStringView topic, const std::vector<RecorderFilter>& filters) {
    const auto index = colorFilterIndexOf(topic, filters);
    if (!index) return std::nullopt;
    return filters[std::size_t(*index)];
}
