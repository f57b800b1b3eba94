#pragma once

#include "app/common/utils/json_path.h"
#include "app/common/utils/map_position.h"
#include "app/recorder/analysis/value_selector.h"
#include "app/recorder/analysis/value_series.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class RecordingReader;

// Numbers and positions of one topic of a recording, for the charts: a value
// series reduced to 1000 buckets, and a thinned track of positions. Both
// read the file once from the seek point at or below the range's start,
// yield every 2000 entries and honour a cancel test there.
class RecordingValues {
public:
    static constexpr int kBuckets = 1000;
    static constexpr qint64 kMaxTrackPoints = 5000;

    using CancelTest = std::function<bool()>;

    // None when cancelled. The range defaults to the whole recording (its
    // end needs the footer: StateError without one).
    static QCoro::Task<std::optional<ValueSeries>> load(const RecordingReader& reader, QString topic,
                                                        ValueSelector selector = ValueSelector::payload(),
                                                        std::optional<qint64> from = std::nullopt,
                                                        std::optional<qint64> to = std::nullopt, CancelTest isCancelled = {});

    // Every ceil(count / 5000)-th message of the topic in the range (count
    // from the footer's summary), as a position; none when cancelled. Without
    // both paths the payload is read as "lat,lon" text. StateError without a
    // footer.
    static QCoro::Task<std::optional<QList<MapPosition>>> track(const RecordingReader& reader, QString topic,
                                                                std::optional<qint64> from = std::nullopt,
                                                                std::optional<qint64> to = std::nullopt,
                                                                CancelTest isCancelled = {},
                                                                std::optional<JsonPath> latitudePath = std::nullopt,
                                                                std::optional<JsonPath> longitudePath = std::nullopt);

    // The position in one message, or none. Only finite coordinates within
    // ±90 and ±180 count.
    static std::optional<MapPosition> _positionOf(const RecordedMessage& message, const std::optional<JsonPath>& latitudePath,
                                                  const std::optional<JsonPath>& longitudePath);

    // Runs the action on each message of the topic from `from` to `to`
    // (both included). False when cancelled.
    static QCoro::Task<bool> _forEach(const RecordingReader& reader, QString topic, qint64 from, qint64 to,
                                      CancelTest isCancelled, std::function<void(const RecordedMessage&)> action);
};
