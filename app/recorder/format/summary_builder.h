#pragma once

#include "app/recorder/format/recorded_message.h"
#include "app/recorder/format/recording_marker.h"
#include "app/recorder/format/recording_summary.h"

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

// Builds a recording's summary message by message, while it is written or
// recovered, so that finishing a recording needs no pass over the file.
class SummaryBuilder {
public:
    SummaryBuilder() = default;

    const RecordingSummary& summary() const { return _summary; }

    void add(const RecordedMessage& message);
    void addMarker(const RecordingMarker& marker);

    // The payload kind name a message counts under: "Empty", "Image",
    // "Text", "Number", "Json" or "GnssCoordinates".
    static QString payloadKind(const RecordedMessage& message);

private:
    struct TopicState {
        qsizetype place = 0;  // in the summary's perTopic
        std::optional<size_t> lastHash;
        qint64 second = -1;
        qint64 countInSecond = 0;
    };

    RecordingSummary _summary;
    QHash<QString, TopicState> _topics;
    qint64 _second = -1;
    qint64 _countInSecond = 0;
};
