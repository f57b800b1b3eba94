#pragma once

#include "app/common/utils/json_qt.h"
#include "app/recorder/tools/compare_options.h"
#include "app/recorder/tools/topic_comparison.h"

#include <QList>
#include <QString>

// The outcome of comparing two recordings: their names, the options used
// and one comparison per topic, sorted by topic. Its JSON form is the
// comparison report.
struct CompareResult {
    QString recordingA;
    QString recordingB;
    CompareOptions options;
    QList<TopicComparison> topics;

    // Every topic equal (also when there are none).
    bool isEqual() const;
    qsizetype countOf(TopicCompareStatus status) const;

    // {"recordingA", "recordingB", "options", "topics"}
    ordered_json toJson() const;
};
