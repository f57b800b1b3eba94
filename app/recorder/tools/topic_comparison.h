#pragma once

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_qt.h"
#include "app/recorder/tools/payload_difference.h"

#include <QString>
#include <optional>

// The verdict on one topic of a comparison.
enum class TopicCompareStatus { equal, different, onlyInA, onlyInB };

inline constexpr EnumNames<TopicCompareStatus, 4> kTopicCompareStatusNames({{
    {TopicCompareStatus::equal, "equal"},
    {TopicCompareStatus::different, "different"},
    {TopicCompareStatus::onlyInA, "onlyInA"},
    {TopicCompareStatus::onlyInB, "onlyInB"},
}});

// "TopicCompareStatus.<name>"
QString toString(TopicCompareStatus status);

// One topic of a comparison: counts, median intervals, which tests found a
// difference and the first payload difference.
struct TopicComparison {
    QString topic;
    TopicCompareStatus status = TopicCompareStatus::equal;
    qint64 countA = 0;
    qint64 countB = 0;
    std::optional<qint64> medianIntervalAMicros;
    std::optional<qint64> medianIntervalBMicros;
    bool countDiffers = false;
    bool timingDiffers = false;
    bool payloadsDiffer = false;
    std::optional<PayloadDifference> firstDifference;  // present exactly when payloadsDiffer

    // {"topic", "status", "countA", "countB", "medianIntervalAMicros",
    //  "medianIntervalBMicros", "countDiffers", "timingDiffers",
    //  "payloadsDiffer", "firstDifference"}
    ordered_json toJson() const;

    bool operator==(const TopicComparison&) const = default;
};
