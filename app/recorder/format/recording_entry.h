#pragma once

#include "app/recorder/format/recorded_message.h"
#include "app/recorder/format/recording_marker.h"

#include <variant>

// A message read from a recording, with the file position of its record.
struct MessageEntry {
    qint64 position = 0;
    RecordedMessage message;
};

// A marker read from a recording, with the file position of its record.
struct MarkerEntry {
    qint64 position = 0;
    RecordingMarker marker;
};

// What a cursor over a recording returns: a message or a marker.
using RecordingEntry = std::variant<MessageEntry, MarkerEntry>;

inline qint64 entryPosition(const RecordingEntry& entry) {
    return std::visit([](const auto& e) { return e.position; }, entry);
}
