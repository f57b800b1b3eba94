#pragma once

#include "app/common/utils/date_time.h"
#include "app/recorder/format/bookmark.h"
#include "app/recorder/format/recording_entry.h"
#include "app/recorder/format/recording_header.h"
#include "app/recorder/format/recording_writer.h"
#include "app/model/recording/topic_remap.h"
#include "app/recorder/tools/anonymize_rule.h"
#include "app/recorder/storage/recording_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class RecordingLibrary;

// Makes new recordings out of existing ones in the same library: merged,
// renamed, cut down to some topics, trimmed, split. The sources are only
// read; a failed operation leaves no file behind.
class RecordingEditor {
public:
    using Progress = std::function<void(double)>;
    // Writes the new recording's entries into the writer.
    using FillStep = std::function<QCoro::Task<>(RecordingWriter&)>;
    // Given each entry of a source in file order; answers whether to read on.
    using Visitor = std::function<QCoro::Task<bool>(const RecordingEntry&)>;

    static constexpr std::uint32_t kYieldInterval = 2000;

    explicit RecordingEditor(RecordingLibrary& library, Progress progress = {})
        : _library(&library), _progress(std::move(progress)) {}

    // Lays the recordings on one time axis by their start times and
    // interleaves their entries into one new recording. Throws ArgumentError
    // "Merging needs at least two recordings" for fewer than two.
    QCoro::Task<RecordingInfo> merge(QList<RecordingInfo> recordings, QString name);

    // "<name> (anonymized)", or the name given (then nothing of the source's
    // name shows in the copy's file name): every message through one
    // Anonymizer of the rules; bookmarks and markers copied unchanged, the
    // header too but for where the traffic came from: its broker address,
    // client id and project name (and the footer's project name) are left
    // empty unless `keepSource`. Throws ArgumentError for an empty rule
    // list: such a copy would change nothing.
    QCoro::Task<RecordingInfo> anonymize(RecordingInfo source, QList<AnonymizeRule> rules, bool rewriteProperties = false,
                                         std::optional<QString> name = std::nullopt, bool keepSource = false);
    // "<name> (renamed)": every topic (and every header filter) through the
    // first remap whose non-empty `from` begins it.
    QCoro::Task<RecordingInfo> renameTopics(RecordingInfo source, QList<TopicRemap> remaps);
    // "<name> (<topic>)" for one topic, else "<name> (topics)": the messages
    // of those topics and every marker.
    QCoro::Task<RecordingInfo> keepTopics(RecordingInfo source, QSet<QString> topics);
    // The range from max(start, 0) to min(end, duration), both included,
    // moved to offset 0 and preceded by the retained messages before it.
    QCoro::Task<RecordingInfo> trim(RecordingInfo source, qint64 startMicros, qint64 endMicros,
                                    std::optional<QString> name = std::nullopt);
    // One trimmed part between each two neighbouring bounds: 0, the distinct
    // offsets strictly inside the recording, and its duration.
    QCoro::Task<QList<RecordingInfo>> splitAt(RecordingInfo source, QList<qint64> offsets);
    // One recording per topic of the footer, in ordinal topic order.
    QCoro::Task<QList<RecordingInfo>> splitByTopic(RecordingInfo source);

    // Creates the new recording: a copy of `header` with a new id, the start
    // time, origin edit and the sources' ids, filled by `fill` and finished
    // with the duration, name and bookmarks. On any failure the new file is
    // closed and deleted and the error passed on; the being-written mark is
    // dropped in every case.
    QCoro::Task<RecordingInfo> _create(QList<Bookmark> bookmarks, qint64 durationMicros, FillStep fill, QString name,
                                       QList<RecordingInfo> sources, DateTime startTime, RecordingHeader header);
    static RecordingHeader _copyHeader(const RecordingHeader& header);
    static RecordingEntry _shift(const RecordingEntry& entry, qint64 micros);
    // Adds the entry; waits for a flush once 256 KiB are buffered.
    static QCoro::Task<> _add(RecordingWriter& writer, const RecordingEntry& entry);

    // Streams the source's entries to the visitor, reporting progress and
    // yielding every 2,000 entries; the reader is closed in every case.
    QCoro::Task<> _read(RecordingInfo source, Visitor visitor);
    QCoro::Task<> _mergeInto(RecordingWriter& writer, QList<RecordingInfo> inputs, QList<qint64> shifts);

private:
    using MessageMap = std::function<RecordedMessage(const RecordedMessage&)>;
    // A copy of the source under `name` and `header`: every message through
    // `map`, markers and bookmarks unchanged.
    QCoro::Task<RecordingInfo> _copyMapped(RecordingInfo source, RecordingHeader header, QString name, MessageMap map);

    RecordingLibrary* _library;
    Progress _progress;
};
