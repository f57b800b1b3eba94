/*
 * Runs RecordingLibrary on real temporary folders: recordings are written through it, the files
 * are then aged, damaged, renamed or removed directly, and listing, importing and updating must
 * cope. The library keeps a set of names being written. A successful create adds a name and
 * finishedWriting releases it, and until then the listing hides the file and the folder cannot
 * change. A file's modification time decides whether an unfinished recording may be recovered, so
 * tests set it by hand. Stores that yield, race or fill up stand in where the timing or the
 * failure matters.
 */
#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/record_codec.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/storage/recording_names.h"
#include "recording_test_files.h"
#include "run_task.h"
#include "vlm_kit/src/service/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace recording_library_test {

using recording_test::message;
using recording_test::sampleHeader;
using test_support::runTask;

// Replaces just the two values tests depend on: the start time orders the listing and the id is
// what findSource looks for first.
RecordingHeader headerAt(const DateTime& start, const QString& id) {
    RecordingHeader header = sampleHeader();
    header.startedAt = start;
    header.id = id;
    return header;
}

// Writes a recording through the library: `messages` messages, finished or
// left without footer.
QString writeRecording(RecordingLibrary& library, const QString& name, const DateTime& start, int messages = 3,
                       bool finish = true, const QString& id = QStringLiteral("id")) {
    auto file = runTask(library.create(name, start));
    // Taken now because the writer becomes the owner of the file in the next step, and
    // finishedWriting needs the name at the end.
    const QString fileName = file->name();
    auto writer = runTask(RecordingWriter::start(std::move(file), headerAt(start, id)));
    // Offsets go up by 1 ms and the topics alternate between t/0 and t/1.
    for (int i = 0; i < messages; ++i) writer->addMessage(message(i * 1000, QStringLiteral("t/%1").arg(i % 2), "payload"));
    // finish writes the footer, with a duration of 3,000 µs for three messages. abandon closes
    // without one, which is how a crashed recording looks to the library.
    if (finish) {
        runTask(writer->finish(messages * 1000, name));
    } else {
        runTask(writer->abandon());
    }
    // Has to follow either ending: while the name is still marked as being written, list would
    // leave the file out and useFolder would refuse. It also raises changedEvent.
    library.finishedWriting(fileName);
    return fileName;
}

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same to the caller.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QByteArray checksumOf(const QString& path) { return QCryptographicHash::hash(bytesOf(path), QCryptographicHash::Sha256); }

// Makes a file look older, to place it on either side of the idle limit. An ASSERT in here ends
// this helper, not the test that called it.
void setModified(const QString& path, qint64 secondsAgo) {
    QFile f(path);
    // ReadWrite keeps the content; opening with WriteOnly alone would empty the file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}

// Keeps the order of the listing, so that tests can compare it directly.
QStringList filesOf(const QList<RecordingInfo>& infos) {
    QStringList out;
    for (const RecordingInfo& i : infos) out.append(i.file);
    return out;
}

// A folder store whose files let the event loop run before each operation,
// as a slow disk would, so that concurrent operations interleave.
class YieldingFile final : public RecordingFile {
public:
    explicit YieldingFile(std::unique_ptr<RecordingFile> inner) : _inner(std::move(inner)) {}
    QString name() const override { return _inner->name(); }
    QCoro::Task<QByteArray> read(qint64 position, qint64 count) override {
        co_await pause();
        QCoro::Task<QByteArray> reading = _inner->read(position, count);
        co_return co_await std::move(reading);
    }
    // The bytes are taken by value because the coroutine is suspended before it uses them; a
    // reference to the caller's temporary could be gone by then.
    QCoro::Task<> append(QByteArray bytes) override {
        co_await pause();
        QCoro::Task<> appending = _inner->append(std::move(bytes));
        co_await std::move(appending);
    }
    QCoro::Task<> truncate(qint64 length) override {
        co_await pause();
        QCoro::Task<> truncating = _inner->truncate(length);
        co_await std::move(truncating);
    }
    QCoro::Task<qint64> length() override {
        co_await pause();
        QCoro::Task<qint64> asking = _inner->length();
        co_return co_await std::move(asking);
    }
    // Touching and closing pass straight through; the operations that read or change content are
    // the ones that pause.
    QCoro::Task<> touch() override { return _inner->touch(); }
    QCoro::Task<> close() override { return _inner->close(); }

private:
    // Hands control to the event loop once, which gives another started task the chance to run
    // between two file operations.
    static QCoro::Task<> pause() {
        QCoro::Task<> yielding = yieldToLoop();
        co_await std::move(yielding);
    }
    std::unique_ptr<RecordingFile> _inner;
};

// Wraps the files it opens but not those it creates. Recordings are therefore written at normal
// speed, while reads and footer changes of existing ones interleave.
struct YieldingStore final : RecordingStore {
    FolderRecordingStore inner;
    explicit YieldingStore(QString folder) : inner(std::move(folder)) {}
    std::optional<QString> location() const override { return inner.location(); }
    QCoro::Task<QStringList> names() override { return inner.names(); }
    QCoro::Task<bool> exists(QString name) override { return inner.exists(name); }
    QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) override { return inner.create(name); }
    QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) override {
        QCoro::Task<std::unique_ptr<RecordingFile>> opening = inner.open(name);
        std::unique_ptr<RecordingFile> file = co_await std::move(opening);
        std::unique_ptr<RecordingFile> slow = std::make_unique<YieldingFile>(std::move(file));
        co_return slow;
    }
    QCoro::Task<> deleteFile(QString name) override { return inner.deleteFile(name); }
    QCoro::Task<std::optional<DateTime>> modified(QString name) override { return inner.modified(name); }
};

// The order of the members matters: `library` is built from the path of `dir`, and it is destroyed
// first, before the folder is removed beneath it.
struct Folder {
    QTemporaryDir dir;
    RecordingLibrary library{std::make_unique<FolderRecordingStore>(dir.path())};
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST(RecordingNames, FileNamesAreCleanedCutAndStamped) {
    const DateTime at = DateTime::local(2024, 3, 5, 9, 5, 7);
    struct Case {
        QString name;
        QString expected;
    };
    // Forbidden and control characters each become one "_", so nine in a row give nine. Trimming
    // comes before the check for a leading dot, as "  .padded" shows. In "../../x" only the first
    // dot is replaced, together with both slashes, which gives "_._.._x". A name with nothing left
    // becomes "Recording".
    const Case cases[] = {
        {QStringLiteral("a/b:c"), QStringLiteral("a_b_c")},
        {QStringLiteral("<>:\"/\\|?*"), QStringLiteral("_________")},
        {QStringLiteral("tab\there\x01"), QStringLiteral("tab_here_")},
        {QStringLiteral("   "), QStringLiteral("Recording")},
        {QString(), QStringLiteral("Recording")},
        {QStringLiteral("  padded  "), QStringLiteral("padded")},
        {QString(100, QLatin1Char('x')), QString(80, QLatin1Char('x'))},
        // Cut at 80, then trimmed again: the blank at the cut goes.
        {QString(79, QLatin1Char('y')) + QStringLiteral(" tail"), QString(79, QLatin1Char('y'))},
        {QStringLiteral("Ünïcødé ✓"), QStringLiteral("Ünïcødé ✓")},
        // No hidden files: a leading dot becomes "_", others stay.
        {QStringLiteral("../../x"), QStringLiteral("_._.._x")},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden")},
        {QStringLiteral("  .padded"), QStringLiteral("_padded")},
        {QStringLiteral("v1.2"), QStringLiteral("v1.2")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordingNames::fileNameFor(c.name, at), c.expected + QStringLiteral(" 2024-03-05 090507.mqttrec"))
            << c.name.toStdString();
    }
}

TEST(RecordingNames, TheStampIsTheLocalTimeOfTheMoment) {
    // The time zone belongs to the whole process, and other tests here build local times, so the
    // old value has to be put back.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Asia/Kolkata");  // UTC+05:30 all year
    // Makes the C library read TZ again; changing the variable alone need not affect later
    // conversions.
    tzset();
    // 03:35:07 UTC plus 5:30 is 09:05:07.
    EXPECT_EQ(RecordingNames::stampOf(DateTime::utc(2024, 3, 5, 3, 35, 7)), QStringLiteral("2024-03-05 090507"));
    // 20:00 plus 5:30 passes midnight, so day, month and year all change in the stamp.
    EXPECT_EQ(RecordingNames::stampOf(DateTime::utc(2023, 12, 31, 20, 0, 0)), QStringLiteral("2024-01-01 013000"));
    // A null value means the variable was not set at all; setting it to an empty string would be a
    // different state.
    if (saved.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", saved);
    }
    tzset();
}

TEST(RecordingLibrary, CreateCountsUpForTakenNamesAndNamesBeingWritten) {
    Folder f;
    const DateTime at = DateTime::local(2024, 3, 5, 7, 9, 12);
    // The files stay open and their names stay claimed through the whole test, as finishedWriting
    // is never called for them.
    auto first = runTask(f.library.create(QStringLiteral("Name"), at));
    // Only being written, not yet on disk as far as the library's set goes.
    auto second = runTask(f.library.create(QStringLiteral("Name"), at));
    auto third = runTask(f.library.create(QStringLiteral("Name"), at));
    EXPECT_EQ(first->name(), QStringLiteral("Name 2024-03-05 070912.mqttrec"));
    EXPECT_EQ(second->name(), QStringLiteral("Name (2) 2024-03-05 070912.mqttrec"));
    EXPECT_EQ(third->name(), QStringLiteral("Name (3) 2024-03-05 070912.mqttrec"));
    EXPECT_TRUE(f.library.isBeingWritten(second->name()));

    // A name in the set but not on disk still counts as taken.
    QFile::remove(f.path(first->name()));
    // The first name is free on disk again but still claimed, so counting goes on to 4 instead of
    // reusing it.
    auto fourth = runTask(f.library.create(QStringLiteral("Name"), at));
    EXPECT_EQ(fourth->name(), QStringLiteral("Name (4) 2024-03-05 070912.mqttrec"));

    // The counter stays after a name cut to 80 characters.
    auto longOne = runTask(f.library.create(QString(100, QLatin1Char('n')), at));
    auto longTwo = runTask(f.library.create(QString(100, QLatin1Char('n')), at));
    // The name is cut before the counter is added. Cutting afterwards would drop the " (2)" and
    // lead to the taken name again.
    EXPECT_EQ(longTwo->name(), QString(80, QLatin1Char('n')) + QStringLiteral(" (2) 2024-03-05 070912.mqttrec"));
    for (auto* file : {first.get(), second.get(), third.get(), fourth.get(), longOne.get(), longTwo.get()}) {
        // This is only tidying up, and the first file has already been removed, so an error on
        // closing does not matter here.
        try {
            runTask(file->close());
        } catch (...) {
        }
    }
}

TEST(RecordingLibrary, CreateNeverTruncatesAFileAnotherProcessMadeMeanwhile) {
    Folder f;
    const DateTime at = DateTime::local(2024, 3, 5, 7, 9, 12);
    // Another instance's fresh recording, of the name this one would take.
    // A store that answers "free" for it shows the moment between check and creation.
    struct RacingStore final : RecordingStore {
        FolderRecordingStore inner;
        explicit RacingStore(QString folder) : inner(std::move(folder)) {}
        std::optional<QString> location() const override { return inner.location(); }
        QCoro::Task<QStringList> names() override { return inner.names(); }
        // Always says the name is free, so the check beforehand cannot help and creating the file
        // itself must detect that it exists.
        QCoro::Task<bool> exists(QString) override { co_return false; }
        QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) override { return inner.create(name); }
        QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) override { return inner.open(name); }
        QCoro::Task<> deleteFile(QString name) override { return inner.deleteFile(name); }
        QCoro::Task<std::optional<DateTime>> modified(QString name) override { return inner.modified(name); }
    };
    QFile other(f.path(QStringLiteral("Name 2024-03-05 070912.mqttrec")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("another instance's bytes");
    other.close();
    RecordingLibrary library(std::make_unique<RacingStore>(f.dir.path()));
    auto file = runTask(library.create(QStringLiteral("Name"), at));
    // The failed attempt on the first name is not passed on as an error; the library tries the
    // next counter.
    EXPECT_EQ(file->name(), QStringLiteral("Name (2) 2024-03-05 070912.mqttrec"));
    EXPECT_EQ(bytesOf(f.path(QStringLiteral("Name 2024-03-05 070912.mqttrec"))), "another instance's bytes");
    // The name lost to the other process must not stay in the set, or this library would keep
    // hiding a recording it does not own.
    EXPECT_FALSE(library.isBeingWritten(QStringLiteral("Name 2024-03-05 070912.mqttrec")));
    runTask(file->close());
}

TEST(RecordingLibrary, ListShowsReadableRecordingsNewestFirstAndLeavesOutFilesBeingWritten) {
    Folder f;
    int changed = 0;
    QObject::connect(&f.library, &RecordingLibrary::changedEvent, [&] { ++changed; });
    // The older recording is written first, so the expected order can only come from the start
    // times if it is to hold.
    const QString older = writeRecording(f.library, QStringLiteral("Old"), DateTime::local(2024, 1, 1, 10), 3, true, QStringLiteral("old"));
    const QString newer = writeRecording(f.library, QStringLiteral("New"), DateTime::local(2024, 6, 1, 10), 3, true, QStringLiteral("new"));
    // One event for each finished recording; creating the file raised none.
    EXPECT_EQ(changed, 2);
    // Foreign and empty files are left out silently.
    QFile junk(f.path(QStringLiteral("junk.mqttrec")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no recording at all");
    junk.close();
    // The temporary QFile closes at the end of the statement and leaves an empty file whose
    // extension does match.
    QFile(f.path(QStringLiteral("empty.MQTTREC"))).open(QIODevice::WriteOnly);

    auto writing = runTask(f.library.create(QStringLiteral("Live"), DateTime::local(2024, 9, 1)));
    const QString live = writing->name();
    // The start block is on disk but there is no footer, so without the claim on its name this
    // file would look like a crashed recording.
    auto writer = runTask(RecordingWriter::start(std::move(writing), headerAt(DateTime::local(2024, 9, 1), QStringLiteral("live"))));
    setModified(f.path(live), 60);  // even an old-looking file stays out while this process writes it
    EXPECT_EQ(filesOf(runTask(f.library.list())), (QStringList{newer, older}));
    runTask(writer->finish(0, QStringLiteral("Live")));
    f.library.finishedWriting(live);
    // The same file now appears, and first, because its start in September is the latest of the
    // three.
    const QList<RecordingInfo> all = runTask(f.library.list());
    ASSERT_EQ(filesOf(all), (QStringList{live, newer, older}));
    EXPECT_EQ(all[1].footer.name, QStringLiteral("New"));
    EXPECT_EQ(all[1].size, QFileInfo(f.path(newer)).size());

    // Found by id first, then by file name; exact comparisons.
    EXPECT_EQ(runTask(f.library.findSource(QStringLiteral("old"), newer))->file, older);
    EXPECT_EQ(runTask(f.library.findSource(QStringLiteral("unknown"), newer))->file, newer);
    // Case is not folded: "OLD" does not find "old", and with no file of the given name either,
    // the result is empty.
    EXPECT_FALSE(runTask(f.library.findSource(QStringLiteral("OLD"), QStringLiteral("nope"))));
    EXPECT_FALSE(runTask(f.library.findSource(std::nullopt, std::nullopt)));
}

TEST(RecordingLibrary, UnfinishedFilesAreRecoveredOnlyWhenIdleForFifteenSeconds) {
    Folder f;
    const QString idle = writeRecording(f.library, QStringLiteral("Crashed (2)"), DateTime::local(2024, 3, 5, 7, 9, 12), 5, false);
    const QString busy = writeRecording(f.library, QStringLiteral("Busy"), DateTime::local(2024, 3, 5, 8), 5, false);
    // The two ages lie on either side of the fifteen-second limit. A file changed more recently
    // may still belong to a writer in another process, so it must be neither listed nor touched.
    setModified(f.path(idle), 20);
    setModified(f.path(busy), 10);
    const QByteArray busyBefore = checksumOf(f.path(busy));

    const QList<RecordingInfo> listed = runTask(f.library.list());
    ASSERT_EQ(filesOf(listed), QStringList{idle});
    EXPECT_TRUE(listed[0].footer.recovered);
    // With no footer to hold a name, it is taken from the file name without stamp and extension.
    // The " (2)" belongs to the name and stays.
    EXPECT_EQ(listed[0].footer.name, QStringLiteral("Crashed (2)"));
    EXPECT_EQ(listed[0].footer.summary.messages, 5);
    // The size has to be that of the file after recovery, which added a footer.
    EXPECT_EQ(listed[0].size, QFileInfo(f.path(idle)).size());
    EXPECT_EQ(checksumOf(f.path(busy)), busyBefore);

    // Recovered once: the next listing reads the footer and changes nothing.
    const QByteArray recovered = checksumOf(f.path(idle));
    // Without a stable result each listing would rewrite the file, so the checksum is compared
    // across a second one.
    EXPECT_EQ(filesOf(runTask(f.library.list())), QStringList{idle});
    EXPECT_EQ(checksumOf(f.path(idle)), recovered);
}

// A listing's recovery never loses a byte: what it cuts off at a damaged
// record is kept beside the recording, and the recording's notes say where.
// It never writes through a symbolic link to a file elsewhere: such a file
// is listed as a recovery would find it and stays as it was.
TEST(RecordingLibrary, RecoveryOnListingKeepsWhatItCutsAndNeverWritesThroughALink) {
    Folder f;
    QTemporaryDir elsewhere;
    const QString damaged = writeRecording(f.library, QStringLiteral("Damaged"), DateTime::local(2024, 3, 5, 7), 6, false);
    // Garbage after the third message's record: a crash mid-write, then more.
    const QByteArray before = bytesOf(f.path(damaged));
    QByteArray bytes = before;
    auto reader = runTask(f.library.openReader(damaged));
    // The end of the start block. Damage has to lie behind it, or the file would no longer be
    // readable as a recording at all.
    const qint64 start = reader->recordsStart();
    runTask(reader->close());
    // Half way through the records, so that some messages come before the damage and others after
    // it.
    const qint64 cutAt = start + (before.size() - start) / 2;
    // XOR with a non-zero value is certain to change the byte, whatever it was.
    bytes[qsizetype(cutAt) + 2] = char(bytes[qsizetype(cutAt) + 2] ^ 0x55);
    {
        QFile out(f.path(damaged));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    // An unfinished recording outside the folder, reached by a link inside it.
    Folder outside{};
    const QString target = writeRecording(outside.library, QStringLiteral("Outside"), DateTime::local(2024, 3, 5, 8), 4, false);
    const QString linked = QStringLiteral("Linked.mqttrec");
    ASSERT_TRUE(QFile::link(outside.path(target), f.path(linked)));
    QByteArray targetBytes = bytesOf(outside.path(target));
    // Four bytes that form no complete record: a recovery that wrote to the target would have to
    // cut them, which would show in the comparison below.
    targetBytes.append("half");
    {
        QFile out(outside.path(target));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(targetBytes);
    }
    // Both are well past the idle limit; fresher files would be left out of the listing and
    // nothing would be tested.
    setModified(f.path(damaged), 60);
    setModified(outside.path(target), 60);

    const QList<RecordingInfo> listed = runTask(f.library.list());
    ASSERT_EQ(listed.size(), 2) << filesOf(listed).join(", ").toStdString();
    // Picks the two by file name, so the checks do not depend on the order of the listing.
    const RecordingInfo& recovered = listed[0].file == damaged ? listed[0] : listed[1];
    const RecordingInfo& throughLink = listed[0].file == damaged ? listed[1] : listed[0];

    // The recording was cut at the damage, and every byte from there on is
    // kept beside it under a name the listing does not take for a recording.
    const QStringList kept = QDir(f.dir.path()).entryList({damaged + QStringLiteral(".damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << QDir(f.dir.path()).entryList(QDir::Files).join(", ").toStdString();
    const QByteArray recoveredBytes = bytesOf(f.path(damaged));
    const QByteArray keptBytes = bytesOf(f.path(kept[0]));
    ASSERT_FALSE(keptBytes.isEmpty());
    ASSERT_LT(keptBytes.size(), bytes.size());
    // Works out the cut from the sizes: what was not kept aside must have stayed in the recording.
    const qint64 cut = bytes.size() - keptBytes.size();
    EXPECT_LE(cut, cutAt + 2) << "cut at or before the damaged byte";
    // The recovered file has a new footer behind the cut, so only its first `cut` bytes are
    // compared. Joined with the kept bytes they must give the damaged file exactly, with no gap
    // and no overlap.
    EXPECT_EQ(recoveredBytes.first(qsizetype(cut)) + keptBytes, bytes);
    EXPECT_TRUE(recovered.footer.recovered);
    // The damaged record and those behind it are gone from the recording, so fewer than the six
    // written messages remain.
    EXPECT_LT(recovered.footer.summary.messages, 6);
    EXPECT_EQ(recovered.footer.notes.toStdString(),
              RecordingReader::keptBytesNote(cut, bytes.size(), kept[0]).toStdString());

    // Listed through the link, but the file elsewhere is exactly as it was.
    EXPECT_EQ(throughLink.file, linked);
    EXPECT_TRUE(throughLink.footer.recovered);
    // All four whole messages are counted; the trailing "half" does not hide them.
    EXPECT_EQ(throughLink.footer.summary.messages, 4);
    EXPECT_TRUE(throughLink.footer.notes.startsWith(QStringLiteral("Unfinished and not recovered: "))) << throughLink.footer.notes.toStdString();
    EXPECT_EQ(bytesOf(outside.path(target)), targetBytes);
    EXPECT_TRUE(QFileInfo(f.path(linked)).isSymLink());
    // No file with kept bytes was put beside the target either.
    EXPECT_EQ(QDir(outside.dir.path()).entryList(QDir::Files), QStringList{target});

    // A second listing finds the recovered file finished and keeps nothing more.
    EXPECT_EQ(runTask(f.library.list()).size(), 2);
    // The same single file as before: the recovered recording now has a footer and is not cut
    // again.
    EXPECT_EQ(QDir(f.dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files), kept);
}

// A FIFO among the files, or named directly, is never opened to wait for a
// writer: every open looks at what the file is first.
TEST(RecordingLibrary, AFifoIsNeverWaitedFor) {
    Folder f;
    const QString fifo = f.path(QStringLiteral("pipe.mqttrec"));
    // Opening a FIFO for reading normally blocks until some process opens it for writing. No one
    // does here, so a mistake would show as a test that hangs rather than one that fails.
    // encodeName gives the path in the bytes the system call expects.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    EXPECT_TRUE(runTask(f.library.list()).isEmpty());
    // Unlike list, which leaves the file out silently, examine says why it is no recording.
    const RecordingLibrary::FileState state = runTask(f.library.examine(QStringLiteral("pipe.mqttrec")));
    EXPECT_EQ(state.kind, RecordingLibrary::FileState::Kind::notARecording);
    EXPECT_EQ(state.reason, fifo + QStringLiteral(" is not a regular file"));
    FolderRecordingStore store(f.dir.path());
    // Goes to the store directly, since the library's own checks might otherwise be what stops the
    // call. Both ways of opening must refuse.
    EXPECT_THROW(runTask(store.open(QStringLiteral("pipe.mqttrec"))), FileSystemError);
    EXPECT_THROW(runTask(store.openForReading(QStringLiteral("pipe.mqttrec"))), FileSystemError);
}

TEST(RecordingLibrary, NameFromFileDropsTheExtensionAndAStampAtTheEnd) {
    struct Case {
        QString file, name;
    };
    // A stamp is removed only at the very end and only when complete: "07091" has five digits
    // instead of six and stays, as does a stamp at the start. The extension is matched without
    // regard to case.
    const Case cases[] = {
        {QStringLiteral("Name (2) 2024-03-05 070912.mqttrec"), QStringLiteral("Name (2)")},
        {QStringLiteral("by hand.mqttrec"), QStringLiteral("by hand")},
        {QStringLiteral("2024-03-05 070912 first.mqttrec"), QStringLiteral("2024-03-05 070912 first")},
        {QStringLiteral("x 2024-03-05 07091.mqttrec"), QStringLiteral("x 2024-03-05 07091")},
        {QStringLiteral("LOUD 2024-03-05 070912.MQTTREC"), QStringLiteral("LOUD")},
    };
    for (const Case& c : cases) EXPECT_EQ(RecordingLibrary::_nameFromFile(c.file), c.name) << c.file.toStdString();
}

TEST(RecordingLibrary, OpenGivesAReaderAndAMissingFileFailsWithoutLeavingOne) {
    Folder f;
    const QString file = writeRecording(f.library, QStringLiteral("R"), DateTime::local(2024, 1, 1));
    // This description outlives the file and is used again below, when there is nothing left to
    // open.
    const RecordingInfo info = runTask(f.library.list()).front();
    auto reader = runTask(f.library.open(info));
    EXPECT_EQ(reader->footer()->name, QStringLiteral("R"));
    runTask(reader->close());
    QFile::remove(f.path(file));
    EXPECT_THROW(runTask(f.library.open(info)), FileSystemError);
    // Opening a file for reading and writing would normally create it, so a failed open must not
    // leave an empty recording behind.
    EXPECT_FALSE(QFileInfo::exists(f.path(file)));
}

TEST(RecordingLibrary, ImportStoresUnderAFreeNameAndLeavesNothingForForeignBytes) {
    Folder f;
    QTemporaryDir source;
    const QString sourceName = writeRecording(f.library, QStringLiteral("Src"), DateTime::local(2024, 1, 1));
    const QByteArray recording = bytesOf(f.path(sourceName));
    const RecordingInfo original = *runTask(f.library.read(sourceName));
    // Frees the folder again, so the names below collide only with earlier imports.
    QFile::remove(f.path(sourceName));
    int changed = 0;
    // Connected after the source was written, so the count covers imports alone.
    QObject::connect(&f.library, &RecordingLibrary::changedEvent, [&] { ++changed; });

    struct Case {
        QString name;
        QString stored;
    };
    // The first import keeps the name as given, and later ones count up from 2. A counted name
    // gets the extension in lower case, hence "BIG (2).mqttrec".
    const Case cases[] = {
        {QStringLiteral("trip.mqttrec"), QStringLiteral("trip.mqttrec")},
        {QStringLiteral("trip.mqttrec"), QStringLiteral("trip (2).mqttrec")},
        {QStringLiteral("trip.mqttrec"), QStringLiteral("trip (3).mqttrec")},
        {QStringLiteral("BIG.MQTTREC"), QStringLiteral("BIG.MQTTREC")},
        {QStringLiteral("BIG.MQTTREC"), QStringLiteral("BIG (2).mqttrec")},
    };
    // Starts with the id of the original, so a copy must differ from that as well as from the
    // other copies. Shared ids would make a search by id ambiguous.
    QSet<QString> ids{original.header.id};
    for (const Case& c : cases) {
        const RecordingInfo info = runTask(f.library.importBytes(c.name, recording));
        EXPECT_EQ(info.file, c.stored);
        // The same recording under an id of its own.
        EXPECT_FALSE(ids.contains(info.header.id));
        ids.insert(info.header.id);
        EXPECT_EQ(info.footer.summary.toJson(), original.footer.summary.toJson());
        EXPECT_EQ(info.footer.name, original.footer.name);
        EXPECT_FALSE(info.footer.recovered);
    }
    EXPECT_EQ(changed, 5);

    // Hidden files are included, so a leftover under a dotted name would be noticed too.
    const QStringList before = QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden);
    struct Bad {
        QString name;
        QByteArray bytes;
    };
    // Three different reasons to refuse: foreign content, no content, and a proper recording under
    // the wrong extension. All give the same message with the name the caller passed.
    const Bad bad[] = {
        {QStringLiteral("trip.mqttrec"), QByteArray("PK\x03\x04 some zip file")},
        {QStringLiteral("fresh.mqttrec"), QByteArray()},
        {QStringLiteral("trip.json"), recording},
    };
    for (const Bad& b : bad) {
        try {
            runTask(f.library.importBytes(b.name, b.bytes));
            ADD_FAILURE() << b.name.toStdString();
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), b.name + QStringLiteral(" is not an Ombrix recording"));
        }
    }
    // A name that leads out of the folder is a wrong argument, not a wrong format, and is refused
    // although the bytes are a proper recording.
    EXPECT_THROW(runTask(f.library.importBytes(QStringLiteral("../up.mqttrec"), recording)), ArgumentError);
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    // Still 5: a failed import changes nothing and so raises no event.
    EXPECT_EQ(changed, 5);

    // From a path: the last segment names it.
    QFile outside(source.filePath(QStringLiteral("copy.mqttrec")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(recording);
    outside.close();
    EXPECT_EQ(runTask(f.library.importFile(outside.fileName())).file, QStringLiteral("copy.mqttrec"));
    EXPECT_THROW(runTask(f.library.importFile(source.filePath(QStringLiteral("missing.mqttrec")))), FileSystemError);
}

TEST(RecordingLibrary, ImportOfARecordingWithoutFooterComesBackRecovered) {
    Folder f;
    const QString name = writeRecording(f.library, QStringLiteral("Cut"), DateTime::local(2024, 1, 1), 4, false);
    const QByteArray unfinished = bytesOf(f.path(name));
    QFile::remove(f.path(name));
    // The new name differs from the old one in case, so the check below can tell where the
    // recovered name comes from: "cut" from the import, not "Cut" from the earlier file.
    const RecordingInfo info = runTask(f.library.importBytes(QStringLiteral("cut 2024-01-01 000000.mqttrec"), unfinished));
    EXPECT_TRUE(info.footer.recovered);
    EXPECT_EQ(info.footer.name, QStringLiteral("cut"));
    EXPECT_EQ(info.footer.summary.messages, 4);
    EXPECT_EQ(info.size, QFileInfo(f.path(info.file)).size());
}

TEST(RecordingLibrary, ImportWhoseWriteFailsLeavesNoPartialFile) {
    struct FullStore final : RecordingStore {
        FolderRecordingStore inner;
        explicit FullStore(QString folder) : inner(std::move(folder)) {}
        std::optional<QString> location() const override { return inner.location(); }
        QCoro::Task<QStringList> names() override { return inner.names(); }
        QCoro::Task<bool> exists(QString name) override { return inner.exists(name); }
        // Creates the real file in the folder and closes it, then hands out a file in memory that
        // takes ten bytes. The failing write thus leaves an empty file on disk that the library
        // has to delete.
        QCoro::Task<std::unique_ptr<RecordingFile>> create(QString name) override {
            // A disk that fills up after 10 bytes.
            QCoro::Task<std::unique_ptr<RecordingFile>> creating = inner.create(name);
            std::unique_ptr<RecordingFile> real = co_await std::move(creating);
            QCoro::Task<> closing = real->close();
            co_await std::move(closing);
            auto state = std::make_shared<recording_test::MemoryFileState>();
            state->appendLimit = 10;
            std::unique_ptr<RecordingFile> full = std::make_unique<recording_test::MemoryRecordingFile>(state, name);
            co_return full;
        }
        QCoro::Task<std::unique_ptr<RecordingFile>> open(QString name) override { return inner.open(name); }
        QCoro::Task<> deleteFile(QString name) override { return inner.deleteFile(name); }
        QCoro::Task<std::optional<DateTime>> modified(QString name) override { return inner.modified(name); }
    };
    QTemporaryDir dir;
    RecordingLibrary library(std::make_unique<FullStore>(dir.path()));
    // The hundred bytes are no recording, yet the error is the one from the disk: writing fails
    // before the content is judged.
    EXPECT_THROW(runTask(library.importBytes(QStringLiteral("big.mqttrec"), QByteArray(100, 'x'))), FileSystemError);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(RecordingLibrary, MetadataUpdatesChangeOnlyTheGivenFieldsAndLeaveOneFooter) {
    Folder f;
    const QString file = writeRecording(f.library, QStringLiteral("Meta"), DateTime::local(2024, 1, 1), 20);
    const RecordingInfo original = runTask(f.library.list()).front();
    // Everything in front of the footer. An update may replace only what follows this position.
    const QByteArray recordsBefore = bytesOf(f.path(file)).left(*runTask(f.library.open(original))->footerPosition());

    // Fields left unset mean "keep", so setting the notes alone must not clear the name, the
    // bookmarks or the project.
    RecordingLibrary::MetadataChange notes;
    notes.notes = QStringLiteral("some longer notes than before");
    const RecordingInfo withNotes = runTask(f.library.updateMetadata(original, notes));
    EXPECT_EQ(withNotes.footer.notes, notes.notes);
    EXPECT_EQ(withNotes.footer.name, QStringLiteral("Meta"));
    EXPECT_EQ(withNotes.footer.bookmarks, original.footer.bookmarks);
    EXPECT_EQ(withNotes.footer.projectName, original.footer.projectName);
    const qint64 footerGrowth = qint64(withNotes.footer.toJson().dump().size()) - qint64(original.footer.toJson().dump().size());
    // The file grows by exactly as much as the footer's JSON. Had the new footer been written
    // behind the old one, it would have grown by a whole footer.
    EXPECT_EQ(withNotes.size - original.size, footerGrowth);

    RecordingLibrary::MetadataChange rename;
    rename.name = QStringLiteral("Renamed");
    rename.projectName = QStringLiteral("Plant");
    // Starts from the description the first update returned, and the notes set there must survive
    // this second one.
    runTask(f.library.updateMetadata(withNotes, rename));

    const QList<RecordingInfo> listed = runTask(f.library.list());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].footer.name, QStringLiteral("Renamed"));
    EXPECT_EQ(listed[0].footer.notes, notes.notes);
    EXPECT_EQ(listed[0].footer.projectName, QStringLiteral("Plant"));
    EXPECT_EQ(listed[0].header, original.header);
    // The records are untouched and exactly one footer record follows them.
    const QByteArray after = bytesOf(f.path(file));
    EXPECT_TRUE(after.startsWith(recordsBefore));
    const QByteArray footerRecord = RecordCodec::encodeFooter(listed[0].footer.toJson());
    // Records, one footer and the trailer account for the whole file, so no remains of the longer
    // or shorter earlier footers are left at the end.
    EXPECT_EQ(after.size(), recordsBefore.size() + footerRecord.size() + RecordCodec::kTrailerSize);
    EXPECT_EQ(after.mid(recordsBefore.size(), footerRecord.size()), footerRecord);
}

TEST(RecordingLibrary, QuickMetadataUpdatesOfOneRecordingAllLand) {
    QTemporaryDir dir;
    // The yielding store is what makes this test meaningful: each file operation lets the other
    // update run in between.
    RecordingLibrary library(std::make_unique<YieldingStore>(dir.path()));
    writeRecording(library, QStringLiteral("Marks"), DateTime::local(2024, 1, 1), 20);
    const RecordingInfo original = runTask(library.list()).front();
    // Started together from the same, now stale, description.
    RecordingLibrary::MetadataChange bookmarks;
    bookmarks.bookmarks = QList<Bookmark>{Bookmark{1000, QStringLiteral("first")}};
    RecordingLibrary::MetadataChange notes;
    notes.notes = QStringLiteral("noted");
    // Both updates start here, before either is awaited, and both get a description without the
    // other's change.
    QCoro::Task<RecordingInfo> one = library.updateMetadata(original, bookmarks);
    QCoro::Task<RecordingInfo> two = library.updateMetadata(original, notes);
    runTask(std::move(one));
    const RecordingInfo last = runTask(std::move(two));
    // The second result holds the first one's bookmarks too. An update must therefore run after
    // the one before it and read the footer from the file; building on the passed description
    // would lose them.
    EXPECT_EQ(last.footer.bookmarks, *bookmarks.bookmarks);
    EXPECT_EQ(last.footer.notes, QStringLiteral("noted"));
    const RecordingInfo listed = runTask(library.list()).front();
    EXPECT_EQ(listed.footer, last.footer);
}

TEST(RecordingLibrary, MetadataOfAFileWithoutFooterFailsAndChangesNothing) {
    Folder f;
    const QString file = writeRecording(f.library, QStringLiteral("Open"), DateTime::local(2024, 1, 1), 3, false);
    // Built by hand because list would leave out such a fresh unfinished file; the file name is
    // the one value set.
    RecordingInfo info;
    info.file = file;
    const QByteArray before = bytesOf(f.path(file));
    RecordingLibrary::MetadataChange notes;
    notes.notes = QStringLiteral("x");
    EXPECT_THROW(runTask(f.library.updateMetadata(info, notes)), StateError);
    EXPECT_EQ(bytesOf(f.path(file)), before);
}

TEST(RecordingLibrary, UseFolderIsRefusedWhileWritingAndSwitchesAfterwards) {
    Folder f;
    QTemporaryDir other;
    // Two levels that do not exist yet, so a refused switch must not have created them and a
    // successful one must.
    const QString target = other.filePath(QStringLiteral("new/place"));
    // Claims a name, which alone is enough to block the switch.
    auto file = runTask(f.library.create(QStringLiteral("Busy"), DateTime::local(2024, 1, 1)));
    int changed = 0;
    QObject::connect(&f.library, &RecordingLibrary::changedEvent, [&] { ++changed; });
    try {
        runTask(f.library.useFolder(target));
        ADD_FAILURE();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The recordings folder cannot change while a recording is written"));
    }
    EXPECT_EQ(f.library.location(), f.dir.path());
    // The refusal comes before any work on the new folder.
    EXPECT_FALSE(QFileInfo::exists(target));
    runTask(file->close());
    f.library.finishedWriting(file->name());
    runTask(f.library.useFolder(target));
    EXPECT_EQ(f.library.location(), target);
    EXPECT_TRUE(QFileInfo(target).isDir());
    // One event from finishedWriting and one from the switch; the refused attempt raised none.
    EXPECT_EQ(changed, 2);
    EXPECT_TRUE(runTask(f.library.list()).isEmpty());
}

TEST(RecordingLibrary, DeleteRemovesTheFileAndRaisesTheEvent) {
    Folder f;
    writeRecording(f.library, QStringLiteral("Gone"), DateTime::local(2024, 1, 1));
    const RecordingInfo info = runTask(f.library.list()).front();
    // Counting starts after the recording was written, so the one event expected belongs to the
    // deletion.
    int changed = 0;
    QObject::connect(&f.library, &RecordingLibrary::changedEvent, [&] { ++changed; });
    runTask(f.library.deleteRecording(info));
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(runTask(f.library.list()).isEmpty());
}

TEST(RecordingLibrary, ForPlatformUsesTheDocumentsFolderAndCreatesNothing) {
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // The Documents folder can be redirected in the user's XDG configuration. Pointing that at an
    // empty place keeps the expected path independent of the machine.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    const QString expected = home.path() + QStringLiteral("/Documents/Ombrix/Recordings");
    auto byDefault = RecordingLibrary::forPlatform();
    auto chosen = RecordingLibrary::forPlatform(home.filePath(QStringLiteral("mine")));
    EXPECT_EQ(byDefault->location(), expected);
    EXPECT_EQ(byDefault->defaultLocation(), expected);
    EXPECT_EQ(chosen->location(), home.filePath(QStringLiteral("mine")));
    // The default stays available when another folder was chosen, so a caller can offer the way
    // back.
    EXPECT_EQ(chosen->defaultLocation(), expected);
    EXPECT_FALSE(QFileInfo::exists(expected));
    // A folder that does not exist yet is an empty library, not an error.
    EXPECT_TRUE(runTask(byDefault->list()).isEmpty());
    // Environment changes reach every later test in this process, so both variables are restored.
    qputenv("HOME", savedHome);
    if (savedConfig.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
}

TEST(RecordingLibrary, ListShowsOnlyRecordingsUnderTheirNamesOnDisk) {
    Folder f;
    const QString written = writeRecording(f.library, QStringLiteral("Plain"), DateTime::local(2024, 2, 1));
    const QByteArray recording = bytesOf(f.path(written));
    // Renamed outside the library: the listing must accept the extension in upper case and report
    // the name as it is on disk.
    ASSERT_TRUE(QFile::rename(f.path(written), f.path(QStringLiteral("Shouting.MQTTREC"))));
    QFile copy(f.path(QStringLiteral(".dotted.mqttrec")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(recording);
    copy.close();
    QFile foreign(f.path(QStringLiteral("foreign.mqttrec")));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    // Begins much like a recording and has the right extension, so only a look at the start block
    // can tell that it is none.
    foreign.write("MQTTREC? no, just text that is long enough to be read as a start block");
    foreign.close();
    QFile other(f.path(QStringLiteral("recording.json")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // A complete recording whose extension is wrong; the content alone does not get it listed.
    other.write(recording);
    other.close();
    // A folder whose name looks like a recording's must be skipped, and the recording inside
    // `nested` shows that subfolders are not searched.
    ASSERT_TRUE(QDir(f.dir.path()).mkpath(QStringLiteral("x.mqttrec")));
    ASSERT_TRUE(QDir(f.dir.path()).mkpath(QStringLiteral("nested")));
    QFile nested(f.path(QStringLiteral("nested/inner.mqttrec")));
    ASSERT_TRUE(nested.open(QIODevice::WriteOnly));
    nested.write(recording);
    nested.close();

    QStringList listed = filesOf(runTask(f.library.list()));
    // Both listed files are copies of one recording and start at the same moment, so their order
    // is not part of the check.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral(".dotted.mqttrec"), QStringLiteral("Shouting.MQTTREC")}));
    // The foreign file is left as it was, not "recovered".
    EXPECT_EQ(bytesOf(f.path(QStringLiteral("foreign.mqttrec"))),
              "MQTTREC? no, just text that is long enough to be read as a start block");
}

TEST(RecordingReader, RewriteFooterNeedsAFooterToReplace) {
    Folder f;
    const QString file = writeRecording(f.library, QStringLiteral("Open"), DateTime::local(2024, 1, 1), 3, false);
    // A reader can be opened on an unfinished file; it is replacing the footer that needs one to
    // be there already.
    auto reader = runTask(f.library.openReader(file));
    try {
        runTask(reader->rewriteFooter(RecordingFooter(0, QStringLiteral("x"), false)));
        ADD_FAILURE();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), file + QStringLiteral(" has no footer to replace"));
    }
    runTask(reader->close());
}

TEST(RecordingLibrary, AFailedCreateReleasesTheNameAndPassesTheErrorOn) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The folder would have to live below a plain file.
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(dir.filePath(QStringLiteral("blocker/recordings"))));
    const DateTime at = DateTime::local(2024, 3, 5, 7, 9, 12);
    EXPECT_THROW(runTask(library.create(QStringLiteral("Name"), at)), FileSystemError);
    // A name left in the set after the failure would count as taken and would block useFolder for
    // good.
    EXPECT_FALSE(library.isBeingWritten(QStringLiteral("Name 2024-03-05 070912.mqttrec")));
    // A folder that cannot be listed fails the listing rather than showing it empty.
    RecordingLibrary onAFile(std::make_unique<FolderRecordingStore>(dir.filePath(QStringLiteral("blocker"))));
    EXPECT_THROW(runTask(onAFile.list()), FileSystemError);
}

}  // namespace recording_library_test
