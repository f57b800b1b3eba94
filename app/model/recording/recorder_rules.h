#pragma once

#include "app/mqtt/mqtt_topic_filters.h"
#include "app/model/recording/covered_filter.h"
#include "app/model/recording/recorder_filter.h"

#include <QStringView>
#include <optional>
#include <utility>
#include <vector>

// The recorder's rules on its filter lists. Single topics and filters are
// judged by MqttTopicFilters (matches, covers, validateFilter), as everywhere
// in the program: a topic beginning with "$" is never matched by a filter
// whose first character is a wildcard.
class RecorderRules {
public:
    RecorderRules() = delete;

    // True when an include matches the topic and no matching exclude exists.
    static bool isRecorded(QStringView topic, const std::vector<RecorderFilter>& filters);

    // The include filters that a wider (or an earlier equal) include makes
    // needless, and the filters to use: the other includes in their order,
    // then every exclude.
    static std::pair<std::vector<CoveredFilter>, std::vector<RecorderFilter>> normalize(
        const std::vector<RecorderFilter>& filters);

    // The include filter whose colour the topic takes: of the matching
    // includes, the most specific; the earlier one when neither covers the
    // other. Index into `filters`, or none.
    static std::optional<qsizetype> colorFilterIndexOf(QStringView topic, const std::vector<RecorderFilter>& filters);
    static std::optional<RecorderFilter> colorFilterOf(QStringView topic, const std::vector<RecorderFilter>& filters);
};
