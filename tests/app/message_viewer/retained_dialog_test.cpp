// The retained-messages dialog in the window: opened from the topic tree's
// menu with the branch's filter, listing what mosquitto holds and clearing
// it after the user confirms.

#include "main_window_fixture.h"

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/message_viewer/widgets/retained_messages_viewmodel.h"

#include <QAbstractItemModel>
#include <QProcess>

namespace retained_dialog_test {

using test_support::runTask;
using test_support::waitUntil;

// The helpers run the mosquitto command line tools as separate clients, so what the broker holds
// is prepared and checked without the application's own code. The dialog helpers build on each
// other: vm() goes through retainedBody(), which goes through retainedDialog(). They look
// everything up afresh on each call, so no helper keeps a pointer to a dialog that has closed.
class RetainedDialog : public MainWindow {
protected:
    // The host and port go in front of args, so callers pass just what is special to their tool.
    // The call blocks until the tool ends, for at most ten seconds. ASSERT_TRUE leaves this
    // function and not the test, so after a timeout *output is unchanged and the caller goes on.
    void mosquitto(const QString& program, const QStringList& args, QString* output = nullptr) {
        QProcess process;
        process.start(program, QStringList{QStringLiteral("-h"), test_support::MosquittoBroker::host(), QStringLiteral("-p"),
                                           QString::number(_broker->tcpPort())} + args);
        ASSERT_TRUE(process.waitForFinished(10'000));
        if (output) *output = QString::fromUtf8(process.readAllStandardOutput());
    }
    void publishRetained(const QString& topic, const QString& payload) {
        mosquitto(QStringLiteral("mosquitto_pub"), {QStringLiteral("-r"), QStringLiteral("-t"), topic, QStringLiteral("-m"), payload});
    }
    // -W 2 ends mosquitto_sub after two seconds, well within the ten that mosquitto() allows, so a
    // call takes about that long. -v prints the topic before the payload, as in "plant/a 1". An
    // empty string therefore means that nothing arrived under the filter.
    QString retainedUnder(const QString& filter) {
        QString out;
        mosquitto(QStringLiteral("mosquitto_sub"), {QStringLiteral("-t"), filter, QStringLiteral("-W"), QStringLiteral("2"), QStringLiteral("-v")}, &out);
        return out;
    }

    // The retained-messages dialog (the first one open, under any question
    // in front of it), its body and an item of its body by name.
    QObject* retainedDialog() const { return openDialogs().isEmpty() ? nullptr : openDialogs().first(); }
    // Needs an open dialog, since the result of retainedDialog() is used without a null check. The
    // tests therefore wait for retainedDialog() != nullptr before they ask for the body. The body
    // itself is null as long as contentObject holds no item.
    QQuickItem* retainedBody() const { return qvariant_cast<QQuickItem*>(retainedDialog()->property("contentObject")); }
    QQuickItem* retainedPart(const char* name) const { return retainedBody()->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    RetainedMessagesViewmodel* vm() const { return qvariant_cast<RetainedMessagesViewmodel*>(retainedBody()->property("viewmodel")); }
};

TEST_F(RetainedDialog, TheTreeMenuScansTheBranchAndAConfirmedClearEmptiesIt) {
    publishRetained(QStringLiteral("plant/a"), QStringLiteral("1"));
    publishRetained(QStringLiteral("plant/b"), QStringLiteral("{\"temperature\": 21.5,\n  \"unit\": \"C\"}"));
    auto project = brokerProject(QStringLiteral("Plant"));
    project->topicSubscriptions.emplace_back(QStringLiteral("plant/#"), MqttQos::atMostOnce);
    open(project);
    runTask(adapter->connect(project->mqttSettings));
    ASSERT_TRUE(adapter->isConnected());
    // Both messages were published before the connect, so they reach the buffer as retained
    // messages through the subscription to plant/#. Waiting for them here means the topics are
    // known before the tree is asked for its "plant" branch.
    ASSERT_TRUE(waitUntil([&] { return ServiceRegistry::instance().get<MessageViewer>().messageBuffer().length() >= 2; }));
    controller->viewModel()->setTopicViewMode(MessageViewerViewmodel::TopicViewMode::Tree);
    settle(700);

    // The branch's menu offers the scan of "plant/#".
    QObject* tree = item<QObject>("topicViewerTab")->property("currentView").value<QObject*>();
    ASSERT_NE(tree, nullptr);
    QObject* model = tree->property("model").value<QObject*>();
    QVariantList entries;
    QMetaObject::invokeMethod(model, "menuFor", Q_RETURN_ARG(QVariantList, entries), Q_ARG(QString, QStringLiteral("plant")));
    QVariantMap retained;
    // The entry is found by its action and not by its place or label, so reordering or translating
    // the menu does not break the test. If there is no such entry, the map stays empty and the
    // next assertion stops the test.
    for (const QVariant& e : entries)
        if (e.toMap().value(QStringLiteral("action")) == QStringLiteral("retained")) retained = e.toMap();
    ASSERT_FALSE(retained.isEmpty());
    EXPECT_TRUE(retained.value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(retained.value(QStringLiteral("argument")).toString(), QStringLiteral("plant/#"));
    // The entry goes back to the model unchanged, so the filter in its "argument" is the one that
    // the dialog later shows in filterField.
    QMetaObject::invokeMethod(model, "trigger", Q_ARG(QVariantMap, retained));
    ASSERT_TRUE(waitUntil([&] { return retainedDialog() != nullptr && retainedBody() != nullptr; }));

    // It scans at once and lists both topics, all selected.
    ASSERT_TRUE(waitUntil([&] { return vm()->state() == RetainedScanState::done; }, 15'000));
    settle(200);
    EXPECT_EQ(retainedPart("filterField")->property("text").toString(), QStringLiteral("plant/#"));
    EXPECT_EQ(retainedPart("messageList")->property("count").toInt(), 2);
    EXPECT_EQ(retainedPart("retainedStatus")->property("text").toString(), QStringLiteral("2 retained messages under plant/#"));
    EXPECT_EQ(retainedPart("clearButton")->property("text").toString(), QStringLiteral("Clear 2"));
    shoot(QStringLiteral("retained-messages-dialog"));
    // A scroll bar of the dialog, when there is one, lies beside the body's
    // controls, not over them.
    auto* bar = retainedDialog()->findChild<QQuickItem*>(QStringLiteral("dialogScrollBar"));
    ASSERT_NE(bar, nullptr);
    if (bar->isVisible() && bar->opacity() > 0) {
        for (const char* name : {"scanButton", "clearButton", "messageList"}) {
            QQuickItem* part = retainedPart(name);
            ASSERT_NE(part, nullptr) << name;
            // Both rectangles are mapped to scene coordinates because the bar and the controls can
            // have different parents. Rectangles that merely share an edge do not count as
            // intersecting, so a bar directly beside a button passes.
            const QRectF shown = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
            const QRectF lane = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
            EXPECT_FALSE(shown.intersects(lane)) << name;
        }
    }

    // Unticking a row leaves one to clear; a "No" keeps everything.
    vm()->toggle(QStringLiteral("plant/a"));
    settle();
    EXPECT_EQ(retainedPart("clearButton")->property("text").toString(), QStringLiteral("Clear 1"));
    vm()->selectAll(true);
    settle();
    click(retainedPart("clearButton"));
    // Two open dialogs mean that the question now lies over the retained-messages dialog. The
    // question is last() in the list, while retainedDialog() still finds the dialog itself as
    // first().
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 2; }));
    settle(300);
    dialogController(openDialogs().last())->pressNo();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 1; }));
    settle(200);
    EXPECT_EQ(retainedPart("messageList")->property("count").toInt(), 2);

    click(retainedPart("clearButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 2; }));
    settle(300);
    // This time the question is confirmed. The list empties before the broker is known to have
    // processed anything, so the broker is asked separately below.
    dialogController(openDialogs().last())->activate();
    ASSERT_TRUE(waitUntil([&] { return retainedPart("messageList")->property("count").toInt() == 0; }));
    EXPECT_EQ(vm()->clearedCount(), 2);
    // The empty messages go out from the event loop.
    EXPECT_TRUE(waitUntil([&] { return retainedUnder(QStringLiteral("plant/#")).isEmpty(); }, 20'000));

    // Closing the dialog closes its side connection.
    QPointer<RetainedMessagesViewmodel> closing = vm();
    click(retainedPart("closeButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !closing || closing->disposed(); }));
    if (closing) EXPECT_FALSE(closing->scanner().isOpen());
}

TEST_F(RetainedDialog, ThePageOpensItWithEverythingAndLeavesSystemTopicsOut) {
    publishRetained(QStringLiteral("line/state"), QStringLiteral("running"));
    open(brokerProject(QStringLiteral("Line")));
    settle();
    // A QML function takes its untyped parameters as QVariant, so the string has to be wrapped for
    // invokeMethod to find a match.
    ASSERT_TRUE(QMetaObject::invokeMethod(page, "showRetainedMessages", Q_ARG(QVariant, QVariant(QStringLiteral("#")))));
    ASSERT_TRUE(waitUntil([&] { return retainedDialog() != nullptr && retainedBody() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return vm()->state() == RetainedScanState::done; }, 15'000));
    QStringList topics;
    for (const auto& m : vm()->messages()) topics << m->topic;
    // "#" also lists whatever else the broker retains, so the test looks for its own topic instead
    // of comparing the whole list.
    EXPECT_TRUE(topics.contains(QStringLiteral("line/state")));
    for (const QString& t : topics) EXPECT_FALSE(t.startsWith(QLatin1Char('$'))) << t.toStdString();
    click(retainedPart("closeButton"));
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
}

}  // namespace retained_dialog_test
