#pragma once

#include "app/recorder/format/recording_footer.h"
#include "app/recorder/format/recording_header.h"

#include <QString>

// One readable recording of the library as it was when listed or finished:
// its file name within the folder, header, footer and length in bytes.
struct RecordingInfo {
    QString file;
    RecordingHeader header;
    RecordingFooter footer;
    qint64 size = 0;

    bool operator==(const RecordingInfo&) const = default;
};
