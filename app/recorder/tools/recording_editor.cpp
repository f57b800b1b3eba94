/*
 * Derives new recordings from existing ones by merging, anonymizing, renaming or selecting topics,
 * trimming and splitting. An operation prepares the name, header, bookmarks and duration and wraps
 * the copying in a fill step, which is run while the new recording is being written. Inside that
 * step the source is walked entry by entry, and a visitor decides what goes to the writer, changed
 * or not. Merging reads its sources side by side instead, and the two splits are repeated trims or
 * topic selections.
 */
#include "app/recorder/tools/recording_editor.h"

#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/recording_reader.h"
#include "app/model/recording/playback_options.h"
#include "app/recorder/storage/new_recording.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/tools/anonymizer.h"
#include "vlm_kit/src/service/errors.h"

#include <QHash>
#include <QUuid>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Closes readers, ignoring errors: the data has been read or the operation
// has already failed.
QCoro::Task<> closeQuietly(RecordingReader& reader) {
    try {
        QCoro::Task<> closing = reader.close();
        co_await std::move(closing);
    } catch (...) {
    }
}

// An entry that is not a message is taken to be a marker; std::get throws if it is neither.
qint64 offsetOf(const RecordingEntry& entry) {
    if (const auto* m = std::get_if<MessageEntry>(&entry)) return m->message.offsetMicros;
    return std::get<MarkerEntry>(entry).marker.offsetMicros;
}

}  // namespace

// The copy goes through JSON, so a header field survives an edit only if toJson writes it and
// fromJson reads it back.
RecordingHeader RecordingEditor::_copyHeader(const RecordingHeader& header) { return RecordingHeader::fromJson(header.toJson()); }

// Moves only the offset; position, topic and marker kind stay. A negative amount moves the entry
// earlier, which is how trim brings its range to zero.
RecordingEntry RecordingEditor::_shift(const RecordingEntry& entry, qint64 micros) {
    if (const auto* m = std::get_if<MessageEntry>(&entry)) {
        return MessageEntry{m->position, m->message.at(m->message.offsetMicros + micros)};
    }
    const MarkerEntry& k = std::get<MarkerEntry>(entry);
    return MarkerEntry{k.position, RecordingMarker{k.marker.offsetMicros + micros, k.marker.kind}};
}

QCoro::Task<> RecordingEditor::_add(RecordingWriter& writer, const RecordingEntry& entry) {
    if (const auto* m = std::get_if<MessageEntry>(&entry)) {
        writer.addMessage(m->message);
    } else {
        writer.addMarker(std::get<MarkerEntry>(entry).marker);
    }
    // Checked after each entry, so that copying a long recording does not pile up in the writer.
    if (writer.needsFlush()) {
        QCoro::Task<> flushing = writer.flush();
        co_await std::move(flushing);
    }
}

// Gives the copied header a new identity and has the recording written. The caller chooses the
// start time, because merging and trimming move it.
QCoro::Task<RecordingInfo> RecordingEditor::_create(QList<Bookmark> bookmarks, qint64 durationMicros, FillStep fill,
                                                    QString name, QList<RecordingInfo> sources, DateTime startTime,
                                                    RecordingHeader header) {
    RecordingHeader newHeader = _copyHeader(header);
    newHeader.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    newHeader.startedAt = startTime;
    newHeader.origin = RecordingOrigin::edit;
    // The copied header may already list sources from an earlier edit; the new list holds just the
    // direct ones.
    newHeader.sourceRecordingIds.clear();
    for (const RecordingInfo& s : sources) newHeader.sourceRecordingIds.append(s.header.id);
    // With several sources the first one's project name is used, and it comes from the footer, not
    // from the header passed in.
    const std::optional<QString> projectName = sources.isEmpty() ? std::nullopt : sources.first().footer.projectName;

    NewRecording::Ending ending{std::max<qint64>(durationMicros, 0), bookmarks, QString(), projectName};
    QCoro::Task<RecordingInfo> writing =
        NewRecording::write(*_library, name, DateTime::now(), std::move(newHeader), std::move(ending),
                            [fill](RecordingWriter& writer, NewRecording::Ending&) { return fill(writer); });
    co_return co_await std::move(writing);
}

// Puts all recordings on one time line that begins at the earliest start. Header fields other than
// the filters and those set by _create come from the first recording.
QCoro::Task<RecordingInfo> RecordingEditor::merge(QList<RecordingInfo> recordings, QString name) {
    if (recordings.size() < 2) throw ArgumentError(QStringLiteral("Merging needs at least two recordings"));

    DateTime start = recordings.first().header.startedAt;
    for (const RecordingInfo& r : recordings) {
        if (r.header.startedAt.microsecondsSinceEpoch() < start.microsecondsSinceEpoch()) start = r.header.startedAt;
    }
    QList<qint64> shifts;
    qint64 duration = 0;
    for (const RecordingInfo& r : recordings) {
        // Never negative, as start is the minimum. If A starts at 10:00:00 and B at 10:00:05, the
        // shifts are 0 and 5000000, and a B of 20 seconds needs a duration of at least 25 seconds.
        const qint64 shift = r.header.startedAt.microsecondsSinceEpoch() - start.microsecondsSinceEpoch();
        shifts.append(shift);
        duration = std::max(duration, r.footer.durationMicros + shift);
    }

    QList<RecorderFilter> filters;
    QSet<QPair<bool, QString>> seen;
    for (const RecordingInfo& r : recordings) {
        for (const RecorderFilter& f : r.header.filters) {
            // The same filter text counts twice if one is an exclusion and the other is not. Of
            // equal pairs the first is kept, in order of appearance.
            const QPair<bool, QString> key(f.exclude, f.filter);
            if (seen.contains(key)) continue;
            seen.insert(key);
            filters.append(f.copy());
        }
    }
    RecordingHeader header = _copyHeader(recordings.first().header);
    header.filters = filters;

    QList<Bookmark> bookmarks;
    for (qsizetype i = 0; i < recordings.size(); ++i) {
        for (const Bookmark& b : recordings[i].footer.bookmarks) bookmarks.append(Bookmark{b.offsetMicros + shifts[i], b.label});
    }
    // Stable, so bookmarks at the same offset keep the order of their recordings.
    std::stable_sort(bookmarks.begin(), bookmarks.end(),
                     [](const Bookmark& a, const Bookmark& b) { return a.offsetMicros < b.offsetMicros; });

    FillStep fill = [this, recordings, shifts](RecordingWriter& writer) { return _mergeInto(writer, recordings, shifts); };
    QCoro::Task<RecordingInfo> creating = _create(bookmarks, duration, fill, name, recordings, start, header);
    co_return co_await std::move(creating);
}

// Merges by keeping one pending entry per input and repeatedly writing the earliest. This needs
// each input to be in offset order. Readers, cursors, heads and shifts share one index, so they
// must be filled in the same order.
QCoro::Task<> RecordingEditor::_mergeInto(RecordingWriter& writer, QList<RecordingInfo> inputs, QList<qint64> shifts) {
    std::vector<std::unique_ptr<RecordingReader>> readers;
    std::exception_ptr failure;
    try {
        for (const RecordingInfo& input : inputs) {
            QCoro::Task<std::unique_ptr<RecordingReader>> opening = _library->openReader(input.file);
            readers.push_back(co_await std::move(opening));
        }
        std::vector<RecordingCursor> cursors;
        std::vector<std::optional<RecordingEntry>> heads;
        cursors.reserve(readers.size());
        for (const auto& reader : readers) cursors.push_back(reader->cursor());
        for (RecordingCursor& cursor : cursors) {
            QCoro::Task<std::optional<RecordingEntry>> reading = cursor.next();
            heads.push_back(co_await std::move(reading));
        }
        YieldCounter every(kYieldInterval);
        for (;;) {
            // The size serves as "nothing picked yet"; if it is still there after the scan, all
            // inputs are used up.
            std::size_t picked = heads.size();
            qint64 best = 0;
            for (std::size_t i = 0; i < heads.size(); ++i) {
                if (!heads[i]) continue;
                const qint64 at = offsetOf(*heads[i]) + shifts[qsizetype(i)];
                // Offsets are compared after shifting: heads at 3 and 1 with shifts 0 and 5 stand
                // at 3 and 6, so the first is taken. On a tie the strict comparison favours the
                // earlier input.
                if (picked == heads.size() || at < best) {
                    picked = i;
                    best = at;
                }
            }
            if (picked == heads.size()) break;
            const RecordingEntry shifted = _shift(*heads[picked], shifts[qsizetype(picked)]);
            QCoro::Task<> adding = _add(writer, shifted);
            co_await std::move(adding);
            QCoro::Task<std::optional<RecordingEntry>> reading = cursors[picked].next();
            // Refills only the input just used; an empty result marks it as finished.
            heads[picked] = co_await std::move(reading);
            if (every.tick()) co_await yieldToLoop();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Also runs when a later input failed to open, closing those that did. It stands outside the
    // handler because co_await is not allowed in a catch block.
    for (const auto& reader : readers) {
        QCoro::Task<> closing = closeQuietly(*reader);
        co_await std::move(closing);
    }
    if (failure) std::rethrow_exception(failure);
}

// Passes entries to the visitor in order until it returns false or the source ends. The reader is
// closed in either case, and also after a failure, which is then passed on.
QCoro::Task<> RecordingEditor::_read(RecordingInfo source, Visitor visitor) {
    QCoro::Task<std::unique_ptr<RecordingReader>> opening = _library->open(source);
    std::unique_ptr<RecordingReader> reader = co_await std::move(opening);
    std::exception_ptr failure;
    try {
        const qint64 first = reader->recordsStart();
        QCoro::Task<qint64> measuring = reader->recordsEnd();
        const qint64 end = co_await std::move(measuring);
        // At least 1, so that a source without records cannot cause a division by zero.
        const double span = double(std::max<qint64>(end - first, 1));
        RecordingCursor cursor = reader->cursor();
        YieldCounter every(kYieldInterval);
        for (;;) {
            QCoro::Task<std::optional<RecordingEntry>> reading = cursor.next();
            std::optional<RecordingEntry> entry = co_await std::move(reading);
            if (!entry) break;
            // The visitor gets a reference to this loop's entry, so it has to be awaited before
            // the next one is read.
            QCoro::Task<bool> visiting = visitor(*entry);
            const bool goOn = co_await std::move(visiting);
            if (!goOn) break;
            if (every.tick()) {
                // Progress covers this one pass: an operation that reads the source several times
                // starts again from the beginning each time.
                if (_progress) _progress(double(entryPosition(*entry) - first) / span);
                co_await yieldToLoop();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<> closing = closeQuietly(*reader);
    co_await std::move(closing);
    if (failure) std::rethrow_exception(failure);
}

// Rewrites messages one for one. Markers, bookmarks, duration and start time carry over, so the
// map should leave the offsets alone.
QCoro::Task<RecordingInfo> RecordingEditor::_copyMapped(RecordingInfo source, RecordingHeader header, QString name,
                                                         MessageMap map) {
    FillStep fill = [this, source, map](RecordingWriter& writer) -> QCoro::Task<> {
        RecordingWriter* out = &writer;
        // A coroutine lambda reads its captures from the lambda object and not from its own frame.
        // _read holds the visitor as a parameter until it is done, which keeps them alive across
        // each suspension.
        Visitor visit = [out, map](const RecordingEntry& entry) -> QCoro::Task<bool> {
            if (const auto* m = std::get_if<MessageEntry>(&entry)) {
                const MessageEntry changed{m->position, map(m->message)};
                QCoro::Task<> adding = _add(*out, changed);
                co_await std::move(adding);
            } else {
                QCoro::Task<> adding = _add(*out, entry);
                co_await std::move(adding);
            }
            co_return true;
        };
        QCoro::Task<> reading = _read(source, visit);
        co_await std::move(reading);
    };
    QCoro::Task<RecordingInfo> creating =
        _create(source.footer.bookmarks, source.footer.durationMicros, fill, name, {source}, source.header.startedAt, header);
    co_return co_await std::move(creating);
}

QCoro::Task<RecordingInfo> RecordingEditor::anonymize(RecordingInfo source, QList<AnonymizeRule> rules, bool rewriteProperties,
                                                      std::optional<QString> name, bool keepSource) {
    if (rules.isEmpty()) throw ArgumentError(QStringLiteral("Anonymizing needs at least one rule"));
    // Shared because the map is copied on its way to the writer; all copies then use the same
    // anonymizer for the whole recording.
    auto anonymizer = std::make_shared<Anonymizer>(rules, rewriteProperties, QRandomGenerator::system());
    MessageMap map = [anonymizer](const RecordedMessage& message) { return anonymizer->apply(message); };
    const QString newName = name.value_or(source.footer.name + QStringLiteral(" (anonymized)"));
    RecordingHeader header = _copyHeader(source.header);
    if (!keepSource) {
        // Where the traffic came from names the broker, the client and the
        // project: an anonymized copy says nothing of them.
        header.broker.clear();
        header.clientId.clear();
        header.projectName.reset();
        // _create takes the project name from the source's footer, so clearing it in the header
        // alone would bring it back. Only this local copy of the source changes.
        source.footer.projectName.reset();
    }
    QCoro::Task<RecordingInfo> copying = _copyMapped(source, header, newName, map);
    co_return co_await std::move(copying);
}

QCoro::Task<RecordingInfo> RecordingEditor::renameTopics(RecordingInfo source, QList<TopicRemap> remaps) {
    PlaybackOptions rule;
    rule.remaps = remaps;
    RecordingHeader header = _copyHeader(source.header);
    // The filters follow the rename, so the header keeps describing the topics the copy contains.
    for (RecorderFilter& f : header.filters) f.filter = rule.remap(f.filter);
    MessageMap map = [rule](const RecordedMessage& message) {
        RecordedMessage renamed = message;
        renamed.topic = rule.remap(message.topic);
        return renamed;
    };
    QCoro::Task<RecordingInfo> copying = _copyMapped(source, header, source.footer.name + QStringLiteral(" (renamed)"), map);
    co_return co_await std::move(copying);
}

// Markers, bookmarks and the full duration are kept whatever the topics; a set that matches
// nothing gives a recording without messages.
QCoro::Task<RecordingInfo> RecordingEditor::keepTopics(RecordingInfo source, QSet<QString> topics) {
    // A single topic is put into the name, as in "Plant (a/b)". Passing both arguments in one call
    // keeps a "%2" inside the recording's name from being replaced.
    const QString name = topics.size() == 1 ? QStringLiteral("%1 (%2)").arg(source.footer.name, *topics.cbegin())
                                            : source.footer.name + QStringLiteral(" (topics)");
    FillStep fill = [this, source, topics](RecordingWriter& writer) -> QCoro::Task<> {
        RecordingWriter* out = &writer;
        // Topics is captured by reference from the enclosing step, which awaits _read before it
        // ends.
        Visitor visit = [out, &topics](const RecordingEntry& entry) -> QCoro::Task<bool> {
            const auto* m = std::get_if<MessageEntry>(&entry);
            if (!m || topics.contains(m->message.topic)) {
                QCoro::Task<> adding = _add(*out, entry);
                co_await std::move(adding);
            }
            co_return true;
        };
        QCoro::Task<> reading = _read(source, visit);
        co_await std::move(reading);
    };
    QCoro::Task<RecordingInfo> creating = _create(source.footer.bookmarks, source.footer.durationMicros, fill, name, {source},
                                                  source.header.startedAt, source.header);
    co_return co_await std::move(creating);
}

// Cuts out a range, both ends included, and moves it to offset zero. The retained messages in
// force at the cut are written first, so playback begins with the state a subscriber would have
// had.
QCoro::Task<RecordingInfo> RecordingEditor::trim(RecordingInfo source, qint64 startMicros, qint64 endMicros,
                                                 std::optional<QString> name) {
    // Clamps the range to the recording: -5 to 100 with a duration of 60 becomes 0 to 60.
    const qint64 s = std::max<qint64>(startMicros, 0);
    const qint64 e = std::min(endMicros, source.footer.durationMicros);
    QList<Bookmark> bookmarks;
    for (const Bookmark& b : source.footer.bookmarks) {
        if (b.offsetMicros >= s && b.offsetMicros <= e) bookmarks.append(Bookmark{b.offsetMicros - s, b.label});
    }
    FillStep fill = [this, source, s, e](RecordingWriter& writer) -> QCoro::Task<> {
        RecordingWriter* out = &writer;
        // The retained state: per topic its latest message and the order in
        // which it entered the state.
        struct Retained {
            quint64 order = 0;
            RecordedMessage message;
        };
        QHash<QString, Retained> retained;
        quint64 nextOrder = 0;
        bool snapshotWritten = false;
        // Marked as written before the first suspension. The pointers into the hash stay valid
        // because nothing is inserted while the snapshot is written.
        auto writeSnapshot = [&]() -> QCoro::Task<> {
            snapshotWritten = true;
            std::vector<const Retained*> ordered;
            ordered.reserve(std::size_t(retained.size()));
            for (const Retained& r : std::as_const(retained)) ordered.push_back(&r);
            // A hash has no useful order of its own, so the stored numbers restore the one in
            // which topics appeared.
            std::sort(ordered.begin(), ordered.end(), [](const Retained* a, const Retained* b) { return a->order < b->order; });
            for (const Retained* r : ordered) {
                MessageEntry snapshotEntry{0, r->message.at(0)};
                snapshotEntry.message.retain = true;
                snapshotEntry.message.snapshot = true;
                QCoro::Task<> adding = _add(*out, snapshotEntry);
                co_await std::move(adding);
            }
        };
        // The references point at locals of the enclosing step, which stays suspended until _read
        // has finished.
        Visitor visit = [&](const RecordingEntry& entry) -> QCoro::Task<bool> {
            const qint64 at = offsetOf(entry);
            if (at < s) {
                if (const auto* m = std::get_if<MessageEntry>(&entry); m && (m->message.retain || m->message.snapshot)) {
                    // In MQTT a retained message with an empty payload clears the topic, so it
                    // removes the entry instead of replacing it.
                    if (m->message.payloadLength != 0) {
                        auto found = retained.find(m->message.topic);
                        if (found == retained.end()) {
                            retained.insert(m->message.topic, Retained{nextOrder++, m->message});
                        } else {
                            // Only the message is replaced: after a, b and a again the order is
                            // still a, b, with the newer a. A topic that was cleared and set again
                            // gets a new number and moves to the end.
                            found->message = m->message;
                        }
                    } else {
                        retained.remove(m->message.topic);
                    }
                }
                co_return true;
            }
            // Ends the whole read, which is right only because entries come in offset order.
            if (at > e) co_return false;
            // The first entry inside the range proves that the state before the cut is complete,
            // and the snapshot has to precede that entry.
            if (!snapshotWritten) {
                QCoro::Task<> writing = writeSnapshot();
                co_await std::move(writing);
            }
            const RecordingEntry shifted = _shift(entry, -s);
            QCoro::Task<> adding = _add(*out, shifted);
            co_await std::move(adding);
            co_return true;
        };
        QCoro::Task<> reading = _read(source, visit);
        co_await std::move(reading);
        // No entry fell into the range, but the retained state still belongs in the result.
        if (!snapshotWritten) {
            QCoro::Task<> writing = writeSnapshot();
            co_await std::move(writing);
        }
    };
    const QString newName = name ? *name : source.footer.name + QStringLiteral(" (trimmed)");
    // The start time moves along with the cut, so absolute times stay the same: an entry at s + 10
    // is now at 10, from a start s later. A range that ends before it starts gets duration 0.
    QCoro::Task<RecordingInfo> creating =
        _create(bookmarks, std::max<qint64>(e - s, 0), fill, newName, {source}, source.header.startedAt.addMicroseconds(s), source.header);
    co_return co_await std::move(creating);
}

// Each part is a separate trim that reads the source from its beginning, so later parts open with
// the retained state of their cut.
QCoro::Task<QList<RecordingInfo>> RecordingEditor::splitAt(RecordingInfo source, QList<qint64> offsets) {
    const qint64 duration = source.footer.durationMicros;
    QList<qint64> bounds{0};
    // Sorting also makes duplicates neighbours, which the comparison with the last bound depends
    // on.
    std::sort(offsets.begin(), offsets.end());
    for (qint64 o : offsets) {
        // With duration 100, the offsets 70, 30, 30, 0 and 120 leave the bounds 0, 30, 70, 100 and
        // so three parts. Without a usable offset there is one part covering everything.
        if (o > 0 && o < duration && o != bounds.last()) bounds.append(o);
    }
    bounds.append(duration);
    QList<RecordingInfo> parts;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        const QString name = QStringLiteral("%1 (part %2)").arg(source.footer.name).arg(i + 1);
        QCoro::Task<RecordingInfo> trimming = trim(source, bounds[i], bounds[i + 1], name);
        parts.append(co_await std::move(trimming));
    }
    co_return parts;
}

// Reads the source once per topic, one after another. Each result repeats all markers and
// bookmarks, and a source that lists no topics gives an empty list.
QCoro::Task<QList<RecordingInfo>> RecordingEditor::splitByTopic(RecordingInfo source) {
    QStringList topics = source.footer.topics;
    std::sort(topics.begin(), topics.end());
    QList<RecordingInfo> results;
    for (const QString& topic : topics) {
        QCoro::Task<RecordingInfo> keeping = keepTopics(source, QSet<QString>{topic});
        results.append(co_await std::move(keeping));
    }
    co_return results;
}
