/*
 * Manages the recordings of one folder through a store: it hands out new files, lists and
 * describes existing ones, recovers abandoned ones, imports copies and edits footers. Listing and
 * describing run through examineWith, which decides what a file is and may recover it on the way.
 * A name reserved by create stays in _beingWritten until finishedWriting or discardNew releases
 * it; meanwhile list skips it and useFolder refuses to switch. Operations of several steps, such
 * as list, importBytes and updateMetadata, copy the _store pointer before their first await, so a
 * folder switched in between leaves them on the store they began with.
 */
#include "app/recorder/storage/recording_library.h"

#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/record_codec.h"
#include "app/recorder/storage/file_exists_error.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/import_file_reader.h"
#include "app/recorder/storage/read_only_error.h"
#include "app/recorder/storage/recording_names.h"
#include "vlm_kit/src/service/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <exception>

// Info is the lowest level switched on, so the qCDebug lines about skipped and unrecoverable
// recordings appear only when the logging rules enable debug output for this category.
Q_LOGGING_CATEGORY(lcRecordingLibrary, "ombrix.recorder.library", QtInfoMsg)

namespace {

FormatException notARecording(const QString& name) {
    return FormatException(QStringLiteral("%1 is not an Ombrix recording").arg(name));
}

// Closes a file that was being written. `failure` (the writing's) is kept;
// without one, the closing's takes its place. Awaited at once by its callers,
// so the reference outlives it.
QCoro::Task<> closeAfterWriting(RecordingFile& file, std::exception_ptr& failure) {
    // The closing's error is stored, not thrown: callers look at `failure` after the await and can
    // then still await a clean-up of their own.
    try {
        QCoro::Task<> closing = file.close();
        co_await std::move(closing);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
}

}  // namespace

RecordingLibrary::RecordingLibrary(std::unique_ptr<RecordingStore> store, std::optional<QString> defaultLocation, QObject* parent)
    : QObject(parent), _store(std::move(store)), _defaultLocation(std::move(defaultLocation)) {}

RecordingLibrary::~RecordingLibrary() = default;

QString RecordingLibrary::platformDefaultLocation() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Ombrix/Recordings");
}

std::unique_ptr<RecordingLibrary> RecordingLibrary::forPlatform(std::optional<QString> folder) {
    const QString defaultLocation = platformDefaultLocation();
    // An empty setting names no folder: the default, as in the window.
    const QString location = folder && !folder->isEmpty() ? *folder : defaultLocation;
    return std::make_unique<RecordingLibrary>(std::make_unique<FolderRecordingStore>(location), defaultLocation);
}

// Looks for a free name, trying the plain one first and then counters from 2, so a second "Talk"
// with the same stamp becomes "Talk (2)" followed by the stamp and the extension. On success the
// name stays reserved, and the caller has to end with finishedWriting or discardNew.
QCoro::Task<std::unique_ptr<RecordingFile>> RecordingLibrary::create(QString name, DateTime startTime) {
    const std::shared_ptr<RecordingStore> store = _store;
    const QString cleaned = RecordingNames::cleanName(name);
    const QString stamp = RecordingNames::stampOf(startTime);
    for (int n = 1;; ++n) {
        // The counter follows the cleaning and the cut, so it is never cut away.
        const QString candidate = n == 1 ? RecordingNames::fileNameFor(name, startTime)
                                         : QStringLiteral("%1 (%2) %3%4").arg(cleaned).arg(n).arg(stamp, RecordingNames::kExtension);
        if (_beingWritten.contains(candidate)) continue;
        QCoro::Task<bool> asking = store->exists(candidate);
        const bool taken = co_await std::move(asking);
        if (taken) continue;
        // Reserved before the file exists, so a listing that runs while the creation is awaited
        // does not try to read the empty file.
        _beingWritten.insert(candidate);
        std::exception_ptr failure;
        bool lostRace = false;
        try {
            QCoro::Task<std::unique_ptr<RecordingFile>> creating = store->create(candidate);
            std::unique_ptr<RecordingFile> file = co_await std::move(creating);
            co_return file;
        } catch (const FileExistsError&) {
            // Another process created it since the check: take the next counter.
            lostRace = true;
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached only when the creation threw; success has left through co_return with the name
        // still reserved.
        _beingWritten.remove(candidate);
        if (!lostRace) std::rethrow_exception(failure);
    }
}

// The name is released before the signal goes out, so a slot that lists the folder at once already
// finds the recording.
void RecordingLibrary::finishedWriting(const QString& fileName) {
    _beingWritten.remove(fileName);
    Q_EMIT changedEvent();
}

// Clean-up after a failed recording. Errors of closing and deleting are swallowed, so the caller
// can report the failure that brought it here. The name is released even when the delete fails,
// since a name left in the set would keep useFolder refusing.
QCoro::Task<> RecordingLibrary::discardNew(QString fileName, RecordingFile* openFile) {
    if (openFile) {
        try {
            QCoro::Task<> closing = openFile->close();
            co_await std::move(closing);
        } catch (...) {
        }
    }
    try {
        QCoro::Task<> deleting = _store->deleteFile(fileName);
        co_await std::move(deleting);
    } catch (...) {
    }
    finishedWriting(fileName);
}

// Reads the files one after another and returns the readable ones, newest first. This can change
// files: a footerless recording that has been idle long enough is recovered while it is listed.
QCoro::Task<QList<RecordingInfo>> RecordingLibrary::list() {
    const std::shared_ptr<RecordingStore> store = _store;
    QCoro::Task<QStringList> listing = store->names();
    const QStringList names = co_await std::move(listing);
    QList<RecordingInfo> result;
    YieldCounter every;
    for (const QString& name : names) {
        // Asked when the name's turn comes, not when the names were fetched, so a recording
        // finished in the meantime is still included.
        if (_beingWritten.contains(name)) continue;
        // Awaits that complete at once never return to the event loop, so a long folder gives it a
        // turn now and then.
        if (every.tick()) {
            QCoro::Task<> yielding = yieldToLoop();
            co_await std::move(yielding);
        }
        try {
            QCoro::Task<std::optional<RecordingInfo>> reading = readWith(store, name, false);
            std::optional<RecordingInfo> info = co_await std::move(reading);
            if (info) result.append(std::move(*info));
        } catch (const std::exception& e) {
            qCDebug(lcRecordingLibrary).noquote() << QStringLiteral("Recording %1 skipped: %2").arg(name, QString::fromUtf8(e.what()));
        }
    }
    // Later starts come first: 9:00, 11:00 and 10:00 end up as 11:00, 10:00 and 9:00. Recordings
    // with equal starts keep the order in which the store named them.
    std::stable_sort(result.begin(), result.end(), [](const RecordingInfo& a, const RecordingInfo& b) {
        return a.header.startedAt.isAfter(b.header.startedAt);
    });
    co_return result;
}

// Gives nothing for a file that is unfinished, unrecoverable or no recording; examine tells which
// of these it is. With `recoverActive` a footerless file is recovered even if it changed a moment
// ago, so pass true only for a file that nobody is still writing.
QCoro::Task<std::optional<RecordingInfo>> RecordingLibrary::read(QString fileName, bool recoverActive) {
    QCoro::Task<std::optional<RecordingInfo>> reading = readWith(_store, fileName, recoverActive);
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<RecordingInfo>> RecordingLibrary::readWith(std::shared_ptr<RecordingStore> store, QString fileName,
                                                                     bool recoverActive) {
    QCoro::Task<FileState> examining = examineWith(std::move(store), fileName, recoverActive);
    FileState state = co_await std::move(examining);
    if (state.kind == FileState::Kind::unrecoverable) {
        qCDebug(lcRecordingLibrary).noquote() << QStringLiteral("Recording %1 cannot be recovered: %2").arg(fileName, state.reason);
    }
    co_return std::move(state.info);
}

// Keeps the kind and the reason that read drops. It is no pure query: like list, it recovers an
// abandoned file.
QCoro::Task<RecordingLibrary::FileState> RecordingLibrary::examine(QString fileName) {
    QCoro::Task<FileState> examining = examineWith(_store, fileName, false);
    co_return co_await std::move(examining);
}

// Takes one or two passes. The reading pass settles a file with a footer (readable), one that does
// not parse (notARecording) and one that changed recently (unfinished). A footerless file goes on
// to the writable pass when it is idle, when the store knows no modification time or when
// `recoverActive` is set; there it is recovered and then described like a finished one. `state` is
// left untouched by a first pass that asks for a second.
QCoro::Task<RecordingLibrary::FileState> RecordingLibrary::examineWith(std::shared_ptr<RecordingStore> store, QString fileName,
                                                                       bool recoverActive) {
    FileState state;
    // Read first, for reading only: a finished file is never opened for
    // writing, so one on a read-only medium or of another user still reads.
    // Only a recovery opens the file again to change it.
    for (const bool writable : {false, true}) {
        std::unique_ptr<RecordingReader> reader;
        std::optional<QString> unchangeable;
        // The returns in these handlers need no closing: `reader` is still null, and a file whose
        // parsing failed has been closed by then. The read-only case only notes its message,
        // because describing the file needs an await, which a handler cannot hold.
        try {
            QCoro::Task<std::unique_ptr<RecordingReader>> opening = openReaderIn(store, fileName, writable);
            reader = co_await std::move(opening);
        } catch (const ReadOnlyError& e) {
            unchangeable = e.message();
        } catch (const FormatException& e) {
            state.kind = FileState::Kind::notARecording;
            state.reason = e.message();
            co_return state;
        } catch (const FileSystemError& e) {
            // By the writable pass the first one has already parsed the file as a recording, so a
            // failure to open it now speaks against the recovery, not against the format.
            state.kind = writable ? FileState::Kind::unrecoverable : FileState::Kind::notARecording;
            state.reason = e.message();
            co_return state;
        }
        if (unchangeable) {
            // A link to a file elsewhere: listed as a recovery would find
            // it, but never changed through the link.
            QCoro::Task<FileState> describing = describeUnrecovered(store, fileName, *unchangeable);
            co_return co_await std::move(describing);
        }
        std::exception_ptr failure;
        bool again = false;
        try {
            if (!reader->footer() && !writable) {
                std::optional<DateTime> modified;
                // With `recoverActive` the time is not even asked for; the empty value then fails
                // the test below and leads to the recovery.
                if (!recoverActive) {
                    QCoro::Task<std::optional<DateTime>> asking = store->modified(fileName);
                    modified = co_await std::move(asking);
                }
                // A file changed exactly kIdleMicros ago still counts as active, and so does one
                // with a modification time in the future, whose age is negative. `idleAt` is the
                // moment up to which the file counts as active if nothing more is written.
                if (modified && DateTime::now().microsecondsSince(*modified) <= kIdleMicros) {
                    state.kind = FileState::Kind::unfinished;
                    state.idleAt = modified->addMicroseconds(kIdleMicros);
                } else {
                    again = true;  // abandoned: recovered through a writable reader
                }
            } else {
                // Asked again because the file was closed between the passes: another process may
                // have written the footer since, and then there is nothing to recover.
                if (!reader->footer()) {
                    // A file found abandoned loses nothing to its recovery:
                    // what is cut off is kept beside it. One this program has
                    // just written itself (a failed write, an import's copy of
                    // a file that stays where it was) has nothing to keep but
                    // the half of its own last append.
                    QCoro::Task<RecordingFooter> recovering = reader->recover(
                        _nameFromFile(fileName), recoverActive ? RecordingReader::KeepCutBytes() : keeperIn(store, fileName));
                    co_await std::move(recovering);
                }
                // Measured after the recovery, which may have changed the length. The footer read
                // below is present on both ways here, from the file or from recover.
                QCoro::Task<qint64> measuring = reader->file().length();
                const qint64 size = co_await std::move(measuring);
                state.kind = FileState::Kind::readable;
                state.info = RecordingInfo{fileName, reader->header(), *reader->footer(), size};
            }
        } catch (const FormatException& e) {
            state.kind = FileState::Kind::notARecording;
            state.reason = e.message();
        } catch (const FileSystemError& e) {
            state.kind = writable ? FileState::Kind::unrecoverable : FileState::Kind::notARecording;
            state.reason = e.message();
        } catch (const ReadOnlyError& e) {
            state.kind = FileState::Kind::unrecoverable;
            state.reason = e.message();
        } catch (...) {
            // Unexpected errors are held back until the reader is closed, then thrown on.
            failure = std::current_exception();
        }
        // `reader` is set here, since a failed opening has returned above. The reading pass has to
        // close its file before the next one opens it for writing. A file system error while
        // closing does not change what was found out about the file.
        try {
            QCoro::Task<> closing = reader->close();
            co_await std::move(closing);
        } catch (const FileSystemError&) {
        }
        if (failure) std::rethrow_exception(failure);
        // Only the reading pass can set `again`, so there are never more than two rounds.
        if (!again) break;
    }
    co_return state;
}

// Works out what a recovery would give without writing anything: the file is opened for reading,
// planRecovery supplies the footer and the length, and the result counts as readable although the
// file itself still has no footer. When that fails, only the reason is filled in and the kind
// keeps its default.
QCoro::Task<RecordingLibrary::FileState> RecordingLibrary::describeUnrecovered(std::shared_ptr<RecordingStore> store,
                                                                               QString fileName, QString reason) {
    FileState state;
    std::unique_ptr<RecordingReader> reader;
    try {
        QCoro::Task<std::unique_ptr<RecordingReader>> opening = openReaderIn(store, fileName, false);
        reader = co_await std::move(opening);
    } catch (const FormatException& e) {
        state.reason = e.message();
        co_return state;
    } catch (const FileSystemError& e) {
        state.reason = e.message();
        co_return state;
    } catch (const ReadOnlyError& e) {
        state.reason = e.message();
        co_return state;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<RecordingReader::RecoveryPlan> planning = reader->planRecovery(_nameFromFile(fileName));
        RecordingReader::RecoveryPlan plan = co_await std::move(planning);
        // Replaces the planned notes, so whoever looks at the recording sees why it was left as it
        // is.
        plan.footer.notes = QStringLiteral("Unfinished and not recovered: %1.").arg(reason);
        state.kind = FileState::Kind::readable;
        // The size is the plan's, matching the planned footer, and not the present length of the
        // file.
        state.info = RecordingInfo{fileName, reader->header(), std::move(plan.footer), plan.length};
    } catch (const FormatException& e) {
        state.reason = e.message();
    } catch (const FileSystemError& e) {
        state.reason = e.message();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        QCoro::Task<> closing = reader->close();
        co_await std::move(closing);
    } catch (const FileSystemError&) {
    }
    if (failure) std::rethrow_exception(failure);
    co_return state;
}

// Makes the callback through which a recovery saves the bytes it cuts off. It copies the range
// from `from` up to but not including `to` into a new file of the same store and returns that
// file's name. Store and file name are captured by value, but a coroutine lambda reads its
// captures from the closure, so the function object has to live until the returned task has
// finished.
RecordingReader::KeepCutBytes RecordingLibrary::keeperIn(std::shared_ptr<RecordingStore> store, QString fileName) {
    return [store, fileName](RecordingFile& file, qint64 from, qint64 to) -> QCoro::Task<QString> {
        const QString stamp = DateTime::now().toLocal().toQDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        std::unique_ptr<RecordingFile> kept;
        // There is no exists check: create itself refuses a taken name. The first try ends in the
        // stamp, the second in the stamp and "-2"; when the hundredth name is taken too, the error
        // goes out and the recovery fails.
        for (int n = 1; !kept; ++n) {
            const QString candidate = fileName + QStringLiteral(".damaged-") + stamp + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
            try {
                QCoro::Task<std::unique_ptr<RecordingFile>> creating = store->create(candidate);
                kept = co_await std::move(creating);
            } catch (const FileExistsError&) {
                if (n >= 100) throw;
            }
        }
        const QString keptName = kept->name();
        std::exception_ptr failure;
        try {
            // Copies piece by piece, so a large tail is not held in memory at once. With pieces of
            // 64 bytes, a range from 100 to 250 takes reads of 64, 64 and 22. A shorter read only
            // means another round, but an empty one would loop forever and is therefore an error.
            for (qint64 at = from; at < to;) {
                QCoro::Task<QByteArray> reading = file.read(at, std::min<qint64>(kKeepPiece, to - at));
                QByteArray bytes = co_await std::move(reading);
                if (bytes.isEmpty()) throw FileSystemError(QStringLiteral("%1 became shorter while it was recovered").arg(fileName));
                // Advanced before the append, because `bytes` is moved away there and its size can
                // no longer be relied on.
                at += bytes.size();
                QCoro::Task<> appending = kept->append(std::move(bytes));
                co_await std::move(appending);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Closed before the verdict: a copy whose closing fails counts as failed and is deleted
        // like one that could not be written.
        QCoro::Task<> closing = closeAfterWriting(*kept, failure);
        co_await std::move(closing);
        if (failure) {
            // A part copy is no keeping: the recording stays unrecovered.
            try {
                QCoro::Task<> deleting = store->deleteFile(keptName);
                co_await std::move(deleting);
            } catch (...) {
            }
            std::rethrow_exception(failure);
        }
        co_return keptName;
    };
}

QCoro::Task<bool> RecordingLibrary::_isIdle(QString fileName) {
    const std::shared_ptr<RecordingStore> store = _store;
    QCoro::Task<std::optional<DateTime>> asking = store->modified(fileName);
    const std::optional<DateTime> modified = co_await std::move(asking);
    co_return !modified || DateTime::now().microsecondsSince(*modified) > kIdleMicros;
}

// Takes off the last eight characters and then a date and time stamp at the very end, so "Talk
// (2)" with stamp and extension gives "Talk (2)". The lower bound of 0 makes a name shorter than
// eight characters empty, because left() with a negative length would return the whole string.
QString RecordingLibrary::_nameFromFile(const QString& fileName) {
    static const QRegularExpression stamp(QStringLiteral(" \\d{4}-\\d{2}-\\d{2} \\d{6}$"));
    QString name = fileName.left(std::max<qsizetype>(0, fileName.size() - 8));
    name.remove(stamp);
    return name;
}

QCoro::Task<std::unique_ptr<RecordingReader>> RecordingLibrary::openReader(QString fileName) {
    QCoro::Task<std::unique_ptr<RecordingReader>> opening = openReaderIn(_store, fileName);
    co_return co_await std::move(opening);
}

// The reader that comes back owns the open file. The methods here await its close() themselves,
// since a destructor cannot await and could not report an error.
QCoro::Task<std::unique_ptr<RecordingReader>> RecordingLibrary::openReaderIn(std::shared_ptr<RecordingStore> store, QString fileName,
                                                                             bool writable) {
    QCoro::Task<std::unique_ptr<RecordingFile>> opening = writable ? store->open(fileName) : store->openForReading(fileName);
    std::unique_ptr<RecordingFile> file = co_await std::move(opening);
    // The reader closes the file when it cannot be opened.
    QCoro::Task<std::unique_ptr<RecordingReader>> reading = RecordingReader::open(std::move(file));
    co_return co_await std::move(reading);
}

QCoro::Task<std::unique_ptr<RecordingReader>> RecordingLibrary::open(RecordingInfo info) {
    QCoro::Task<std::unique_ptr<RecordingReader>> opening = openReaderIn(_store, info.file);
    co_return co_await std::move(opening);
}

// The file is opened for reading only, and the reader starts through openForEntries instead of the
// full open that openReaderIn ends in.
QCoro::Task<std::unique_ptr<RecordingReader>> RecordingLibrary::openForEntries(RecordingInfo info) {
    const std::shared_ptr<RecordingStore> store = _store;
    QCoro::Task<std::unique_ptr<RecordingFile>> opening = store->openForReading(info.file);
    std::unique_ptr<RecordingFile> file = co_await std::move(opening);
    QCoro::Task<std::unique_ptr<RecordingReader>> reading = RecordingReader::openForEntries(std::move(file));
    co_return co_await std::move(reading);
}

// The id wins over the file name: the name is tried only when no id was given or no recording has
// it. If several share an id, the one started last is returned, because list sorts newest first.
// Each call reads the whole folder.
QCoro::Task<std::optional<RecordingInfo>> RecordingLibrary::findSource(std::optional<QString> id, std::optional<QString> fileName) {
    QCoro::Task<QList<RecordingInfo>> listing = list();
    const QList<RecordingInfo> all = co_await std::move(listing);
    if (id) {
        for (const RecordingInfo& info : all) {
            if (info.header.id == *id) co_return info;
        }
    }
    if (fileName) {
        for (const RecordingInfo& info : all) {
            if (info.file == *fileName) co_return info;
        }
    }
    co_return std::nullopt;
}

// Refused before anything is touched, so a rejected change leaves no new folder behind. Operations
// already running hold their own pointer to the old store, which stays alive until the last of
// them ends.
QCoro::Task<> RecordingLibrary::useFolder(QString folder) {
    if (!_beingWritten.isEmpty()) {
        throw StateError(QStringLiteral("The recordings folder cannot change while a recording is written"));
    }
    if (!QDir().mkpath(folder)) throw FileSystemError(QStringLiteral("Cannot create the folder %1").arg(folder));
    _store = std::make_shared<FolderRecordingStore>(folder);
    Q_EMIT changedEvent();
    // Nothing is awaited above; this statement makes the function a coroutine, so its errors reach
    // the caller at the co_await.
    co_return;
}

// Stores the bytes under a free name, reads them back to see whether they are a recording, gives
// the copy a new id and reads it once more. Any failure after the file was created leads to its
// deletion. The name is checked before the store is used, so a refused name leaves no file.
QCoro::Task<RecordingInfo> RecordingLibrary::importBytes(QString name, QByteArray content) {
    if (!name.endsWith(RecordingNames::kExtension, Qt::CaseInsensitive)) throw notARecording(name);
    RecordingStore::requirePlainName(name);
    const std::shared_ptr<RecordingStore> store = _store;
    const QString base = name.left(name.size() - 8);

    std::unique_ptr<RecordingFile> file;
    // A taken name gets its counter before the extension: "Talk" becomes "Talk (2)", then "Talk
    // (3)". The exists check can be outdated by the time of the creation, so a refusal there also
    // moves on to the next number.
    for (int n = 1; !file; ++n) {
        const QString candidate = n == 1 ? name : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(RecordingNames::kExtension);
        QCoro::Task<bool> asking = store->exists(candidate);
        const bool taken = co_await std::move(asking);
        if (taken) continue;
        try {
            QCoro::Task<std::unique_ptr<RecordingFile>> creating = store->create(candidate);
            file = co_await std::move(creating);
        } catch (const FileExistsError&) {
            // Taken by someone else since the check: try the next number.
        }
    }
    const QString stored = file->name();

    std::exception_ptr failure;
    try {
        QCoro::Task<> appending = file->append(std::move(content));
        co_await std::move(appending);
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<> closing = closeAfterWriting(*file, failure);
    co_await std::move(closing);
    // Lets go of the written file before the same file is opened again for reading.
    file.reset();

    std::optional<RecordingInfo> info;
    if (!failure) {
        try {
            // Recovers at once: the copy was written a moment ago, so without the flag a source
            // lacking its footer would count as still active and be turned down.
            QCoro::Task<std::optional<RecordingInfo>> reading = readWith(store, stored, true);
            info = co_await std::move(reading);
        } catch (...) {
            // The error is dropped on purpose of the flow below: with `failure` empty, the caller
            // gets the message that the file is no recording.
            info.reset();
        }
    }
    if (info) {
        // A copy is a recording of its own: with the source's id, finding
        // either by id would pick one of them silently.
        try {
            QCoro::Task<> renewing = giveNewId(store, stored);
            co_await std::move(renewing);
            // Read again because the header now has the new id and the rewriting may have changed
            // the length; the earlier description no longer fits.
            QCoro::Task<std::optional<RecordingInfo>> reading = readWith(store, stored, false);
            info = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
            info.reset();
        }
    }
    if (info) {
        Q_EMIT changedEvent();
        co_return *info;
    }
    // A partly written or unreadable file would show up in the next listing
    // (perhaps as recovered): it goes again before the error is reported.
    QCoro::Task<> deleting = store->deleteFile(stored);
    co_await std::move(deleting);
    if (failure) std::rethrow_exception(failure);
    throw notARecording(name);
}

// Returns the complete file content with another id in the header. The reader must belong to the
// same bytes and have a footer, which giveNewId checks first, because the longer way reads the
// footer and its position without asking. Records are copied byte for byte in both cases.
QByteArray RecordingLibrary::_withId(const QByteArray& bytes, const RecordingReader& reader, const QString& id) {
    RecordingHeader header = reader.header().copy();
    header.id = id;
    QByteArray json = RecordCodec::encodeJson(header.toJson());
    const qint64 recordsStart = reader.recordsStart();
    const qint64 oldLength = recordsStart - RecordCodec::kPrefixSize;
    if (json.size() <= oldLength) {
        // JSON may end in blanks: the header keeps its length, every record
        // and position after it stays where it was.
        json.append(QByteArray(qsizetype(oldLength - json.size()), ' '));
        QByteArray out = bytes;
        out.replace(RecordCodec::kPrefixSize, qsizetype(oldLength), json);
        return out;
    }
    // A longer header moves the records: the footer's seek positions and the
    // trailer's footer position move with them.
    const qint64 footerPosition = *reader.footerPosition();
    RecordingFooter footer = *reader.footer();
    QByteArray out = RecordCodec::encodeStart(header.toJson());
    // Positions count from the start of the file, so all move by the growth of the header. If the
    // records began at 320 and now begin at 340, the shift is 20: a seek entry at 1000 becomes
    // 1020 and a footer at 5000 is found at 5020.
    const qint64 shift = out.size() - recordsStart;
    for (SeekEntry& entry : footer.seekIndex) entry.position += shift;
    out.append(QByteArrayView(bytes).sliced(recordsStart, footerPosition - recordsStart));
    out.append(RecordCodec::encodeFooter(footer.toJson()));
    out.append(RecordCodec::encodeTrailer(footerPosition + shift));
    return out;
}

// Rewrites the whole file in place, holding its old and new content in memory. Used for the
// import's own copy: when this throws, importBytes deletes the file.
QCoro::Task<> RecordingLibrary::giveNewId(std::shared_ptr<RecordingStore> store, QString fileName) {
    QCoro::Task<std::unique_ptr<RecordingReader>> opening = openReaderIn(store, fileName, true);
    std::unique_ptr<RecordingReader> reader = co_await std::move(opening);
    std::exception_ptr failure;
    try {
        if (!reader->footer()) throw notARecording(fileName);
        QCoro::Task<qint64> measuring = reader->file().length();
        const qint64 length = co_await std::move(measuring);
        QCoro::Task<QByteArray> reading = reader->file().read(0, length);
        const QByteArray bytes = co_await std::move(reading);
        // Built completely before the truncation, so an error while encoding leaves the file as it
        // was. From the truncation until the append is done, the content exists only in memory.
        QByteArray renewed = _withId(bytes, *reader, QUuid::createUuid().toString(QUuid::WithoutBraces));
        QCoro::Task<> truncating = reader->file().truncate(0);
        co_await std::move(truncating);
        QCoro::Task<> appending = reader->file().append(std::move(renewed));
        co_await std::move(appending);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        QCoro::Task<> closing = reader->close();
        co_await std::move(closing);
    } catch (...) {
        // Unlike in examineWith, a failed closing counts here, because the file has just been
        // written.
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

// The bytes are in hand before importBytes creates anything, so a source that cannot be read
// leaves nothing in the library. Only the last part of the path becomes the name.
QCoro::Task<RecordingInfo> RecordingLibrary::importFile(QString path) {
    QByteArray content = ImportFileReader::read(path);
    QCoro::Task<RecordingInfo> importing = importBytes(QFileInfo(path).fileName(), std::move(content));
    co_return co_await std::move(importing);
}

// Changes the footer in a read, modify, write round under a lock for each file; fields not set in
// `change` keep their value. If one call renames a recording while another sets its notes, the
// second waits, reads the footer with the new name and writes both.
QCoro::Task<RecordingInfo> RecordingLibrary::updateMetadata(RecordingInfo info, MetadataChange change) {
    const std::shared_ptr<RecordingStore> store = _store;
    // The location is part of the key because the same file name in another folder is another
    // file.
    const QString key = store->location().value_or(QString()) + QLatin1Char('/') + info.file;
    std::shared_ptr<AsyncLock>& slot = _metadataLocks[key];
    if (!slot) slot = std::make_shared<AsyncLock>();
    // A copy of its own keeps the lock alive and is used from here on: other calls may change the
    // map during the awaits, which can leave the reference `slot` dangling.
    const std::shared_ptr<AsyncLock> lock = slot;

    std::optional<RecordingInfo> result;
    std::exception_ptr failure;
    {
        auto guard = co_await lock->acquire();
        // A fresh reader: it sees the footer the previous update left.
        std::unique_ptr<RecordingReader> reader;
        try {
            QCoro::Task<std::unique_ptr<RecordingReader>> opening = openReaderIn(store, info.file, true);
            reader = co_await std::move(opening);
            if (!reader->footer()) {
                throw StateError(QStringLiteral("%1 has no footer to replace").arg(info.file));
            }
            RecordingFooter footer = *reader->footer();
            if (change.name) footer.name = *change.name;
            if (change.notes) footer.notes = *change.notes;
            if (change.bookmarks) footer.bookmarks = *change.bookmarks;
            if (change.projectName) footer.projectName = *change.projectName;
            QCoro::Task<> rewriting = reader->rewriteFooter(footer);
            co_await std::move(rewriting);
            QCoro::Task<qint64> measuring = reader->file().length();
            const qint64 size = co_await std::move(measuring);
            result = RecordingInfo{info.file, reader->header(), footer, size};
        } catch (...) {
            failure = std::current_exception();
        }
        // No reader means that the opening failed and there is nothing to close. An earlier error
        // is kept over one from the closing.
        if (reader) {
            try {
                QCoro::Task<> closing = reader->close();
                co_await std::move(closing);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
    }
    // The guard has gone with its block, so an unlocked lock without waiters is no longer needed,
    // and its entry is removed to keep the map from growing. Comparing the pointers spares a newer
    // lock that another call has put under the same key.
    if (!lock->isLocked() && lock->waiting() == 0) {
        auto it = _metadataLocks.find(key);
        if (it != _metadataLocks.end() && it.value() == lock) _metadataLocks.erase(it);
    }
    // Thrown only after the lock's entry is tidied up, and before the signal, so listeners hear of
    // successful changes only.
    if (failure) std::rethrow_exception(failure);
    Q_EMIT changedEvent();
    co_return *result;
}

// An error of the store passes to the caller, and no change is signalled then.
QCoro::Task<> RecordingLibrary::deleteRecording(RecordingInfo info) {
    const std::shared_ptr<RecordingStore> store = _store;
    QCoro::Task<> deleting = store->deleteFile(info.file);
    co_await std::move(deleting);
    Q_EMIT changedEvent();
}
