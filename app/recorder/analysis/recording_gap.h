#pragma once

#include <QString>

// A silence in one topic's traffic: from the message at `startMicros` to the
// topic's next message, `lengthMicros` later.
struct RecordingGap {
    QString topic;
    qint64 startMicros = 0;
    qint64 lengthMicros = 0;
    // A "connectionLost" marker lies within the silence (ends included).
    bool connectionLoss = false;

    bool operator==(const RecordingGap&) const = default;
};
