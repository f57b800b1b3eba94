// The topic viewer tab of the main window with live traffic from mosquitto,
// published by mosquitto_pub: the view of the chosen mode shows it, the
// selection and the tree's expansion survive a trip to another tab, and each
// view is photographed.

#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/storage/folder_recording_store.h"
#include "app/recorder/storage/recording_library.h"
#include "main_window_fixture.h"

#include "app/message_viewer/message_viewer.h"
#include "app/message_viewer/widgets/message_viewer_viewmodel.h"

#include "app/protocol/sparkplug/sparkplug_writer.h"

#include <QAbstractItemModel>
#include <QProcess>
#include <QTemporaryDir>

using test_support::runTask;
using test_support::waitUntil;

namespace {

using Mode = MessageViewerViewmodel::TopicViewMode;

// What a small plant publishes: sensors, a robot's state, a vehicle's position.
const std::vector<std::pair<QString, QString>> kTraffic = {
    {QStringLiteral("plant/hall-1/line-2/temperature"), QStringLiteral("21.5")},
    {QStringLiteral("plant/hall-1/line-2/pressure"), QStringLiteral("1.013")},
    {QStringLiteral("plant/hall-1/line-3/temperature"), QStringLiteral("22.1")},
    {QStringLiteral("plant/hall-2/robot-7/state"), QStringLiteral(R"({"state":"busy","battery":81})")},
    {QStringLiteral("fleet/agv-3/position"), QStringLiteral("48.137,11.575")},
    {QStringLiteral("plant/hall-1/line-2/temperature"), QStringLiteral("21.7")},
    {QStringLiteral("plant/hall-2/robot-7/state"), QStringLiteral(R"({"state":"idle","battery":79})")},
    {QStringLiteral("alarms"), QStringLiteral("none")},
};

}  // namespace

// Adds to the main window fixture what the tests below share: a route for messages through the
// broker into the viewer, and access to the tab's current view and its model. Tests call
// connectWithTraffic() first when they need messages; until then no project is open and there is
// no current view.
class TopicViewerTab : public MainWindow {
protected:
    MessageViewerViewmodel* viewModel() const { return controller->viewModel(); }
    QObject* tab() const { return item<QObject>("topicViewerTab"); }
    // Null while the tab shows no message view, a state the tests rely on both for the window
    // without a project and when polling.
    QObject* currentView() const { return tab()->property("currentView").value<QObject*>(); }

    // A project subscribed to everything, connected, with the plant's traffic.
    void connectWithTraffic() {
        auto project = brokerProject(QStringLiteral("Plant"));
        // "#" matches the plant's topics, the probes and the Sparkplug topics alike, so no test
        // needs a subscription of its own.
        project->topicSubscriptions.emplace_back(QStringLiteral("#"), MqttQos::atMostOnce);
        open(project);
        runTask(adapter->connect(project->mqttSettings));
        ASSERT_TRUE(adapter->isConnected());
        auto& buffer = viewer().messageBuffer();
        // The viewer subscribes as it connects; publish until it hears.
        ASSERT_TRUE(waitUntil([&] {
            // Publishing is part of the condition, so another probe goes out at each poll. A probe
            // sent before the subscription stands is lost, and one sent after it ends the wait;
            // sending the real traffic earlier could lose part of it.
            publish(QStringLiteral("probe"), QStringLiteral("1"));
            return buffer.length() > 0;
        }));
        // A publish returns only after its mosquitto_pub has exited, so the messages go out one
        // after another in the order of the table.
        for (const auto& [topic, payload] : kTraffic) publish(topic, payload);
        // Counted without the probes: more than one may have got through.
        ASSERT_TRUE(waitUntil([&] {
            // Counts messages, not topics: the temperature of line-2 and the robot's state are
            // each in the table twice, so the 8 entries give 8 here, though they name only 6
            // topics.
            qsizetype traffic = 0;
            for (qsizetype i = 0; i < buffer.length(); ++i)
                traffic += buffer.at(i)->topic != QLatin1String("probe");
            return traffic >= qsizetype(kTraffic.size());
        }));
    }
    // Uses a separate client process, so a message reaches the viewer the same way as one from a
    // foreign device. The call blocks the test until the process has ended, and the viewer sees
    // the message when the event loop next runs.
    void publish(const QString& topic, const QString& payload) {
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {QStringLiteral("-h"), test_support::MosquittoBroker::host(), QStringLiteral("-p"),
                           QString::number(_broker->tcpPort()), QStringLiteral("-t"), topic, QStringLiteral("-m"), payload});
    }
    MessageViewer& viewer() const { return ServiceRegistry::instance().get<MessageViewer>(); }
    // The view's model once the throttled refresh has shown every message.
    QAbstractItemModel* shownModel() const {
        // Returns what is there at the moment of the call and does not wait; callers poll it until
        // the row count is right. Null without a view, so it must be checked before use.
        QObject* view = currentView();
        return view ? view->property("model").value<QAbstractItemModel*>() : nullptr;
    }
};

TEST_F(TopicViewerTab, WithoutAProjectOnlyTheNoProjectViewShows) {
    EXPECT_TRUE(item("noProjectView")->isVisible());
    EXPECT_EQ(currentView(), nullptr);
    viewModel()->setTopicViewMode(Mode::Tree);
    // Gives a view that should not appear the time to do so; checking straight after the mode
    // change could pass too early.
    settle();
    EXPECT_TRUE(item("noProjectView")->isVisible());
    EXPECT_EQ(currentView(), nullptr);
}

TEST_F(TopicViewerTab, EachModeShowsTheLiveTraffic) {
    connectWithTraffic();
    // The cases run in one window, one after another, so they also cover the switch from one view
    // to the next.
    struct Case {
        Mode mode;
        const char* viewType;
        int rows;  // top-level rows once every message is shown; -1 any, -2 one per buffered message
        const char* screenshot;
    };
    // Tree: "probe", "plant", "fleet", "alarms". Grouped: at least one
    // period. Sequential: every message, the probes included.
    const Case cases[] = {
        {Mode::Tree, "TreeMessagesViewer", 4, "topic-viewer-tree"},
        {Mode::Grouped, "GroupedMessagesViewer", -1, "topic-viewer-grouped"},
        {Mode::Sequential, "SequentialMessagesViewer", -2, "topic-viewer-sequential"},
    };
    // Probes published while the subscription was being made may still be
    // arriving, so the buffer is counted as each view is checked.
    const auto expectedRows = [&](const Case& c) {
        // Asks for the buffer's length again at each call. With the 8 plant messages and 2 probes
        // the sequential view must have 10 rows, and a third probe arriving late raises that to
        // 11.
        return c.rows == -2 ? int(viewer().messageBuffer().length()) : c.rows;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewType);
        viewModel()->setTopicViewMode(c.mode);
        // The class name of an object made from QML can carry a generated suffix such as
        // _QMLTYPE_12, so only its beginning is compared.
        ASSERT_TRUE(waitUntil([&] { return currentView() && QString::fromLatin1(currentView()->metaObject()->className()).startsWith(QLatin1String(c.viewType)); }));
        ASSERT_TRUE(waitUntil([&] {
            QAbstractItemModel* model = shownModel();
            // Taken once per poll, so that both halves of the test below judge the same number. A
            // negative one, the grouped view's -1, asks only for at least one row, because the
            // number of periods depends on when the messages came in.
            const int rows = expectedRows(c);
            return model && (rows < 0 ? model->rowCount() > 0 : model->rowCount() == rows);
        }, 3000));
        if (expectedRows(c) >= 0) EXPECT_EQ(shownModel()->rowCount(), expectedRows(c));
        EXPECT_FALSE(item("noProjectView")->isVisible());
        shoot(QString::fromLatin1(c.screenshot));
    }
}

TEST_F(TopicViewerTab, SelectionAndExpansionSurviveAnotherTab) {
    connectWithTraffic();
    viewModel()->setTopicViewMode(Mode::Tree);
    // The pointer is kept for the comparison at the end: the same message object must still be
    // selected.
    const ReceivedMqttMessagePtr newest = viewer().messageBuffer().at(viewer().messageBuffer().length() - 1);
    viewModel()->setSelectedMessage(newest);
    // Only one of two sibling branches is collapsed. After the trip hall-2 must be closed and
    // hall-1 open, so a tree reset to fully open or fully closed fails one of the two checks.
    viewModel()->collapseBranch(QStringLiteral("plant/hall-2"));
    settle();
    ASSERT_TRUE(controller->runInFront(QStringLiteral("tab:2")));
    ASSERT_TRUE(waitUntil([&] { return !tab()->property("visible").toBool(); }));
    // Stays away for a while, so that state tied to the hidden view would be gone by the time of
    // the return.
    settle(600);
    ASSERT_TRUE(controller->runInFront(QStringLiteral("tab:0")));
    ASSERT_TRUE(waitUntil([&] { return tab()->property("visible").toBool(); }));
    EXPECT_EQ(viewModel()->selectedMessage(), newest);
    EXPECT_FALSE(viewModel()->isTreeNodeExpanded(QStringLiteral("plant/hall-2")));
    EXPECT_TRUE(viewModel()->isTreeNodeExpanded(QStringLiteral("plant/hall-1")));
}

TEST_F(TopicViewerTab, ASelectedMessageShowsInFullBesideTheViewUntilClosed) {
    connectWithTraffic();
    viewModel()->setTopicViewMode(Mode::Sequential);
    // Traffic alone opens no detail view; it takes a selection.
    EXPECT_EQ(tab()->property("detailView").value<QObject*>(), nullptr);
    // The robot's newest state: a JSON payload.
    const auto& buffer = viewer().messageBuffer();
    ReceivedMqttMessagePtr robot;
    // Runs to the end without stopping at a match, so the last one wins: the robot publishes
    // "busy" first and "idle" later, and the pointer ends on the "idle" message with battery 79.
    for (qsizetype i = 0; i < buffer.length(); ++i)
        if (buffer.at(i)->topic == QStringLiteral("plant/hall-2/robot-7/state")) robot = buffer.at(i);
    ASSERT_NE(robot, nullptr);
    viewModel()->setSelectedMessage(robot);
    ASSERT_TRUE(waitUntil([&] { return tab()->property("detailView").value<QObject*>() != nullptr; }));
    auto* detail = tab()->property("detailView").value<QQuickItem*>();
    auto* section = detail->findChild<QQuickItem*>(QStringLiteral("payloadSection"));
    ASSERT_NE(section, nullptr);
    // The lower bounds on size prove that the section was really laid out; an item that exists but
    // is squeezed to nothing would pass a check for existence.
    EXPECT_GT(section->height(), 100);
    EXPECT_GT(detail->width(), 400);
    shoot(QStringLiteral("topic-viewer-detail"));

    // Closing the detail view clears the selection and removes it.
    viewModel()->setSelectedMessage(nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab()->property("detailView").value<QObject*>() == nullptr; }));
    // Only the detail goes away; the message view beside it stays.
    EXPECT_NE(currentView(), nullptr);
}

namespace {

// A Sparkplug B birth written by the profile's writer, for mosquitto_pub -f.
QString sparkplugFile(const QTemporaryDir& dir, const QString& name, const std::vector<SpbMetric>& metrics, qint64 seq) {
    // The sequence number comes from the caller, because the node's birth and the birth of its
    // device count in one shared sequence.
    SpbPayload payload;
    payload.seq = seq;
    payload.timestamp = QDateTime::currentMSecsSinceEpoch();
    payload.metrics = metrics;
    const QString path = dir.filePath(name);
    QFile file(path);
    // The QFile is a local, so it is flushed and closed when the function returns, before
    // mosquitto_pub reads the path.
    if (file.open(QIODevice::WriteOnly)) file.write(SparkplugWriter::write(payload));
    return path;
}

SpbMetric doubleMetric(const QString& name, double value) {
    SpbMetric m;
    m.name = name;
    // 10 is the Sparkplug B code for Double and has to agree with the type held in `value`.
    m.datatype = 10;
    m.value = value;
    return m;
}

}  // namespace

TEST_F(TopicViewerTab, TheSparkplugViewShowsBirthsFromTheBrokerAndARebirthIsConfirmedThenSent) {
    connectWithTraffic();
    // Removes its files when it is destroyed, so it has to live until both births have been sent.
    QTemporaryDir dir;
    // Sparkplug requires bdSeq in a node's birth. It is an integer, so it cannot come from
    // doubleMetric() and is filled in by hand.
    SpbMetric bdSeq;
    bdSeq.name = QStringLiteral("bdSeq");
    bdSeq.datatype = 8;
    bdSeq.value = qint64(1);
    const QString birth = sparkplugFile(dir, "nbirth.bin",
                                        {bdSeq, doubleMetric("Motor/Speed", 1450), doubleMetric("Motor/Torque", 12.5),
                                         doubleMetric("Oil/Temperature", 61.2)},
                                        0);
    // Carries sequence number 1, the one after the node's 0.
    const QString device = sparkplugFile(dir, "dbirth.bin", {doubleMetric("Level", 0.42)}, 1);
    // Like publish(), but with -f, which sends the content of a file as one message; the encoded
    // payload is binary and would not survive as a command line argument.
    auto send = [&](const QString& topic, const QString& file) {
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {QStringLiteral("-h"), test_support::MosquittoBroker::host(), QStringLiteral("-p"),
                           QString::number(_broker->tcpPort()), QStringLiteral("-t"), topic, QStringLiteral("-f"), file});
    };
    // The node's birth goes first: the device belongs to the node, and its sequence number follows
    // on from this one.
    send(QStringLiteral("spBv1.0/Plant/NBIRTH/Press"), birth);
    send(QStringLiteral("spBv1.0/Plant/DBIRTH/Press/Feeder"), device);
    // The mode is chosen only once the view model offers it, which takes a birth that has made the
    // whole way through the broker.
    ASSERT_TRUE(waitUntil([&] { return viewModel()->canShowSparkplug(); }));
    viewModel()->setTopicViewMode(Mode::Sparkplug);
    ASSERT_TRUE(waitUntil([&] {
        return currentView() && QString::fromLatin1(currentView()->metaObject()->className()).startsWith("SparkplugViewer");
    }));
    // The path is group, edge node and device, taken from the DBIRTH topic. Waiting for the device
    // means that both births are in the picture.
    ASSERT_TRUE(waitUntil([&] { return viewModel()->sparkplug().entry(QStringLiteral("Plant/Press/Feeder")) != nullptr; }));
    shoot(QStringLiteral("topic-viewer-sparkplug"));

    // The header's rebirth: a yes/no dialog first.
    QMetaObject::invokeMethod(tab(), "requestRebirth", Q_ARG(QVariant, QVariant(QStringList{"Plant/Press"})));
    ASSERT_TRUE(waitUntil([&] { return !openDialogs().isEmpty(); }));
    shoot(QStringLiteral("rebirth-dialog"));
    // Opening the dialog must not send anything yet, so no request time is recorded before the
    // confirmation.
    EXPECT_FALSE(viewModel()->rebirthRequestedAt(SparkplugEdgeNode("Plant", "Press")));
    // Stands for the yes in the dialog opened last; the time of the request appears only after it.
    dialogController(openDialogs().last())->activate();
    ASSERT_TRUE(waitUntil([&] { return viewModel()->rebirthRequestedAt(SparkplugEdgeNode("Plant", "Press")).has_value(); }));
    auto* snack = item("rebirthSnackText");
    ASSERT_TRUE(snack);
    // The text names the edge node alone, without its group Plant.
    EXPECT_EQ(snack->property("text").toString(), QStringLiteral("Rebirth request sent to Press"));
}

TEST_F(TopicViewerTab, SavingTheBufferTellsTheSavedRecordingInASnackBar) {
    QTemporaryDir folder;
    auto& registry = ServiceRegistry::instance();
    // The library is registered first because the recorder service is built with the reference
    // that this call returns. Both are in place before the project opens and the buffer is saved.
    auto& library = registry.registerSingleton(
        std::make_unique<RecordingLibrary>(std::make_unique<FolderRecordingStore>(folder.path())));
    registry.registerSingleton(std::make_unique<RecorderService>(
        library, []() -> QCoro::Task<QString> { co_return QStringLiteral("1.4.0"); }));
    connectWithTraffic();
    // Includes the probes, since the whole buffer is saved and the snack bar must tell the same
    // number.
    const qsizetype count = viewer().messageBuffer().length();
    // Called by name through Qt's meta-object system, as QML would do it, so the method also has
    // to stay invokable.
    QMetaObject::invokeMethod(viewModel(), "saveBufferAs", Q_ARG(QString, QStringLiteral("Night shift")));
    auto* snack = item("rebirthSnackText");
    ASSERT_TRUE(snack);
    // The snack bar is the one that also tells of rebirth requests. Its text could be set without
    // being shown, so visibility is awaited before the text is compared.
    ASSERT_TRUE(waitUntil([&] { return item("rebirthSnack")->isVisible(); }));
    EXPECT_EQ(snack->property("text").toString(),
              QStringLiteral("Saved \"Night shift\" with %1 messages").arg(count));
    // One save leaves exactly one recording file in the store's folder.
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.mqttrec")}).size(), 1);
}
