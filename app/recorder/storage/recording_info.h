#pragma once

#include "app/recorder/format/recording_footer.h"
#include "app/recorder/format/recording_header.h"

#include <QString>
#include <optional>

// One readable recording of the library as it was when listed or finished:
// its file name within the folder, header, footer and length in bytes.
struct RecordingInfo {
    QString file;
    RecordingHeader header;
    RecordingFooter footer;
    qint64 size = 0;

    // The project that the recording was made in: the footer's project name,
    // else the header's.
    const std::optional<QString>& projectName() const {
        return footer.projectName ? footer.projectName : header.projectName;
    }
    // Whether that project is `project`, ignoring letter case; false when
    // either is none.
    bool belongsTo(const std::optional<QString>& project) const {
        const auto& own = projectName();
        return own && project && own->toLower() == project->toLower();
    }

    bool operator==(const RecordingInfo&) const = default;
};
