#pragma once

#include <QString>

// A named point in time of a recording ("connectionLost", "reconnected",
// "triggerFired", "recovered", or any kind an import brings along).
struct RecordingMarker {
    qint64 offsetMicros = 0;
    QString kind;

    bool operator==(const RecordingMarker&) const = default;
};
