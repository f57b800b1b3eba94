// The simulator tab end to end, in the main window against mosquitto, as a
// new user goes about it: a project connected, a generated device with a
// retained topic, a Sparkplug B device and a fleet added through the
// command bar's menus and dialogs, everything started, an edge node's
// connection dropped and a robot's emergency stop from the fault menus (both
// seen by mosquitto_sub), everything stopped, the retained messages cleared
// (mosquitto_sub finds none left), started again and the broker killed: the
// error bar says the simulation stopped. Runs offscreen in the tests and
// under Xvfb in scripts/screenshot.

#include "app/simulator/engine/simulator.h"

#include "main_window_fixture.h"
#include "run_task.h"

#include <QProcess>

namespace simulator_end_to_end_test {

using test_support::MosquittoBroker;
using test_support::waitUntil;

class SimulatorWindow : public MainWindow {
protected:
    void registerServices(ServiceRegistry& registry) override {
        auto& viewer = registry.get<MessageViewer>();
        simulator = &registry.registerSingleton(std::make_unique<Simulator>(
            [&viewer](const TopicSubscription& subscription) { viewer.addTopicSubscription(subscription); }));
        simulator->setViewer(&viewer);
    }
    void TearDown() override {
        if (simulator) simulator->stopAll();
        MainWindow::TearDown();
    }

    // The shown item of the name, below `from` (the window when none).
    QQuickItem* shown(const char* name, QQuickItem* from = nullptr) const {
        return test_support::QmlWindow::findVisual(from ? from : window->contentItem(), QString::fromLatin1(name));
    }
    bool waitShown(const char* name) const {
        return waitUntil([&] { return shown(name) != nullptr; }, 5000);
    }
    void press(const char* name) {
        ASSERT_TRUE(waitShown(name)) << name;
        click(shown(name));
        settle(100);
    }
    // The dialog in front once it has opened, and a part of its body.
    QObject* front() const {
        waitUntil([&] { return !openDialogs().isEmpty() && openDialogs().last()->property("opened").toBool(); }, 5000);
        return openDialogs().isEmpty() ? nullptr : openDialogs().last();
    }
    bool dialogsClosed() const { return waitUntil([&] { return openDialogs().isEmpty(); }, 5000); }
    QQuickItem* inFront(const char* name) const { return shown(name, body()); }
    // A part of the body by name, or one the body names (its pinned buttons).
    void pressInFront(const char* name) {
        QQuickItem* part = qvariant_cast<QQuickItem*>(body()->property(name));
        if (!part) part = inFront(name);
        ASSERT_TRUE(part) << name;
        click(part);
        settle(100);
    }
    void typeInto(const char* fieldName, const QString& text) {
        QQuickItem* field = inFront(fieldName);
        ASSERT_TRUE(field) << fieldName;
        auto* input = qvariant_cast<QQuickItem*>(field->property("field"));
        ASSERT_TRUE(input);
        input->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Delete);
        for (const QChar ch : text) {
            const Qt::Key key = ch.isLetterOrNumber() && ch.unicode() < 128 ? Qt::Key(ch.toUpper().unicode()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, window, key, QString(ch), Qt::NoModifier);
        }
        settle(50);
    }
    // Chooses a kind in the add-device menu.
    void addDeviceOfKind(const char* entry) {
        press("addDeviceButton");
        ASSERT_TRUE(waitUntil([&] { return shown(entry) && item<QObject>("deviceKindMenu")->property("opened").toBool(); }, 5000));
        press(entry);
    }
    // The first shown row of the kind ("robotRow", "nodeRow") with its fault button enabled.
    QQuickItem* faultButtonOf(const char* rowName) const {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* i) -> QQuickItem* {
            for (QQuickItem* child : i->childItems()) {
                if (!child->isVisible()) continue;
                if (child->objectName() == QLatin1String(rowName)) {
                    QQuickItem* button = shown("faultMenuButton", child);
                    if (button && button->isEnabled()) return button;
                }
                if (QQuickItem* found = walk(child)) return found;
            }
            return nullptr;
        };
        return walk(window->contentItem());
    }
    void chooseFault(const char* rowName, const char* menuName, const char* fault) {
        QQuickItem* button = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (button = faultButtonOf(rowName)) != nullptr; }, 10000)) << rowName;
        click(button);
        auto* menu = window->findChild<QObject*>(QString::fromLatin1(menuName));
        ASSERT_TRUE(menu);
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }, 5000));
        // The whole menu shows inside the window.
        auto* panel = qvariant_cast<QQuickItem*>(menu->property("contentItem"));
        ASSERT_TRUE(panel);
        const QRectF r = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        EXPECT_TRUE(r.top() >= 0 && r.left() >= 0 && r.bottom() <= window->height() && r.right() <= window->width())
            << r.top() << " " << r.bottom() << " " << r.left() << " " << r.right();
        shoot(QString::fromLatin1(menuName) + QStringLiteral("-in-window"));
        QQuickItem* line = shown(fault);
        ASSERT_TRUE(line && line->isEnabled()) << fault;
        click(line);
        ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }, 5000));
    }
    QStringList mosquittoSub(const QStringList& extra) const {
        QProcess sub;
        sub.start(QStringLiteral("mosquitto_sub"), QStringList{QStringLiteral("-h"), MosquittoBroker::host(), QStringLiteral("-p"),
                                                               QString::number(_broker->tcpPort()), QStringLiteral("-v")} +
                                                       extra);
        waitUntil([&] { return sub.state() == QProcess::NotRunning; }, 8000);
        return QString::fromUtf8(sub.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    Simulator* simulator = nullptr;
};

TEST_F(SimulatorWindow, ANewUserRunsInjectsClearsAndLosesTheBroker) {
    // A project, connected.
    open(brokerProject(QStringLiteral("Plant")));
    click(item("connectButton"));
    ASSERT_TRUE(waitUntil([&] { return adapter->isConnected(); }));
    // The simulator tab.
    auto* tabs = item("tabBar");
    ASSERT_TRUE(tabs);
    QQuickItem* simulatorTab = nullptr;
    QMetaObject::invokeMethod(tabs, "itemAt", Q_RETURN_ARG(QQuickItem*, simulatorTab), Q_ARG(int, 1));
    ASSERT_TRUE(simulatorTab);
    click(simulatorTab);
    ASSERT_TRUE(waitShown("simulatorCommandBar"));
    // A new project's simulation comes with one generated device.
    const std::size_t before = simulator->devices().size();
    auto deviceNamed = [&](const QString& name) -> const SimulatedDevice* {
        for (const SimulatedDevice& d : simulator->devices())
            if (d.name == name) return &d;
        return nullptr;
    };

    // A generated device, then a retained topic on it.
    addDeviceOfKind("addDevice_generated");
    ASSERT_TRUE(front());
    typeInto("nameField", QStringLiteral("Boiler"));
    pressInFront("saveButton");
    ASSERT_TRUE(dialogsClosed());
    ASSERT_EQ(simulator->devices().size(), before + 1);
    ASSERT_TRUE(deviceNamed(QStringLiteral("Boiler")));
    press("addTopicButton");
    ASSERT_TRUE(front());
    typeInto("topicField", QStringLiteral("plant/boiler/state"));
    pressInFront("mqttTab");
    pressInFront("retainCheck");
    pressInFront("saveButton");
    ASSERT_TRUE(dialogsClosed());
    const SimulatedDevice* boiler = deviceNamed(QStringLiteral("Boiler"));
    ASSERT_TRUE(boiler);
    ASSERT_EQ(boiler->topics.size(), 1u);
    EXPECT_EQ(boiler->topics[0].topic, "plant/boiler/state");
    EXPECT_TRUE(boiler->topics[0].retain);

    // A Sparkplug B device and a fleet, as their dialogs propose them.
    addDeviceOfKind("addDevice_sparkplug");
    ASSERT_TRUE(front());
    pressInFront("saveButton");
    ASSERT_TRUE(dialogsClosed());
    addDeviceOfKind("addDevice_vda5050");
    ASSERT_TRUE(front());
    pressInFront("saveButton");
    ASSERT_TRUE(dialogsClosed());
    ASSERT_EQ(simulator->devices().size(), before + 3);
    const SimulatedDevice edge = simulator->devices()[before + 1];
    const SimulatedDevice fleet = simulator->devices()[before + 2];
    ASSERT_EQ(edge.kind, DeviceKind::sparkplug);
    ASSERT_EQ(fleet.kind, DeviceKind::vda5050);

    // An independent subscriber watches everything from here on.
    QProcess watcher;
    watcher.start(QStringLiteral("mosquitto_sub"), {QStringLiteral("-h"), MosquittoBroker::host(), QStringLiteral("-p"),
                                                    QString::number(_broker->tcpPort()), QStringLiteral("-v"), QStringLiteral("-t"),
                                                    QStringLiteral("#")});
    ASSERT_TRUE(watcher.waitForStarted());
    settle(300);

    press("startAllButton");
    ASSERT_TRUE(waitUntil([&] { return simulator->runner().isDeviceRunning(edge.id) && simulator->runner().isDeviceRunning(fleet.id); },
                          10000));
    shoot(QStringLiteral("simulator-end-to-end-running"));

    // An edge node's connection dropped, a robot's emergency stop.
    chooseFault("nodeRow", "sparkplugFaultMenu", "fault_dropConnection");
    chooseFault("robotRow", "robotFaultMenu", "fault_emergencyStop");
    QString seen;
    auto saw = [&](const QString& topicPart, const QString& payloadPart) {
        seen += QString::fromUtf8(watcher.readAllStandardOutput());
        for (const QString& line : seen.split(u'\n'))
            if (line.section(u' ', 0, 0).contains(topicPart) && line.contains(payloadPart)) return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return saw(QStringLiteral("/NDEATH/"), QString()); }, 10000)) << "no NDEATH";
    EXPECT_TRUE(waitUntil([&] { return saw(QStringLiteral("/state"), QStringLiteral("\"MANUAL\"")); }, 10000)) << "no emergency stop";

    press("stopAllButton");
    ASSERT_TRUE(waitUntil([&] { return !simulator->runner().isAnyRunning(); }, 10000));
    settle(500);
    watcher.kill();
    watcher.waitForFinished();
    EXPECT_FALSE(mosquittoSub({QStringLiteral("-t"), QStringLiteral("#"), QStringLiteral("--retained-only"), QStringLiteral("-W"),
                               QStringLiteral("2")})
                     .isEmpty())
        << "the run left retained messages";

    // Clear retained: nothing of theirs is retained any more.
    press("clearRetainedButton");
    auto* messenger = page->property("messenger").value<QObject*>();
    EXPECT_TRUE(waitUntil([&] { return messenger->property("shownText").toString().startsWith(QStringLiteral("Retained messages cleared: ")); }, 3000));
    settle(500);
    const QStringList left = mosquittoSub({QStringLiteral("-t"), QStringLiteral("#"), QStringLiteral("--retained-only"),
                                           QStringLiteral("-W"), QStringLiteral("2")});
    EXPECT_TRUE(left.isEmpty()) << left.join(u'\n').toStdString();

    // Started again; the broker dies: the simulation stops and the error bar
    // says so (after the window's own word on the lost connection).
    messenger->setProperty("duration", 300);
    ASSERT_TRUE(waitUntil([&] { return messenger->property("shownText").toString().isEmpty(); }, 5000));
    press("startAllButton");
    ASSERT_TRUE(waitUntil([&] { return simulator->runner().isAnyRunning(); }, 10000));
    ASSERT_TRUE(_broker->restart()) << _broker->error().toStdString();
    const QString stopped = VlmTranslator::instance().t(QStringLiteral("simulator.stoppeddisconnected.error"));
    EXPECT_TRUE(waitUntil([&] { return messenger->property("shownText").toString() == stopped; }, 10000));
    messenger->setProperty("duration", 60000);
    EXPECT_FALSE(simulator->runner().isAnyRunning());
    QTest::mouseMove(window, QPoint(1270, 790));
    settle(600);  // the start button's tooltip fades
    shoot(QStringLiteral("simulator-end-to-end-stopped-by-disconnect"));
}

}  // namespace simulator_end_to_end_test
