/*
 * Renders one topic's verdict as text and as JSON; both take the status name from the same table,
 * so changing a name there changes both outputs.
 */
#include "app/recorder/tools/topic_comparison.h"

QString toString(TopicCompareStatus status) {
    return QStringLiteral("TopicCompareStatus.") + kTopicCompareStatusNames.name(status);
}

ordered_json TopicComparison::toJson() const {
    ordered_json json = ordered_json::object();
    json["topic"] = topic;
    json["status"] = kTopicCompareStatusNames.name(status);
    json["countA"] = countA;
    json["countB"] = countB;
    json["medianIntervalAMicros"] = medianIntervalAMicros;
    json["medianIntervalBMicros"] = medianIntervalBMicros;
    json["countDiffers"] = countDiffers;
    json["timingDiffers"] = timingDiffers;
    json["payloadsDiffer"] = payloadsDiffer;
    // A missing difference is written as null, so the object has the same ten keys for every
    // topic.
    json["firstDifference"] = firstDifference ? firstDifference->toJson() : ordered_json(nullptr);
    return json;
}
