/*
 * Checks saving the viewer's messages as a recording, from the dialog's model down to the stored
 * result. The model is tested alone first: the wording of its note, the rules for the name and the
 * one signal that a valid save sends. Then view models are built over three buffers, one that
 * overflowed, one with a single message and one that is empty, all sharing one recorder, adapter
 * and project. The first is saved by waiting for the task, the other two through saveBufferAs(),
 * which reports by signal.
 */
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/save_buffer_dialog_model.h"

#include "buffer_source.h"
#include "message_fixtures.h"
#include "app/model/project.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/storage/recording_library.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace save_buffer_test {

using test_support::runTask;

class SaveBufferTest : public ::testing::Test {
protected:
    // Loaded once for the whole suite, because the translator is a single shared instance and the
    // tests compare its texts.
    static void SetUpTestSuite() {
        runTask(VlmTranslator::instance().load(VlmAssetLoader(), VlmTranslator::fallbackLocale()));
    }
};

QString t(const char* key, const QVariant& arguments = {}) {
    return VlmTranslator::instance().t(QString::fromLatin1(key), arguments);
}

TEST_F(SaveBufferTest, TheNoteNamesBothCountsInGroupsOfThree) {
    SaveBufferDialogModel model;
    model.setMessageCount(100'000);
    model.setDroppedCount(2'500);
    EXPECT_EQ(model.note(), "The 100,000 messages in the viewer will be saved as a new recording. "
                            "2,500 older messages were already dropped from the viewer and are not included.");
    // With nothing dropped, the second sentence disappears completely instead of naming a zero.
    model.setDroppedCount(0);
    EXPECT_EQ(model.note(), "The 100,000 messages in the viewer will be saved as a new recording.");
    // One of each reads in the singular.
    model.setMessageCount(1);
    model.setDroppedCount(1);
    EXPECT_EQ(model.note(), "The 1 message in the viewer will be saved as a new recording. "
                            "1 older message was already dropped from the viewer and is not included.");
    EXPECT_EQ(SaveBufferDialogModel::grouped(12345), QStringLiteral("12,345"));
}

TEST_F(SaveBufferTest, TheNameIsRequiredAtMostAHundredCodePointsAndTrimmed) {
    struct Case {
        QString name;
        QString error;
    };
    // The limit counts code points, not QString::size(): 100 of these are 200 units long and still
    // pass, while 101 of them are refused.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x9A\x80");  // one code point, two UTF-16 units
    const Case cases[] = {
        {QString(), QStringLiteral("required")},
        {QStringLiteral("   "), QStringLiteral("required")},
        {QString(100, QLatin1Char('a')), QString()},
        {QString(101, QLatin1Char('a')), QStringLiteral("maxLength")},
        {emoji.repeated(100), QString()},
        {emoji.repeated(101), QStringLiteral("maxLength")},
    };
    for (const Case& c : cases) EXPECT_EQ(SaveBufferDialogModel::errorOf(c.name), c.error) << c.name.size();

    SaveBufferDialogModel model;
    QSignalSpy accepted(&model, &SaveBufferDialogModel::accepted);
    // A new model already has an empty name, but the error stays hidden until a save has been
    // tried.
    EXPECT_TRUE(model.errorText().isEmpty()) << "untouched";
    EXPECT_FALSE(model.save());
    EXPECT_EQ(model.errorText(), t("vlm.common.fieldrequired"));
    model.setName(QString(101, QLatin1Char('a')));
    EXPECT_FALSE(model.save());
    EXPECT_FALSE(model.errorText().isEmpty());
    model.setName(QStringLiteral("  Line 4  "));
    EXPECT_TRUE(model.save());
    // Of the three calls to save(), just the last one sends the signal; the empty name and the one
    // of 101 characters were refused. The signal carries the trimmed name.
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_EQ(accepted[0][0].toString(), QStringLiteral("Line 4"));
}

TEST_F(SaveBufferTest, ABufferThatDroppedMessagesIsSavedAsAViewerBufferRecording) {
    test_support::SettingsSandbox sandbox;
    QTemporaryDir dir;
    // The recordings go into a temporary folder that is deleted with dir. The library is declared
    // after it and so is destroyed first.
    RecordingLibrary library(std::make_unique<FolderRecordingStore>(dir.path()));
    RecorderService::Options options;
    options.withProjects = false;
    RecorderService recorder(library, []() -> QCoro::Task<QString> { co_return QStringLiteral("9.9.9"); }, options);
    MqttAdapter adapter;
    // The manager's callback refers to the adapter, which is declared first and therefore outlives
    // it.
    ProjectManager manager([&adapter] { return adapter.disconnect(); });
    auto project = std::make_shared<Project>(MqttSettings(QStringLiteral("127.0.0.1"), QStringLiteral("vm"), 1883),
                                             QStringLiteral("Plant"));
    project->topicSubscriptions = {TopicSubscription(QStringLiteral("line/#"), MqttQos::atLeastOnce)};
    ASSERT_TRUE(runTask(manager.openProject(project)));

    test_support::BufferSource source(true);
    // Two more than the buffer keeps, so the two oldest messages fall out. That gives the
    // droppedCount() of 2 and a full messageCount() below.
    const int total = int(MQTTMessageBuffer::messageLimit) + 2;
    // The messages are spread over seven topics, line/0 to line/6, and lie one microsecond apart,
    // so no two have the same time and they are stored in time order.
    for (int i = 0; i < total; ++i)
        source.buffer.storeMessage(test_messages::message(QStringLiteral("line/%1").arg(i % 7), QByteArray::number(i),
                                                          test_messages::noon().addMicroseconds(i)));
    // The dependencies are plain pointers to objects of this test. Those are declared before the
    // view model and so outlive it.
    MessageViewerViewmodel::Dependencies dependencies;
    dependencies.source = &source;
    dependencies.adapter = &adapter;
    dependencies.projectManager = &manager;
    dependencies.recorder = &recorder;
    MessageViewerViewmodel vm(std::move(dependencies));
    EXPECT_EQ(vm.bufferSaver().messageCount(), MQTTMessageBuffer::messageLimit);
    EXPECT_EQ(vm.bufferSaver().droppedCount(), 2);

    const RecordingInfo info = runTask(vm.bufferSaver().saveAsRecording(QStringLiteral("Night shift")));
    EXPECT_EQ(info.header.origin, RecordingOrigin::viewerBuffer);
    EXPECT_EQ(info.header.projectName, QStringLiteral("Plant"));
    // The recording holds what was still in the buffer; the two dropped messages are not counted.
    EXPECT_EQ(info.footer.summary.messages, MQTTMessageBuffer::messageLimit);
    vm.dispose();

    // The command bar's call reports the new recording.
    test_support::BufferSource small(true);
    small.buffer.storeMessage(test_messages::message(QStringLiteral("line/1"), "1"));
    MessageViewerViewmodel::Dependencies few;
    few.source = &small;
    few.adapter = &adapter;
    few.projectManager = &manager;
    few.recorder = &recorder;
    MessageViewerViewmodel smallVm(std::move(few));
    QSignalSpy saved(&smallVm.bufferSaver(), &BufferSaver::recordingSaved);
    smallVm.bufferSaver().saveBufferAs(QStringLiteral("Short"));
    // wait() just notices signals that are sent after it starts. If the save has already finished
    // inside saveBufferAs(), it returns false, and the size shows that the signal came.
    ASSERT_TRUE(saved.wait(5000) || saved.size() == 1);
    EXPECT_EQ(saved[0][0].toString(), QStringLiteral("Short"));
    // The second argument is the number of saved messages, one here.
    EXPECT_EQ(saved[0][1].toLongLong(), 1);
    smallVm.dispose();
    runTask(adapter.disconnect());

    // An empty buffer is refused, and the refusal is reported.
    test_support::BufferSource empty(true);
    MessageViewerViewmodel::Dependencies none;
    none.source = &empty;
    none.adapter = &adapter;
    none.projectManager = &manager;
    none.recorder = &recorder;
    MessageViewerViewmodel emptyVm(std::move(none));
    QSignalSpy refused(&emptyVm.bufferSaver(), &BufferSaver::recordingSaveFailed);
    emptyVm.bufferSaver().saveBufferAs(QStringLiteral("Nothing"));
    // A refusal may be reported before wait() starts, so the size is checked here as well.
    ASSERT_TRUE(refused.wait(5000) || refused.size() == 1);
    // The failure has to carry a text for the user, but its wording is left open.
    EXPECT_FALSE(refused[0][0].toString().isEmpty());
    emptyVm.dispose();
}

}  // namespace save_buffer_test
