/*
 * Answers summary questions about a finished comparison and encodes it as JSON; the answers are
 * worked out from the topic list on each call, so they follow later changes to it.
 */
#include "app/recorder/tools/compare_result.h"

// An empty topic list counts as equal.
bool CompareResult::isEqual() const {
    for (const TopicComparison& t : topics) {
        if (t.status != TopicCompareStatus::equal) return false;
    }
    return true;
}

qsizetype CompareResult::countOf(TopicCompareStatus status) const {
    qsizetype n = 0;
    for (const TopicComparison& t : topics) n += t.status == status ? 1 : 0;
    return n;
}

ordered_json CompareResult::toJson() const {
    ordered_json json = ordered_json::object();
    json["recordingA"] = recordingA;
    json["recordingB"] = recordingB;
    json["options"] = options.toJson();
    ordered_json list = ordered_json::array();
    for (const TopicComparison& t : topics) list.push_back(t.toJson());
    json["topics"] = std::move(list);
    return json;
}
