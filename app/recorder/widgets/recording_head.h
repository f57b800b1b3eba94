#pragma once

#include "app/model/recording/recorder_filter.h"
#include "app/recorder/storage/recording_info.h"

#include <QList>
#include <QString>

// The heading texts of one recording, as the recording tabs show them: the
// title, a line of facts (start, duration, messages, size), a line naming
// the source (broker, protocol, client, project) and the filters.
struct RecordingHead {
    QString title;
    QString facts;
    QString source;
    QList<RecorderFilter> filters;

    static RecordingHead of(const RecordingInfo& info);

    bool operator==(const RecordingHead&) const = default;
};
