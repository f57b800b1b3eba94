/*
 * Exercises IoRecordingFile on real files in a temporary folder, checking results through separate
 * file handles. Each operation returns a coroutine task that runTask drives to its end. Operations
 * on one file queue up in call order, and the tests cover that queue, the append position after a
 * truncation, and the state after closing.
 */
#include "app/recorder/storage/file_system_error.h"
#include "app/recorder/storage/io_recording_file.h"
#include "run_task.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace io_recording_file_test {

using test_support::runTask;

// Reads through a handle of its own, so it sees what has left the tested object. EXPECT is used
// because ASSERT needs a function returning void; if opening fails, the result is empty.
QByteArray onDisk(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST(IoRecordingFile, ReadsAppendsAndTruncates) {
    QTemporaryDir dir;
    // Neither `sub` nor `folder` exists yet: create has to make the parent folders.
    const QString path = dir.filePath(QStringLiteral("sub/folder/a.mqttrec"));
    auto file = IoRecordingFile::create(path, QStringLiteral("a.mqttrec"));
    EXPECT_EQ(file->name(), QStringLiteral("a.mqttrec"));
    runTask(file->append("hello "));
    runTask(file->append("world"));
    // Appended bytes reach the system at once, before any close.
    EXPECT_EQ(onDisk(path), "hello world");
    struct Case {
        qint64 position, count;
        QByteArray expected;
    };
    // The file holds 11 bytes. A read that crosses the end returns what is there, and one starting
    // at or past the end returns nothing rather than failing.
    for (const Case& c : {Case{0, 5, "hello"}, Case{6, 100, "world"}, Case{11, 4, ""}, Case{50, 4, ""}}) {
        EXPECT_EQ(runTask(file->read(c.position, c.count)), c.expected) << c.position;
    }
    runTask(file->truncate(5));
    runTask(file->append("!"));  // lands right at the cut
    EXPECT_EQ(runTask(file->length()), 6);
    EXPECT_EQ(onDisk(path), "hello!");
    runTask(file->close());
    EXPECT_THROW(runTask(file->read(0, 1)), FileSystemError);
    EXPECT_THROW(runTask(file->append("x")), FileSystemError);

    auto reopened = IoRecordingFile::open(path, QStringLiteral("a.mqttrec"));
    runTask(reopened->append("?"));
    EXPECT_EQ(onDisk(path), "hello!?");
    // Creating cuts an existing file.
    auto created = IoRecordingFile::create(path, QStringLiteral("a.mqttrec"));
    EXPECT_EQ(runTask(created->length()), 0);
}

TEST(IoRecordingFile, OperationsRunInCallOrderAndAFailureDoesNotBlockTheNext) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.mqttrec"));
    auto file = IoRecordingFile::create(path, QStringLiteral("b.mqttrec"));
    // All started at once: each runs when the one before has completed.
    std::vector<QCoro::Task<>> appends;
    // A task starts when its function is called, not when it is awaited, so the order of these
    // calls is the order under test. The digits 0 to 9 twice make 20 bytes.
    for (int i = 0; i < 20; ++i) appends.push_back(file->append(QByteArray::number(i % 10)));
    QCoro::Task<qint64> length = file->length();
    // A negative length makes this one fail; the read queued behind it must still run and see the
    // 20 bytes.
    QCoro::Task<> failing = file->truncate(-1);
    QCoro::Task<QByteArray> read = file->read(0, 100);
    for (auto& t : appends) runTask(std::move(t));
    EXPECT_EQ(runTask(std::move(length)), 20);
    EXPECT_THROW(runTask(std::move(failing)), FileSystemError);
    EXPECT_EQ(runTask(std::move(read)), "01234567890123456789");
}

TEST(IoRecordingFile, TouchSetsTheModificationTime) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.mqttrec"));
    auto file = IoRecordingFile::create(path, QStringLiteral("c.mqttrec"));
    runTask(file->append("x"));
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    {
        // Qt sets file times only on an open file, hence this second handle, closed again before
        // the time is checked.
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        ASSERT_TRUE(other.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // Confirms that the hour-old time took hold, with ten minutes of slack; otherwise the check
    // after touch would prove nothing.
    ASSERT_LT(QFileInfo(path).lastModified(), QDateTime::currentDateTime().addSecs(-3000));
    runTask(file->touch());
    EXPECT_GT(QFileInfo(path).lastModified(), QDateTime::currentDateTime().addSecs(-60));
}

}  // namespace io_recording_file_test
