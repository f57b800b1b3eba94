/*
 * Exercises a folder-backed recording store on real temporary directories and an in-memory
 * recording file on a fixed byte array. Store and file calls go through runTask, which hands back
 * the plain result or lets the failure surface as an exception the test can match by type.
 * Fixtures are laid down with plain Qt file calls, and several results are checked on disk the
 * same way, so those checks don't depend on the store's own answers. Each test builds its own
 * directory or byte array, so the tests share no state and can run in any order.
 */
#include "app/recorder/format/recording_reader.h"
#include "app/recorder/storage/bytes_recording_file.h"
#include "app/recorder/storage/file_exists_error.h"
#include "app/recorder/storage/file_not_found_error.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/read_only_error.h"
#include "run_task.h"
#include "vlm_kit/src/service/errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace recording_store_test {

using test_support::runTask;

// The parent folder must already exist, because QFile creates no directories. A failed ASSERT_TRUE
// returns from this helper only, so the calling test records the failure but carries on. The bytes
// are flushed when f is destroyed on return.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(FolderRecordingStore, NamesListsOnlyRecordingFilesDirectlyInTheFolderWithTheirCase) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("one.mqttrec")), "x");
    writeFile(dir.filePath(QStringLiteral("LOUD.MQTTREC")), "x");
    writeFile(dir.filePath(QStringLiteral(".hidden.mqttrec")), "x");
    writeFile(dir.filePath(QStringLiteral("notes.txt")), "x");
    writeFile(dir.filePath(QStringLiteral("one.mqttrec.bak")), "x");
    // A directory with the recording suffix must not be listed, so matching on the name alone
    // would fail here.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("x.mqttrec")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    writeFile(dir.filePath(QStringLiteral("sub/inner.mqttrec")), "x");
    // A link to an existing file counts as a recording, while the next one, whose target doesn't
    // exist, must be left out.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("one.mqttrec")), dir.filePath(QStringLiteral("link.mqttrec"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("broken.mqttrec"))));

    FolderRecordingStore store(dir.path());
    // Sorting makes the comparison independent of listing order. It goes by character code, so "."
    // comes before "L", and capitals before lower case.
    QStringList names = runTask(store.names());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral(".hidden.mqttrec"), QStringLiteral("LOUD.MQTTREC"), QStringLiteral("link.mqttrec"),
                                  QStringLiteral("one.mqttrec")}));
    // A folder that doesn't exist yields an empty list, not an exception.
    EXPECT_TRUE(runTask(FolderRecordingStore(dir.filePath(QStringLiteral("missing"))).names()).isEmpty());
}

TEST(FolderRecordingStore, CreateMakesTheFolderAndNeverTakesAnExistingFile) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("a/b/c"));
    FolderRecordingStore store(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));  // nothing made before the first file
    auto file = runTask(store.create(QStringLiteral("r.mqttrec")));
    runTask(file->append("first"));
    runTask(file->close());
    EXPECT_TRUE(runTask(store.exists(QStringLiteral("r.mqttrec"))));
    // A second create of the same name is refused and the file keeps its bytes.
    EXPECT_THROW(runTask(store.create(QStringLiteral("r.mqttrec"))), FileExistsError);
    auto opened = runTask(store.open(QStringLiteral("r.mqttrec")));
    // Asking for 100 bytes of a 5-byte file returns just those 5. The append that follows must
    // land at the end, giving 5 + 1 = 6.
    EXPECT_EQ(runTask(opened->read(0, 100)), "first");
    runTask(opened->append("+"));
    EXPECT_EQ(runTask(opened->length()), 6);
    runTask(opened->close());
}

TEST(FolderRecordingStore, OpeningOrAskingAboutAMissingFileFailsAndCreatesNothing) {
    QTemporaryDir dir;
    FolderRecordingStore store(dir.path());
    EXPECT_THROW(runTask(store.open(QStringLiteral("gone.mqttrec"))), FileNotFoundError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone.mqttrec"))));
    EXPECT_FALSE(runTask(store.exists(QStringLiteral("gone.mqttrec"))));
    EXPECT_THROW(runTask(store.modified(QStringLiteral("gone.mqttrec"))), FileNotFoundError);
}

TEST(FolderRecordingStore, NamesThatAreNoPlainFileNamesAreRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("inner")));
    // The store is rooted one level down so that "../outside.mqttrec" points at a real file, which
    // must survive the deleteFile call below.
    FolderRecordingStore store(dir.filePath(QStringLiteral("inner")));
    writeFile(dir.filePath(QStringLiteral("outside.mqttrec")), "keep");
    const QString bad[] = {QStringLiteral("../outside.mqttrec"), QStringLiteral("a/b.mqttrec"), QStringLiteral("."),
                           QStringLiteral(".."), QStringLiteral(""), QStringLiteral("a") + QChar(u'\0') + QStringLiteral(".mqttrec")};
    for (const QString& name : bad) {
        EXPECT_THROW(runTask(store.create(name)), ArgumentError) << name.toStdString();
        EXPECT_THROW(runTask(store.open(name)), ArgumentError) << name.toStdString();
        EXPECT_THROW(runTask(store.exists(name)), ArgumentError) << name.toStdString();
        EXPECT_THROW(runTask(store.deleteFile(name)), ArgumentError) << name.toStdString();
        EXPECT_THROW(runTask(store.modified(name)), ArgumentError) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("outside.mqttrec"))));
}

TEST(FolderRecordingStore, DeleteRemovesAFileAndGivesUpOnAMissingOneAfterAboutTwoSeconds) {
    QTemporaryDir dir;
    FolderRecordingStore store(dir.path());
    writeFile(dir.filePath(QStringLiteral("x.mqttrec")), "x");
    const DateTime written = runTask(store.modified(QStringLiteral("x.mqttrec"))).value();
    // The difference is in microseconds, so this allows 5 seconds either way between the file's
    // timestamp and the clock.
    EXPECT_LT(std::abs(DateTime::now().microsecondsSince(written)), 5'000'000);
    runTask(store.deleteFile(QStringLiteral("x.mqttrec")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.mqttrec"))));

    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(runTask(store.deleteFile(QStringLiteral("x.mqttrec"))), FileNotFoundError);
    // Waits of 200, 400, 600 and 800 ms between the five attempts.
    EXPECT_GE(timer.elapsed(), 1900);
    // The waits add up to 2000 ms; the lower bound leaves 100 ms of slack and this one 1500 ms for
    // a slow machine.
    EXPECT_LT(timer.elapsed(), 3500);
}

TEST(BytesRecordingFile, ReadsItsBytesAndRefusesEveryChange) {
    BytesRecordingFile file(QStringLiteral("mem.mqttrec"), QByteArray("0123456789"));
    struct Case {
        qint64 position, count;
        QByteArray expected;
    };
    // Reads are cut at the end of the 10 bytes: position 8 with count 10 gives "89", and starting
    // at or past the end gives nothing instead of failing.
    for (const Case& c : {Case{0, 4, "0123"}, Case{8, 10, "89"}, Case{10, 1, ""}, Case{40, 1, ""}}) {
        EXPECT_EQ(runTask(file.read(c.position, c.count)), c.expected) << c.position;
    }
    EXPECT_EQ(runTask(file.length()), 10);
    for (int which = 0; which < 3; ++which) {
        // A try block is used instead of EXPECT_THROW so the message can be checked too;
        // ADD_FAILURE is reached only if the call didn't throw.
        try {
            if (which == 0) runTask(file.append("x"));
            if (which == 1) runTask(file.truncate(2));
            if (which == 2) runTask(file.touch());
            ADD_FAILURE() << which;
        } catch (const ReadOnlyError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("mem.mqttrec is read only"));
        }
    }
    runTask(file.close());
    // Length still works after close, and 10 shows that the refused append and truncate changed
    // nothing.
    EXPECT_EQ(runTask(file.length()), 10);
}

}  // namespace recording_store_test
