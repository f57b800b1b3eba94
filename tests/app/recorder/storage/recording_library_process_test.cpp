#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "run_task.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace recording_library_process_test {

using test_support::runTask;
using test_support::waitUntil;

// Another process writes a recording that stays quiet for 20 s (longer than
// the library's idle limit; the writer touches its file every five seconds),
// flushing every second; listing the folder once a second from here must
// neither show the file nor recover it until the writer has finished.
TEST(RecordingLibraryProcesses, AFileAnotherProcessWritesIsNeitherListedNorRecovered) {
    QTemporaryDir dir;
    const QString name = QStringLiteral("Quiet 2024-05-01 083000.mqttrec");
    const QString path = dir.filePath(name);
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(RECORDING_CRASH_WRITER), {QStringLiteral("--quiet"), path, QStringLiteral("20")});
    ASSERT_TRUE(writer.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return writer.canReadLine() || writer.state() != QProcess::Running; }, 10000));
    ASSERT_EQ(writer.readLine().trimmed(), "started");

    RecordingLibrary library(std::make_unique<FolderRecordingStore>(dir.path()));
    int listings = 0;
    while (writer.state() == QProcess::Running) {
        const QList<RecordingInfo> listed = runTask(library.list());
        if (!listed.isEmpty()) {
            // The writer's own footer is written before the process ends,
            // and its end reaches this process later still (more so on a
            // busy machine): a listed file is then finished, not taken
            // over. Listed early or recovered, it would be a fault.
            ASSERT_EQ(listed.size(), 1);
            EXPECT_FALSE(listed[0].footer.recovered) << "recovered after " << listings << " s";
            EXPECT_EQ(listed[0].footer.name, QStringLiteral("Quiet")) << "listed after " << listings << " s";
            break;
        }
        ++listings;
        waitUntil([&] { return writer.state() != QProcess::Running; }, 1000);
    }
    if (writer.state() != QProcess::NotRunning) ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(writer.exitCode(), 0);
    static_assert(RecordingLibrary::kIdleMicros < 18'000'000, "the writer must stay quiet beyond the idle limit");
    EXPECT_GE(listings, 17);

    const QList<RecordingInfo> listed = runTask(library.list());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].file, name);
    EXPECT_FALSE(listed[0].footer.recovered);
    EXPECT_EQ(listed[0].footer.name, QStringLiteral("Quiet"));
    EXPECT_FALSE(listed[0].footer.summary.markers.contains(QStringLiteral("recovered")));
    EXPECT_EQ(listed[0].size, QFileInfo(path).size());
}

}  // namespace recording_library_process_test
