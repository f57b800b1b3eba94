#pragma once

#include "app/common/utils/json_qt.h"
#include "app/model/recording/topic_remap.h"

#include <QList>
#include <QStringList>
#include <optional>

// What a recording comparison tests and how much difference it allows. No
// defaults of its own: every caller sets each field.
struct CompareOptions {
    QList<TopicRemap> remaps;      // B's topics are rewritten before matching A's
    bool counts = false;
    double countTolerance = 0;     // per cent of A's count
    bool payloads = false;
    QStringList ignorePaths;       // JSON paths left out of the payload comparison
    double numberTolerance = 0;    // absolute
    bool timing = false;
    double timingTolerance = 0;    // per cent of A's median interval
    std::optional<qint64> rangeAFromMicros;
    std::optional<qint64> rangeAToMicros;
    // Carried and reported; recording B is always read whole.
    std::optional<qint64> rangeBFromMicros;
    std::optional<qint64> rangeBToMicros;

    // Every key always present, tolerances as reals, none as null.
    ordered_json toJson() const;
};
