#pragma once

#include "app/common/utils/async_lock.h"
#include "app/common/utils/date_time.h"
#include "app/recorder/format/bookmark.h"
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/storage/recording_store.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

// The folder of recording files as the rest of the program sees it: unique
// names for new recordings, the files this process is writing, the readable
// recordings newest first (unfinished files nobody has touched for 15 s are
// recovered on the way), readers, import, metadata changes, deletion and the
// change of folder.
class RecordingLibrary : public QObject {
    Q_OBJECT

public:
    // An unfinished file counts as abandoned once unmodified this long.
    static constexpr qint64 kIdleMicros = 15'000'000;
    // Bytes a recovery cuts off are copied aside this much at a time.
    static constexpr qint64 kKeepPiece = 1'048'576;

    // What a look at one file found.
    struct FileState {
        enum class Kind {
            readable,        // `info` describes it (recovered on the way when it was abandoned)
            notARecording,   // no readable recording: `reason` says why
            unfinished,      // no footer and written to within the idle time: recovered from `idleAt` on
            unrecoverable,   // no footer, abandoned, but the file cannot be changed here: `reason` says why
        };
        Kind kind = Kind::notARecording;
        std::optional<RecordingInfo> info;
        std::optional<DateTime> idleAt;
        QString reason;
    };

    // The fields a metadata update replaces; the others stay as stored.
    struct MetadataChange {
        std::optional<QString> name;
        std::optional<QString> notes;
        std::optional<QList<Bookmark>> bookmarks;
        std::optional<QString> projectName;
    };

    explicit RecordingLibrary(std::unique_ptr<RecordingStore> store, std::optional<QString> defaultLocation = std::nullopt,
                              QObject* parent = nullptr);
    ~RecordingLibrary() override;

    // Over `folder`, or the user's documents folder + "/Ombrix/Recordings"
    // when none or empty; that default is the library's `defaultLocation` either way.
    // Nothing is created on disk here.
    static std::unique_ptr<RecordingLibrary> forPlatform(std::optional<QString> folder = std::nullopt);
    static QString platformDefaultLocation();

    std::optional<QString> location() const { return _store->location(); }
    const std::optional<QString>& defaultLocation() const { return _defaultLocation; }
    RecordingStore& store() const { return *_store; }

    // A new empty file under a free name made from the name and the start
    // time, marked as being written until `finishedWriting`. A name another
    // process creates at the same moment is skipped for the next counter.
    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name, DateTime startTime);
    void finishedWriting(const QString& fileName);
    // Gives up a new recording that failed on its way: closes `openFile`
    // when given (a writer that failed to start closed its file itself),
    // deletes the file and ends its being written. Throws nothing: the
    // failure that led here is the one to report.
    QCoro::Task<> discardNew(QString fileName, RecordingFile* openFile);
    bool isBeingWritten(const QString& fileName) const { return _beingWritten.contains(fileName); }

    // The readable recordings, newest first.
    QCoro::Task<QList<RecordingInfo>> list();
    // One file and nothing else: its description, recovering it when it is
    // unfinished and abandoned; no other file of the folder is read.
    QCoro::Task<FileState> examine(QString fileName);
    // A reader on the recording's file, open for reading only; the caller
    // closes it.
    QCoro::Task<std::unique_ptr<RecordingReader>> open(RecordingInfo info);
    // The same for one pass over every entry from the start: the footer's
    // JSON is not decoded (RecordingReader::openForEntries); `info` has it.
    QCoro::Task<std::unique_ptr<RecordingReader>> openForEntries(RecordingInfo info);
    // The newest recording with the header id, else the one with the file
    // name, else none.
    QCoro::Task<std::optional<RecordingInfo>> findSource(std::optional<QString> id, std::optional<QString> fileName);

    // Refused with StateError while a file is being written; creates the
    // folder, replaces the store and raises the changed event.
    QCoro::Task<> useFolder(QString folder);
    // Stores the bytes under the name, or "<base> (n).mqttrec" when taken,
    // with a new id of its own in the header: an imported copy is another
    // recording than its source.
    // Throws FormatException "<name> is not an Ombrix recording" for a name
    // without the extension or unreadable bytes, leaving nothing behind.
    QCoro::Task<RecordingInfo> importBytes(QString name, QByteArray content);
    // Reads the file with ImportFileReader (a regular file within its budget).
    QCoro::Task<RecordingInfo> importFile(QString path);
    // Rewrites the footer with the given fields changed. Updates of one
    // recording run one after another, each on the footer the last one left.
    QCoro::Task<RecordingInfo> updateMetadata(RecordingInfo info, MetadataChange change);
    QCoro::Task<> deleteRecording(RecordingInfo info);

    // The file's description, or none when it is no readable recording or,
    // unless `recoverActive`, an unfinished file still being written.
    QCoro::Task<std::optional<RecordingInfo>> read(QString fileName, bool recoverActive = false);
    QCoro::Task<std::unique_ptr<RecordingReader>> openReader(QString fileName);
    QCoro::Task<bool> _isIdle(QString fileName);
    // The finished recording's bytes with another id in the header.
    static QByteArray _withId(const QByteArray& bytes, const RecordingReader& reader, const QString& id);
    // The file name without ".mqttrec" and without a trailing stamp.
    static QString _nameFromFile(const QString& fileName);

Q_SIGNALS:
    void changedEvent();

private:
    QCoro::Task<std::optional<RecordingInfo>> readWith(std::shared_ptr<RecordingStore> store, QString fileName, bool recoverActive);
    QCoro::Task<> giveNewId(std::shared_ptr<RecordingStore> store, QString fileName);
    QCoro::Task<FileState> examineWith(std::shared_ptr<RecordingStore> store, QString fileName, bool recoverActive);
    QCoro::Task<std::unique_ptr<RecordingReader>> openReaderIn(std::shared_ptr<RecordingStore> store, QString fileName,
                                                               bool writable = false);
    // An unfinished file that cannot be changed here (a link to a file
    // elsewhere), described as a recovery would find it, without changing it.
    QCoro::Task<FileState> describeUnrecovered(std::shared_ptr<RecordingStore> store, QString fileName, QString reason);
    // Keeps what a recovery of the file cuts off in a file beside it, named
    // "<file>.damaged-<yyyyMMdd-HHmmss>".
    static RecordingReader::KeepCutBytes keeperIn(std::shared_ptr<RecordingStore> store, QString fileName);

    std::shared_ptr<RecordingStore> _store;
    std::optional<QString> _defaultLocation;
    QSet<QString> _beingWritten;
    QHash<QString, std::shared_ptr<AsyncLock>> _metadataLocks;  // by location and file name
};
