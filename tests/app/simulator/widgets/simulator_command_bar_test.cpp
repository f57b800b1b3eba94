// The simulator tab's command bar and dialog router: the enabling and
// tooltip table without a project, disconnected and connected; the rate
// caption at 100.0 and 100.1 messages per second; and on the page against a
// broker: add topic making its generated device before the dialog, the
// device-kind menu, clear retained with a fleet only, the delete
// confirmations, the rate-limit dialog, with screenshots of the bar's states.

#include "app/simulator/engine/simulator_runner.h"
#include "app/simulator/widgets/simulator_command_state.h"
#include "app/simulator/widgets/simulator_dialogs_state.h"
#include "app/simulator/widgets/simulator_page_state.h"
#include "app/simulator/widgets/simulator_viewmodel.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_controller.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include "english_table.h"
#include "mosquitto_broker.h"
#include "qml_window.h"
#include "run_task.h"
#include "shared_broker.h"
#include "simulator_world.h"
#include "text_contrast.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace simulator_command_bar_test {

using Bar = SimulatorCommandState::Bar;
using Inputs = SimulatorCommandState::Inputs;
using test_support::MosquittoBroker;
using test_support::QmlWindow;
using test_support::SimulatorWorld;
using test_support::waitUntil;

// Expected texts come from the translator that the page uses too. The screen tests load the
// English table in SetUp, before any page exists.
QString tr(const char* key, const QStringList& args = {}) { return VlmTranslator::instance().tr(QString::fromLatin1(key), args); }

// Makes a topic with a counter as its payload. Both values of the interval are the same, which
// fixes the rate at 1000 / ms messages per second for each instance: 500 gives 2 and 1000 gives 1.
// The rates expected further down are added up from these.
SimulatedTopic topicOf(const QString& text, qint64 ms, bool retain = false) {
    SimulatedTopic t;
    t.topic = text;
    t.interval = {ms, ms};
    t.retain = retain;
    t.generator = std::make_shared<CounterGenerator>();
    return t;
}

// ---- the table ----

TEST(SimulatorCommandBarTable, EnablingAndTooltipsByProjectAndConnection) {
    struct Case {
        const char* name;
        Inputs in;
        bool start, stop, add, clear, greyed;
        const char* startTip;
    };
    Inputs none;
    Inputs noneRunning = none;
    noneRunning.anyRunning = true;  // what still runs after the project closed
    // The values are given by position, so a new field in the middle of Inputs would shift them.
    // In order they vary with the open project, the connection, whether something is left to
    // start, whether anything runs, and whether there is something retained to clear; then come
    // the rate, the running topics and all topics.
    Inputs offline{true, false, true, false, true, 0, 0, 2};
    Inputs online{true, true, true, false, true, 0, 0, 2};
    Inputs onlineAllRunning{true, true, false, true, true, 20, 2, 2};
    Inputs onlineNothingRetained{true, true, true, false, false, 0, 0, 2};
    const Case cases[] = {
        {"no project", none, false, false, false, false, true, "simulator.startall.tooltip"},
        {"no project, still running", noneRunning, false, true, false, false, true, "simulator.startall.tooltip"},
        {"disconnected", offline, false, false, true, false, false, "simulator.connectfirst.tooltip"},
        {"connected", online, true, false, true, true, false, "simulator.startall.tooltip"},
        {"connected, all running", onlineAllRunning, false, true, true, true, false, "simulator.startall.tooltip"},
        {"connected, nothing retained", onlineNothingRetained, true, false, true, false, false, "simulator.startall.tooltip"},
    };
    // describe works from the inputs alone, so the table needs no page and no broker. Two rows are
    // easy to get wrong: stop all stays on without a project as long as something runs, and the
    // tooltip that asks for a connection appears only when a project is open, since without one a
    // connection wouldn't help.
    for (const Case& c : cases) {
        const Bar bar = SimulatorCommandState::describe(c.in);
        EXPECT_EQ(bar.startAllEnabled, c.start) << c.name;
        EXPECT_EQ(bar.stopAllEnabled, c.stop) << c.name;
        EXPECT_EQ(bar.addEnabled, c.add) << c.name;
        EXPECT_EQ(bar.clearRetainedEnabled, c.clear) << c.name;
        EXPECT_EQ(bar.rateGreyed, c.greyed) << c.name;
        EXPECT_EQ(bar.startAllTooltip, c.startTip) << c.name;
    }
}

TEST(SimulatorCommandBarTable, TheWarningStartsAbove100MessagesPerSecond) {
    Inputs in{true, true, false, true, false, 100.0, 3, 5};
    // The limit itself is still allowed: 100.0 keeps the normal caption with its counts of 3 and
    // 5, and 100.1 turns the warning on. The warning replaces the caption and takes no arguments,
    // so the counts are not shown then.
    Bar bar = SimulatorCommandState::describe(in);
    EXPECT_FALSE(bar.rateHigh);
    EXPECT_EQ(bar.captionKey, "simulator.running.label");
    EXPECT_EQ(bar.captionArgs, (QStringList{"3", "5"}));
    in.runningRate = 100.1;
    bar = SimulatorCommandState::describe(in);
    EXPECT_TRUE(bar.rateHigh);
    EXPECT_EQ(bar.captionKey, "simulator.ratewarning.label");
    EXPECT_TRUE(bar.captionArgs.isEmpty());
}

// ---- on the page, against a broker ----

// The page in a window of 1280 × 800 with its state, the window's dialogs
// and the router's makers over the world's services.
struct PageWindow {
    // makesState: false keeps the page from making a state of its own, so the one built here over
    // the test's world is used. The order matters: the dialog service needs the window's engine,
    // the makers need the view model of the state, and the router is reached through the page. The
    // last settle lets the bindings take up the new properties before a test reads them.
    explicit PageWindow(SimulatorWorld& w)
        : window("SimulatorPage { objectName: \"page\"; anchors.fill: parent; makesState: false }", 1280, 800) {
        state = new SimulatorPageState(SimulatorServices{*w.simulator, w.adapter, w.projects, w.viewer.get()});
        dialogs = std::make_unique<VlmDialogService>(&window.engine);
        dialogs->setHost(window.window->contentItem());
        page()->setProperty("pageState", QVariant::fromValue(state));
        page()->setProperty("dialogs", QVariant::fromValue<QObject*>(dialogs.get()));
        makers = new SimulatorDialogsState(state->viewmodel(), w.projects, nullptr, window.root.get());
        router()->setProperty("state", QVariant::fromValue<QObject*>(makers));
        window.settle();
    }
    // Dialogs still open, for instance after an ASSERT ended a test early, are dismissed first and
    // get 50 ms to close while the state they work on exists. Only then is the state disposed and
    // deleted. The dialog service and the window go after this body, as members.
    ~PageWindow() {
        for (QObject* d : dialogs->openDialogs()) qvariant_cast<VlmDialogController*>(d->property("controller"))->dismiss();
        window.settle(50);
        state->dispose();
        delete state;
    }
    QQuickItem* page() const { return window.find(QStringLiteral("page")); }
    QObject* router() const { return qvariant_cast<QObject*>(page()->property("simulatorDialogs")); }
    // Walks the visual tree from the window's content item, so it also finds entries of an open
    // menu, which are not children of the page. The result is null when nothing has that name; tip
    // and on use it unchecked and need an item that exists.
    QQuickItem* item(const char* name) const { return QmlWindow::findVisual(window.window->contentItem(), QString::fromLatin1(name)); }
    SimulatorViewmodel& vm() const { return *state->viewmodel(); }
    SimulatorCommandState* commands() const {
        return qvariant_cast<SimulatorCommandState*>(window.find(QStringLiteral("simulatorCommandBar"))->property("commands"));
    }
    QString tip(const char* name) const { return item(name)->property("tip").toString(); }
    bool on(const char* name) const { return item(name)->isEnabled(); }
    // ASSERT_TRUE leaves only this helper, not the test that called it. A missing item is reported
    // as a failure and the test goes on with its next line.
    void click(const char* name) {
        QQuickItem* i = item(name);
        ASSERT_TRUE(i) << name;
        window.click(i);
        window.settle(50);
    }
    // The dialog in front, once it has opened.
    QObject* front() const {
        // The result of the wait is not used: after three seconds the last dialog is returned even
        // if it has not finished opening, and null if there is none. That is why the tests assert
        // the pointer before they use it.
        waitUntil([&] { return !dialogs->openDialogs().isEmpty() && dialogs->openDialogs().last()->property("opened").toBool(); }, 3000);
        return dialogs->openDialogs().isEmpty() ? nullptr : dialogs->openDialogs().last();
    }
    // Waits up to three seconds and doesn't look just once, because a dialog stays in the list
    // until it has closed.
    bool noDialog() const { return waitUntil([&] { return dialogs->openDialogs().isEmpty(); }, 3000); }
    // The button is found through a property of the given object, not by its object name. Message
    // dialogs expose their buttons themselves, so the dialog is passed; for the editing dialogs it
    // is body(dialog) that has saveButton and cancelButton.
    void press(QObject* dialog, const char* button) {
        auto* b = qvariant_cast<QQuickItem*>(dialog->property(button));
        ASSERT_TRUE(b) << button;
        window.click(b);
        window.settle(50);
    }
    QQuickItem* body(QObject* dialog) const { return qvariant_cast<QQuickItem*>(dialog->property("contentObject")); }
    void save(const char* name) {
        // The pointer goes to the bottom right corner, 10 pixels from each edge, so that no button
        // of the bar is pictured as hovered. The pause lets hover effects and transitions end
        // before the grab. The picture is only stored, not compared with another.
        QTest::mouseMove(window.window, QPoint(1270, 790));
        window.settle(400);
        QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
        EXPECT_TRUE(window.window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/") + QString::fromLatin1(name)));
    }

    // Declared before dialogs, so it is destroyed after it: the service is built on this window's
    // engine and must not outlive it.
    QmlWindow window;
    SimulatorPageState* state = nullptr;
    std::unique_ptr<VlmDialogService> dialogs;
    SimulatorDialogsState* makers = nullptr;
};

// Every shown, enabled text of the bar reads at 4.5:1 on the page's white.
void expectReadable(QQuickItem* item) {
    // Texts are recognised by their properties and not by their type: font, color and a text that
    // isn't empty. Items with a codePoint are icons and are not measured. A hidden item is skipped
    // together with everything below it, while the children of a disabled text or an icon are
    // still visited.
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        const QMetaObject* meta = child->metaObject();
        if (meta->indexOfProperty("font") >= 0 && meta->indexOfProperty("color") >= 0 &&
            !child->property("text").toString().isEmpty() && child->isEnabled() && meta->indexOfProperty("codePoint") < 0) {
            EXPECT_GE(test_support::textContrast(child, "color", QColor(Qt::white)), 4.5) << child->property("text").toString().toStdString();
        }
        expectReadable(child);
    }
}

class SimulatorCommandBarScreen : public test_support::SharedBroker<SimulatorCommandBarScreen> {
protected:
    // This override replaces the base's SetUp, so that has to be called here for the shared broker
    // to be ready.
    void SetUp() override {
        SharedBroker::SetUp();
        test_support::loadEnglish();
    }
    // The tests share one broker, and a broker drops the older of two connections with the same
    // client id. Each test that connects therefore passes an id of its own.
    MqttSettings settings(const QString& clientId) const {
        return MqttSettings(MosquittoBroker::host(), clientId, _broker->tcpPort());
    }
    // The topics that the broker holds retained messages for (mosquitto_sub's view).
    QStringList retainedTopics() const {
        // Asks through a separate client, so the answer is what the broker holds and not what the
        // simulator believes. The client ends by itself after the two seconds given with -W, so
        // each call takes about that long; the six seconds below are only an upper bound. If the
        // program can't be started the list is empty.
        QProcess sub;
        sub.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), MosquittoBroker::host(), QStringLiteral("-p"),
                                                    QString::number(_broker->tcpPort()), QStringLiteral("-t"), QStringLiteral("#"),
                                                    QStringLiteral("--retained-only"), QStringLiteral("-v"), QStringLiteral("-W"),
                                                    QStringLiteral("2")});
        waitUntil([&] { return sub.state() == QProcess::NotRunning; }, 6000);
        QStringList topics;
        // With -v a line is the topic, a space and the payload, so the part before the first space
        // is the topic. This holds for topics without spaces, as used here.
        for (const QString& line : QString::fromUtf8(sub.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            topics << line.section(u' ', 0, 0);
        return topics;
    }
};

TEST_F(SimulatorCommandBarScreen, TheBarFollowsTheProjectAndTheConnection) {
    SimulatorWorld w(std::nullopt, false);
    PageWindow p(w);
    struct Seen {
        bool start, stop, addDevice, addTopic, clear;
        QString startTip;
    };
    // Takes a snapshot of the whole bar after a short settle. It doesn't follow later changes, so
    // it is taken anew after every step.
    auto seen = [&] {
        p.window.settle(50);
        return Seen{p.on("startAllButton"), p.on("stopAllButton"), p.on("addDeviceButton"), p.on("addTopicButton"),
                    p.on("clearRetainedButton"), p.tip("startAllButton")};
    };
    Seen s = seen();
    EXPECT_FALSE(s.start || s.stop || s.addDevice || s.addTopic || s.clear);
    EXPECT_EQ(s.startTip, tr("simulator.startall.tooltip"));
    EXPECT_TRUE(p.commands()->rateGreyed());
    // Zero is shown as "0" without a decimal, unlike the "3.0" of the running state below.
    EXPECT_EQ(p.item("rateText")->property("text").toString(), tr("simulator.rate.label", {"0"}));
    p.save("simulator_bar_no_project.png");

    // A project without a connection: adding works, starting waits for the broker.
    w.open(settings(QStringLiteral("simbar-states")));
    SimulatedDevice line;
    line.name = QStringLiteral("Line");
    // The first topic is retained, which gives clear retained something to do once the connection
    // is there. Until then the button stays off.
    line.topics = {topicOf(QStringLiteral("simbar/line/status"), 500, true), topicOf(QStringLiteral("simbar/line/speed"), 1000)};
    line = p.vm().addDevice(line);
    s = seen();
    EXPECT_FALSE(s.start || s.stop || s.clear);
    EXPECT_TRUE(s.addDevice && s.addTopic);
    EXPECT_EQ(s.startTip, tr("simulator.connectfirst.tooltip"));
    EXPECT_EQ(p.item("rateCaption")->property("text").toString(), tr("simulator.running.label", {"0", "2"}));
    p.save("simulator_bar_disconnected.png");

    // Connected: start all, then everything runs and stop all is offered.
    test_support::runTask(w.adapter.connect(settings(QStringLiteral("simbar-states"))));
    s = seen();
    EXPECT_TRUE(s.start && s.addDevice && s.addTopic && s.clear);
    EXPECT_FALSE(s.stop);
    EXPECT_EQ(s.startTip, tr("simulator.startall.tooltip"));
    p.click("startAllButton");
    ASSERT_TRUE(waitUntil([&] { return p.vm().runningCount() == 2; }));
    s = seen();
    EXPECT_FALSE(s.start);
    EXPECT_TRUE(s.stop);
    EXPECT_EQ(p.item("rateCaption")->property("text").toString(), tr("simulator.running.label", {"2", "2"}));
    // 1000 / 500 + 1000 / 1000 = 2 + 1, so 3.0 messages per second.
    EXPECT_EQ(p.item("rateText")->property("text").toString(), tr("simulator.rate.label", {"3.0"}));
    expectReadable(p.window.find(QStringLiteral("simulatorCommandBar")));
    p.save("simulator_bar_running.png");
    p.click("stopAllButton");
    EXPECT_FALSE(p.vm().isAnyRunning());
}

TEST_F(SimulatorCommandBarScreen, AHighRateWarnsAndARefusedStartShowsTheLimit) {
    SimulatorWorld w(settings(QStringLiteral("simbar-rate")));
    PageWindow p(w);
    SimulatedDevice fast;
    fast.name = QStringLiteral("Fast sensors");
    fast.instanceCount = 60;
    fast.topics = {topicOf(QStringLiteral("simbar/fast/{n}"), 500)};  // 120 msg/s
    fast = p.vm().addDevice(fast);
    p.vm().startDevice(fast);
    p.window.settle(100);
    EXPECT_TRUE(p.commands()->rateHigh());
    EXPECT_EQ(p.item("rateIcon")->property("codePoint").toInt(), 0xE002);
    EXPECT_EQ(p.item("rateCaption")->property("text").toString(), tr("simulator.ratewarning.label"));
    expectReadable(p.window.find(QStringLiteral("simulatorCommandBar")));
    p.save("simulator_bar_high_rate.png");

    // Another 1000 messages per second would pass the limit: start all is refused with the rate.
    SimulatedDevice flood;
    flood.name = QStringLiteral("Flood");
    flood.instanceCount = 500;
    flood.topics = {topicOf(QStringLiteral("simbar/flood/{n}"), 500)};
    p.vm().addDevice(flood);
    p.click("startAllButton");
    QObject* error = p.front();
    ASSERT_TRUE(error);
    // The refused rate is the sum of what already runs and what would be added: 60 × 2 = 120 and
    // 500 × 2 = 1000 make 1120, over the limit of 1000. The second device alone would only reach
    // the limit.
    EXPECT_EQ(error->property("message").toString(), tr("simulator.ratelimit.error", {"1120", "1000"}));
    EXPECT_EQ(error->property("shownTitle").toString(), tr("simulator.cannotstart.title"));
    p.save("simulator_rate_limit_dialog.png");
    p.press(error, "primaryButton");
    EXPECT_TRUE(p.noDialog());
    // The refusal changes nothing: the first device keeps running and the second doesn't start in
    // part. The count is of topics, so 60 instances of one topic are 1.
    EXPECT_EQ(p.vm().runningCount(), 1);
    p.vm().stopAll();
}

TEST_F(SimulatorCommandBarScreen, AddTopicWithAFleetSelectedMakesAGeneratedDeviceThatStaysWhenCancelled) {
    SimulatorWorld w;
    PageWindow p(w);
    SimulatedDevice fleet = p.vm().addDevice(p.vm().newVda5050Device());
    // Adding a device also selects it. With a fleet selected there is no device that could take a
    // topic, which is what makes the button create one.
    ASSERT_EQ(p.vm().selectedDeviceIdText(), fleet.id);
    p.click("addTopicButton");
    // The device is there before the dialog shows, and the dialog is for it.
    ASSERT_EQ(p.vm().devices().size(), 2u);
    // A copy taken while the dialog is open, so that the id can be compared after the cancel.
    const SimulatedDevice made = p.vm().devices()[1];
    EXPECT_EQ(made.kind, DeviceKind::generated);
    EXPECT_TRUE(made.topics.empty());
    QObject* dialog = p.front();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), tr("simulator.topicdialog.add.title"));
    p.press(p.body(dialog), "cancelButton");
    EXPECT_TRUE(p.noDialog());
    ASSERT_EQ(p.vm().devices().size(), 2u);
    EXPECT_EQ(p.vm().devices()[1].id, made.id);
    EXPECT_TRUE(p.vm().devices()[1].topics.empty());

    // Again, saved this time: the same device takes the topic, unfolded.
    p.vm().toggleExpanded(made);
    // The toggle above folded the device, so finding it expanded at the end shows that saving
    // unfolds it. It is selected so that the button uses this device and doesn't make a third.
    p.vm().selectDevice(made);
    p.click("addTopicButton");
    dialog = p.front();
    ASSERT_TRUE(dialog);
    auto* topicField = p.body(dialog)->findChild<QQuickItem*>(QStringLiteral("topicField"));
    ASSERT_TRUE(topicField);
    auto* input = qvariant_cast<QQuickItem*>(topicField->property("field"));
    ASSERT_TRUE(input);
    // Key events go to the item with the focus, so the field needs it first. Ctrl+A and Delete
    // then remove whatever the dialog filled in, and the topic typed next is the whole content.
    input->forceActiveFocus();
    QTest::keyClick(p.window.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(p.window.window, Qt::Key_Delete);
    // The field takes the character from the event's text. For letters the key code is the
    // upper-case character, as Qt numbers its keys; the slash is sent with an unknown key and only
    // its text.
    for (const QChar ch : QStringLiteral("plant/new/topic"))
        QTest::sendKeyEvent(QTest::Click, p.window.window, ch.isLetter() ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown,
                            QString(ch), Qt::NoModifier);
    p.window.settle(50);
    p.press(p.body(dialog), "saveButton");
    EXPECT_TRUE(p.noDialog());
    ASSERT_EQ(p.vm().devices().size(), 2u);
    ASSERT_EQ(p.vm().devices()[1].topics.size(), 1u);
    EXPECT_EQ(p.vm().devices()[1].topics[0].topic, "plant/new/topic");
    EXPECT_TRUE(p.vm().isExpanded(p.vm().devices()[1]));
}

TEST_F(SimulatorCommandBarScreen, TheDeviceKindMenuOpensTheDialogOfTheKindAndSelectsTheNewDevice) {
    SimulatorWorld w;
    PageWindow p(w);
    p.click("addDeviceButton");
    // Looked up as a QObject, because a menu in Qt Quick is a popup and not an item.
    auto* menu = p.window.find<QObject>(QStringLiteral("deviceKindMenu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }, 3000));
    for (const char* kind : {"addDevice_generated", "addDevice_recorded", "addDevice_vda5050", "addDevice_sparkplug"})
        EXPECT_TRUE(p.item(kind)) << kind;
    EXPECT_FALSE(p.item("addDevice_recorded")->isEnabled());  // no recordings library in this world
    p.save("simulator_device_kind_menu.png");
    // Dismissed: nothing.
    QTest::keyClick(p.window.window, Qt::Key_Escape);
    // Waits for visible and not for opened, since a popup stays visible until its closing
    // transition has ended. The next click then meets a menu that is fully closed.
    ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }, 3000));
    EXPECT_TRUE(p.noDialog());
    EXPECT_TRUE(p.vm().devices().empty());

    p.click("addDeviceButton");
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }, 3000));
    p.click("addDevice_sparkplug");
    QObject* dialog = p.front();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), tr("sparkplugdevice.add.title"));
    // Saved without touching a field, so the dialog's initial values must already make a valid
    // device.
    p.press(p.body(dialog), "saveButton");
    EXPECT_TRUE(p.noDialog());
    ASSERT_EQ(p.vm().devices().size(), 1u);
    EXPECT_EQ(p.vm().devices()[0].kind, DeviceKind::sparkplug);
    EXPECT_EQ(p.vm().selectedDeviceIdText(), p.vm().devices()[0].id);
}

TEST_F(SimulatorCommandBarScreen, ClearRetainedWithOnlyAFleetReportsItsRobots) {
    SimulatorWorld w(settings(QStringLiteral("simbar-clear")));
    PageWindow p(w);
    // The signal is named by string because it is looked up on the page at run time, not through a
    // C++ class. The spy has to exist before the click that causes the message.
    QSignalSpy info(p.page(), SIGNAL(infoShown(QString)));
    SimulatedDevice fleet = p.vm().newVda5050Device();
    fleet.instanceCount = 3;
    // An interface name of its own sets this fleet's topics apart. The broker is shared, and other
    // tests may leave retained messages on it, so both checks below look only at topics that begin
    // with this name.
    fleet.vda5050->interfaceName = QStringLiteral("simbarclear");
    fleet = p.vm().addDevice(fleet);
    p.window.settle(50);
    ASSERT_TRUE(p.on("clearRetainedButton"));
    // A run leaves the robots' retained connection messages.
    p.vm().startDevice(fleet);
    ASSERT_TRUE(waitUntil([&] { return p.vm().isRecordedRunning(fleet); }));
    // Gives the messages time to reach the broker, which is asked below through another client.
    p.window.settle(300);
    p.vm().stopDevice(fleet);
    p.window.settle(300);
    QStringList left;
    for (const QString& t : retainedTopics())
        if (t.startsWith(u"simbarclear/")) left << t;
    // One message is left for each of the three robots, and the report after clearing must give
    // the same number.
    EXPECT_EQ(left.size(), 3) << left.join(u' ').toStdString();
    p.click("clearRetainedButton");
    ASSERT_EQ(info.count(), 1);
    EXPECT_EQ(info[0][0].toString(), tr("simulator.clearretained.done", {"3"}));
    p.window.settle(300);
    for (const QString& t : retainedTopics()) EXPECT_FALSE(t.startsWith(u"simbarclear/")) << t.toStdString();
}

TEST_F(SimulatorCommandBarScreen, CancellingADeleteKeepsTheDeviceRunningAndConfirmingDeletes) {
    SimulatorWorld w(settings(QStringLiteral("simbar-delete")));
    PageWindow p(w);
    SimulatedDevice line;
    line.name = QStringLiteral("Line 7");
    // Only the first topic is started below. The second stays idle, so deleting it must leave the
    // running count at 1.
    line.topics = {topicOf(QStringLiteral("simbar/line7/a"), 500), topicOf(QStringLiteral("simbar/line7/b"), 500)};
    line = p.vm().addDevice(line);
    p.vm().startTopic(line, line.topics[0]);
    ASSERT_EQ(p.vm().runningCount(), 1);

    // The router's functions are called by name with QVariant arguments, as functions written in
    // QML take them. A call that finds no function opens no dialog, and the check of front() then
    // fails.
    QMetaObject::invokeMethod(p.router(), "deleteDevice", Q_ARG(QVariant, line.id));
    QObject* confirm = p.front();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->property("message").toString(), tr("simulator.deletedevice.confirm", {"Line 7"}));
    p.press(confirm, "cancelButtonItem");
    EXPECT_TRUE(p.noDialog());
    ASSERT_EQ(p.vm().devices().size(), 1u);
    EXPECT_EQ(p.vm().runningCount(), 1);

    // A topic: cancelled, then confirmed.
    QMetaObject::invokeMethod(p.router(), "deleteTopic", Q_ARG(QVariant, line.id), Q_ARG(QVariant, line.topics[1].id));
    confirm = p.front();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->property("message").toString(), tr("simulator.deletetopic.confirm", {"simbar/line7/b"}));
    p.press(confirm, "cancelButtonItem");
    EXPECT_TRUE(p.noDialog());
    EXPECT_EQ(p.vm().devices()[0].topics.size(), 2u);
    // The same request again after the cancel: it needs a new dialog, and the old pointer must not
    // be used any more.
    QMetaObject::invokeMethod(p.router(), "deleteTopic", Q_ARG(QVariant, line.id), Q_ARG(QVariant, line.topics[1].id));
    confirm = p.front();
    ASSERT_TRUE(confirm);
    p.press(confirm, "primaryButton");
    EXPECT_TRUE(p.noDialog());
    ASSERT_EQ(p.vm().devices()[0].topics.size(), 1u);
    EXPECT_EQ(p.vm().runningCount(), 1);

    // The first topic is still running here, so confirming has to stop it as well as remove the
    // device.
    QMetaObject::invokeMethod(p.router(), "deleteDevice", Q_ARG(QVariant, line.id));
    confirm = p.front();
    ASSERT_TRUE(confirm);
    p.press(confirm, "primaryButton");
    EXPECT_TRUE(p.noDialog());
    EXPECT_TRUE(p.vm().devices().empty());
    EXPECT_FALSE(p.vm().isAnyRunning());
}

}  // namespace simulator_command_bar_test
