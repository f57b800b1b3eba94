#pragma once

#include "app/common/utils/date_time.h"
#include "app/recorder/format/bookmark.h"
#include "app/recorder/format/recording_header.h"
#include "app/recorder/storage/recording_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class RecordingLibrary;
class RecordingWriter;

// Makes one new recording of a library in one go: creates its file, starts
// the writer with the header, lets the caller fill it and finishes it with
// the footer. A failure at any step, or a fill that gives up by throwing,
// leaves nothing: the file is closed and deleted, the library forgets it,
// and the error that stopped it is passed on as it was thrown.
class NewRecording {
public:
    // What the footer gets besides the name. The fill may still change it
    // (a duration known only once the entries are written).
    struct Ending {
        qint64 durationMicros = 0;
        QList<Bookmark> bookmarks;
        QString notes;
        std::optional<QString> projectName;
    };
    using Fill = std::function<QCoro::Task<>(RecordingWriter&, Ending&)>;

    // `name` names the file (stamped with `fileTime`) and the footer.
    static QCoro::Task<RecordingInfo> write(RecordingLibrary& library, QString name, DateTime fileTime, RecordingHeader header,
                                            Ending ending, Fill fill);
};
