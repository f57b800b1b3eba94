#pragma once

#include "app/common/utils/date_time.h"

#include <QString>

// File names of new recordings: "<cleaned name> <local stamp>.mqttrec".
class RecordingNames {
public:
    static constexpr qsizetype kMaxNameLength = 80;  // UTF-16 code units
    // Every recording's file name ends in it (in any case when listed).
    static constexpr QLatin1String kExtension{".mqttrec"};

    // The name cleaned, a blank, the local time as "yyyy-MM-dd HHmmss" and
    // ".mqttrec".
    static QString fileNameFor(const QString& name, const DateTime& time);
    // <, >, :, ", /, \, |, ?, * and control characters become "_"; trimmed;
    // cut to 80 units and trimmed again; "Recording" when empty; a leading
    // "." becomes "_", so that no recording is a hidden file.
    static QString cleanName(const QString& name);
    // "yyyy-MM-dd HHmmss" in local time.
    static QString stampOf(const DateTime& time);
};
