#include "../tools/editor_fixtures.h"
#include "app/recorder/storage/new_recording.h"
#include "vlm_kit/src/service/errors.h"

#include <gtest/gtest.h>

namespace new_recording_test {

using editor_test::TempLibrary;
using test_support::runTask;

// A fill that writes `count` messages of 200 bytes, flushing as the writer asks.
NewRecording::Fill messages(int count) {
    return [count](RecordingWriter& writer, NewRecording::Ending& ending) -> QCoro::Task<> {
        for (int i = 0; i < count; ++i) {
            writer.addMessage(recording_test::message(i * 10, QStringLiteral("t"), QByteArray(200, 'x')));
            if (writer.needsFlush()) {
                QCoro::Task<> flushing = writer.flush();
                co_await std::move(flushing);
            }
        }
        ending.durationMicros = count * 10;
    };
}

RecordingHeader header() {
    RecordingHeader h = recording_test::sampleHeader();
    h.id = QStringLiteral("new");
    return h;
}

// The recording is there, named, with the footer the ending asked for, and
// listed by the library once written.
TEST(NewRecording, WritesTheRecordingWithItsEndingAndListsIt) {
    TempLibrary lib;
    const NewRecording::Ending ending{5, {Bookmark{3, QStringLiteral("b")}}, QStringLiteral("notes"), QStringLiteral("P")};
    const RecordingInfo info = runTask(
        NewRecording::write(*lib.library, QStringLiteral("n"), DateTime::utc(2024, 6, 1, 12, 0, 0), header(), ending, messages(3)));
    EXPECT_EQ(lib.files(), QStringList{info.file});
    EXPECT_EQ(info.footer.name, QStringLiteral("n"));
    EXPECT_EQ(info.footer.durationMicros, 30);  // set by the fill
    EXPECT_EQ(info.footer.notes, QStringLiteral("notes"));
    EXPECT_EQ(info.footer.projectName, std::optional<QString>(QStringLiteral("P")));
    ASSERT_EQ(info.footer.bookmarks.size(), 1);
    EXPECT_EQ(info.header.id, QStringLiteral("new"));
    EXPECT_EQ(lib.entries(info).size(), 3u);
    const QList<RecordingInfo> listed = runTask(lib.library->list());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first(), info);
}

// Whatever step fails, and a fill that gives up, no file and no entry of
// the library stay behind, and the error is the one that stopped it.
TEST(NewRecording, AFailureAtAnyStepLeavesNothingAndPassesItsErrorOn) {
    // The bytes of the start block: a limit of exactly that lets the start
    // through and fails the footer.
    qint64 startBytes = 0;
    {
        TempLibrary lib;
        NewRecording::Fill measure = [&](RecordingWriter& writer, NewRecording::Ending&) -> QCoro::Task<> {
            startBytes = writer.length();
            co_return;
        };
        runTask(NewRecording::write(*lib.library, QStringLiteral("n"), DateTime::now(), header(), {}, measure));
        ASSERT_GT(startBytes, 0);
    }
    struct Case {
        const char* step;
        qint64 limit;  // bytes the new file takes, -1: any
        bool fillGivesUp;
        QString error;
    };
    const std::vector<Case> cases{
        {"start", 10, false, QStringLiteral("File too large")},
        {"fill", 100'000, false, QStringLiteral("File too large")},
        {"fill gives up", -1, true, QStringLiteral("The import was cancelled")},
        {"finish", startBytes, false, QStringLiteral("File too large")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TempLibrary lib;
        lib.store->createLimit = c.limit;
        int changes = 0;
        QObject context;
        QObject::connect(lib.library.get(), &RecordingLibrary::changedEvent, &context, [&] { ++changes; });
        NewRecording::Fill fill = messages(c.limit == startBytes ? 0 : 3000);
        if (c.fillGivesUp) {
            fill = [](RecordingWriter& writer, NewRecording::Ending&) -> QCoro::Task<> {
                writer.addMessage(recording_test::message(0, QStringLiteral("t"), "1"));
                QCoro::Task<> flushing = writer.flush();
                co_await std::move(flushing);
                throw StateError(QStringLiteral("The import was cancelled"));
            };
        }
        try {
            runTask(NewRecording::write(*lib.library, QStringLiteral("n"), DateTime::now(), header(), {}, fill));
            ADD_FAILURE() << "written";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.error);
        }
        EXPECT_TRUE(lib.files().isEmpty()) << lib.files().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(lib.store->deletes, 1);
        EXPECT_EQ(changes, 1);  // the mark of the file being written is gone
        EXPECT_TRUE(runTask(lib.library->list()).isEmpty());
        // The name is free again.
        lib.store->createLimit = -1;
        const RecordingInfo again = runTask(NewRecording::write(*lib.library, QStringLiteral("n"), DateTime::utc(2024, 6, 1, 12, 0, 0),
                                                                header(), {}, messages(1)));
        EXPECT_EQ(lib.files(), QStringList{again.file});
    }
}

}  // namespace new_recording_test
