/*
 * Drives the theme's colour helpers, the project commands, the connect button and the quit guard,
 * and checks what they do and in which order. The fixture joins a real project manager and a real
 * broker connection; the fake dialogs, the save question and the connection events all write to
 * one log, which the tests compare as a list of strings. Commands are coroutines: a test runs one
 * to its end with runTask, or waits with waitUntil when a call such as press() returns before its
 * work is done. The quit guard has no fixture and builds its own manager and log for each row of a
 * table.
 */
#include "app/widgets/custom_theme.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/local_store.h"
#include "app/project/project_manager.h"
#include "app/shell/connect_button_controller.h"
#include "app/shell/mqtt_connection_viewmodel.h"
#include "app/shell/project_commands.h"
#include "app/shell/project_viewmodel.h"
#include "app/shell/quit_guard.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include "fake_project_dialogs.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace shell_commands_test {

using test_support::runTask;
using test_support::waitUntil;

// Checks the choice and its result separately: the first expectation pins black or white, the
// second shows that the chosen colour really reaches 4.5 : 1. The better of the two never falls
// below about 4.58, so this floor can hold on every opaque background.
TEST(CustomThemeTest, TextColourReadsOnItsBackground) {
    struct Case {
        QColor background;
        QColor text;
    };
    // A grey's relative luminance crosses 0.179, where black and white read
    // alike (4.58 : 1), between 0.45 and 0.48.
    const std::vector<Case> cases{
        {Qt::white, Qt::black},
        {Qt::black, Qt::white},
        {QColor::fromRgbF(0.48f, 0.48f, 0.48f), Qt::black},
        {QColor::fromRgbF(0.45f, 0.45f, 0.45f), Qt::white},
        {QColor::fromRgba(0xFFFFEB3B), Qt::black},  // yellow
        {QColor::fromRgba(0xFF3F51B5), Qt::white},  // indigo
        {QColor::fromRgba(0xFF4CAF50), Qt::black},  // green 500: luminance 0.34, white reads at 2.8 : 1
        {QColor::fromRgba(0xFFFF9800), Qt::black},  // orange: white reads at 2.2 : 1
        {QColor::fromRgba(0xFFFF5722), Qt::black},  // deep orange: white reads at 3.2 : 1
    };
    // The two greys sit close on either side of the crossing: 0.48 has a luminance of about 0.196
    // and takes black at 4.9 : 1, while 0.45 has about 0.171 and takes white at 4.8 : 1.
    for (const auto& c : cases) {
        const QColor text = ThemeDataEx::getTextColor(c.background);
        EXPECT_EQ(text, c.text) << c.background.name(QColor::HexArgb).toStdString();
        EXPECT_GE(ThemeDataEx::contrastRatio(text, c.background), 4.5) << c.background.name(QColor::HexArgb).toStdString();
    }
    // The lighter luminance goes on top whatever the argument order: (1 + 0.05) / (0 + 0.05) = 21
    // both ways.
    EXPECT_NEAR(ThemeDataEx::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(ThemeDataEx::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    // This grey has a luminance of about 0.184, so white gives 1.05 / 0.234 = 4.48. It falls just
    // short of 4.5, which a ratio computed without the sRGB curve would miss.
    EXPECT_NEAR(ThemeDataEx::contrastRatio(QColor::fromRgba(0xFF777777), Qt::white), 4.48, 0.01);
}

// The expected values fit a step of 0.3 in HSL lightness that stops at 1: 0.4 becomes 0.7, while
// 0.8 would become 1.1 and is held at 1. White has no room left and comes back unchanged.
TEST(CustomThemeTest, LightenRaisesLightnessAndKeepsAlpha) {
    EXPECT_EQ(ColorBrightness::lighten(Qt::white).rgba(), QColor(Qt::white).rgba());
    const QColor light = QColor::fromHslF(0.6f, 0.5f, 0.8f, 0.25f);
    const QColor lightened = ColorBrightness::lighten(light);
    // QColor keeps its components as 16-bit integers, so values read back are compared with a
    // tolerance and not for equality.
    EXPECT_NEAR(lightened.lightnessF(), 1.0, 1e-3);
    EXPECT_NEAR(lightened.alphaF(), 0.25, 1e-3);
    // Hue and saturation are checked on this darker red because at lightness 1 each hue turns into
    // the same white.
    const QColor mid = ColorBrightness::lighten(QColor::fromHslF(0.0f, 1.0f, 0.4f));
    EXPECT_NEAR(mid.hslHueF(), 0.0, 1e-3);
    EXPECT_NEAR(mid.hslSaturationF(), 1.0, 1e-2);
    EXPECT_NEAR(mid.lightnessF(), 0.7, 1e-2);
}

TEST(CustomThemeTest, ColoursAndLevels) {
    EXPECT_EQ(ThemeDataEx::custom(), ThemeDataEx::custom());
    const CustomColors colours = ThemeDataEx::custom();
    // The alphas of 56, 76 and 46 out of 255 are about 22, 30 and 18 percent, so what lies under a
    // diff mark still shows through.
    EXPECT_EQ(colours.diffAdded, QColor(67, 160, 71, 56));
    EXPECT_EQ(colours.diffChanged, QColor(255, 179, 0, 76));
    EXPECT_EQ(colours.diffRemoved, QColor(229, 57, 53, 46));
    // The level none has no colour and gives an empty optional, so a caller has to test the result
    // before it reads a colour from it.
    EXPECT_FALSE(InterpretationStyle::colorOf(InterpretationLevel::none).has_value());
    EXPECT_EQ(InterpretationStyle::colorOf(InterpretationLevel::warning)->rgba(), 0xFFEF6C00u);
    EXPECT_EQ(InterpretationStyle::colorOf(InterpretationLevel::error)->rgba(), 0xFFF62A00u);
}

// A window's project commands on a real project manager and main connection,
// with the project dialogs played by the test.
class ProjectCommandsTest : public test_support::SharedBroker<ProjectCommandsTest> {
protected:
    // The base class takes this fixture as its template argument; as a friend it can reach the
    // protected members and constructor.
    friend class test_support::SharedBroker<ProjectCommandsTest>;

    // The manager gets a callback that disconnects the adapter. Closing a project runs it before
    // the project counts as closed, which the Open test sees as "disconnected" ahead of "closed".
    ProjectCommandsTest()
        : manager([this]() { return adapter.disconnect(); }),
          project(&manager),
          connection(&adapter),
          commands(project, connection, navigation) {
        dialogs = std::make_shared<FakeProjectDialogs>();
        commands.setDialogs(dialogs);
        // Asked only about a changed project. True saves it, false drops the changes and nullopt
        // cancels the command. The answer is read when the question comes, so a test can set
        // saveAnswer at any time before the command runs.
        manager.onClosingNotSaved = [this]() -> QCoro::Task<std::optional<bool>> {
            dialogs->log << QStringLiteral("save?");
            co_return saveAnswer;
        };
        // Connection events share the log with the dialogs, so one comparison covers the order
        // between a question and the disconnect that follows it.
        QObject::connect(&adapter, &MqttAdapter::connectedEvent, [this] { dialogs->log << QStringLiteral("connected"); });
        QObject::connect(&adapter, &MqttAdapter::disconnectedEvent, [this] { dialogs->log << QStringLiteral("disconnected"); });
    }

    // Each call makes a new project aimed at the running test broker. It is not stored here; it
    // reaches the store when a test opens it.
    std::shared_ptr<Project> brokerProject(const QString& name) const {
        return std::make_shared<Project>(
            MqttSettings(test_support::MosquittoBroker::host(), QStringLiteral("cmd-") + name, _broker->tcpPort()), name);
    }
    // Reads through a fresh LocalStore, so the result is what was stored and not what the manager
    // holds in memory. Sorting makes comparisons independent of the order in the store.
    QStringList storedNames() {
        QStringList out;
        for (const auto& p : runTask(LocalStore().getProjects())) out << p.name;
        out.sort();
        return out;
    }
    // Brings the fixture to an open, connected project with an empty log, so the "connected" entry
    // does not turn up in later comparisons. A failed ASSERT here leaves only this helper, and the
    // calling test runs on.
    void openAndConnect(const std::shared_ptr<Project>& p) {
        ASSERT_TRUE(runTask(project.openProject(p)));
        runTask(connection.connect(p->mqttSettings));
        ASSERT_TRUE(connection.isConnected());
        dialogs->log.clear();
    }

    // Members are built from top to bottom and destroyed in reverse. The sandbox therefore
    // outlives everything below it, and each object that holds a pointer or reference to an
    // earlier member is gone before that member is.
    test_support::SettingsSandbox sandbox;
    VlmNavigationService navigation;
    MqttAdapter adapter;
    ProjectManager manager;
    ProjectViewmodel project;
    MqttConnectionViewmodel connection;
    ProjectCommands commands;
    std::shared_ptr<FakeProjectDialogs> dialogs;
    std::optional<bool> saveAnswer = true;
};

TEST_F(ProjectCommandsTest, NewAsksAboutAChangedProjectAndStopsOnCancel) {
    auto open = brokerProject(QStringLiteral("Line 1"));
    ASSERT_TRUE(runTask(project.openProject(open)));
    // The manager holds this same object and not a copy, so an edit made here is enough to make
    // the open project count as changed.
    open->recentTopics << QStringLiteral("changed");
    saveAnswer = std::nullopt;
    runTask(commands.newProject());
    // Cancel ends the command before the settings dialog: "edit new" would otherwise follow in the
    // log.
    EXPECT_EQ(dialogs->log, QStringList{QStringLiteral("save?")});
    EXPECT_EQ(project.currentProject(), open);
}

TEST_F(ProjectCommandsTest, NewClosesAnUnchangedProjectSilentlyAndOpensWhatTheDialogGives) {
    auto open = brokerProject(QStringLiteral("Line 1"));
    ASSERT_TRUE(runTask(project.openProject(open)));
    auto created = brokerProject(QStringLiteral("Line 2"));
    // The dialog receives null when it is to make a new project. Had the command passed the open
    // project instead, this would return null, which counts as Cancel, and the checks below would
    // fail.
    dialogs->edit = [&](std::shared_ptr<Project> edited) { return edited ? nullptr : created; };
    runTask(commands.newProject());
    EXPECT_EQ(dialogs->log, QStringList{QStringLiteral("edit new")});
    EXPECT_EQ(dialogs->lastOtherNames, QSet<QString>{QStringLiteral("Line 1")});
    EXPECT_EQ(project.currentProject(), created);
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("Line 1"), QStringLiteral("Line 2")}));
    // New opens the project but does not connect it.
    EXPECT_FALSE(connection.isConnected());
}

// Open shows the list first: Cancel keeps the open project open and
// connected; the open project is closed (asking when changed) only once
// another one was picked.
TEST_F(ProjectCommandsTest, OpenClosesTheOpenProjectOnlyOnceAnotherIsPicked) {
    auto first = brokerProject(QStringLiteral("Line 1"));
    openAndConnect(first);
    // No choose function is set yet, so the list closes without a pick, which is the Cancel case.
    runTask(commands.openProject());
    EXPECT_EQ(dialogs->log, QStringList{QStringLiteral("choose")});
    EXPECT_EQ(project.currentProject(), first);
    EXPECT_TRUE(connection.isConnected());

    auto second = brokerProject(QStringLiteral("Line 2"));
    bool done = false;
    int opened = 0;
    // The handle is kept because the lambda refers to a local variable; it is disconnected at the
    // end, before that variable goes out of scope.
    auto counter = QObject::connect(&manager, &ProjectManager::projectOpenedEvent, [&] { ++opened; });
    // The list picks a project and closes; the opening runs on.
    dialogs->choose = [&]() -> QCoro::Task<> {
        // Starts the opening without awaiting it. The command can thus finish while the save
        // question or the close is still to come, and the checks after it have to wait.
        project.startOpenProject(second);
        co_return;
    };
    QObject::connect(&manager, &ProjectManager::projectClosedEvent, [&] { dialogs->log << QStringLiteral("closed"); });

    // A changed project: Cancel on the save question keeps it open and connected.
    first->recentTopics << QStringLiteral("changed");
    saveAnswer = std::nullopt;
    dialogs->log.clear();
    runTask(commands.openProject());
    ASSERT_TRUE(waitUntil([&] { return dialogs->log.contains(QStringLiteral("save?")); }));
    // A condition that is never true makes this a plain pause of 100 ms with the event loop
    // running. A close or an open that wrongly followed the cancel would show up in the log or the
    // counter by then.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(dialogs->log, (QStringList{QStringLiteral("choose"), QStringLiteral("save?")}));
    EXPECT_EQ(project.currentProject(), first);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(opened, 0);

    // Not saved: the first is closed and disconnected, the second opened.
    saveAnswer = false;
    dialogs->log.clear();
    runTask(commands.openProject());
    done = waitUntil([&] { return opened == 1; });
    ASSERT_TRUE(done);
    EXPECT_EQ(project.currentProject(), second);
    // Only the first four entries are fixed: the list, the question, the disconnect and the close,
    // in this order. More connection reports may follow, so the size is a lower bound.
    ASSERT_GE(dialogs->log.size(), 4);
    EXPECT_EQ(dialogs->log.mid(0, 4), (QStringList{QStringLiteral("choose"), QStringLiteral("save?"), QStringLiteral("disconnected"),
                                                   QStringLiteral("closed")}));
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(opened, 1);
    QObject::disconnect(counter);
}

TEST_F(ProjectCommandsTest, SettingsReopensAndReconnectsOnlyWhenItWasConnected) {
    struct Case {
        const char* name;
        bool connectedBefore;
        bool accept;
        QStringList log;
        bool connectedAfter;
    };
    const std::vector<Case> cases{
        {"connected, OK", true, true,
         {"edit Plant", "disconnected", "connected"}, true},
        {"connected, Cancel", true, false, {"edit Plant"}, true},
        {"disconnected, OK", false, true, {"edit Plant"}, false},
        {"disconnected, Cancel", false, false, {"edit Plant"}, false},
    };
    // The rows share one fixture, so each has to end with no connection, no open project and an
    // empty log. Otherwise its entries would count against the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto open = brokerProject(QStringLiteral("Plant"));
        if (c.connectedBefore) {
            openAndConnect(open);
        } else {
            ASSERT_TRUE(runTask(project.openProject(open)));
            dialogs->log.clear();
        }
        int opened = 0;
        auto counter = QObject::connect(&manager, &ProjectManager::projectOpenedEvent, [&] { ++opened; });
        // OK hands back the very object that was passed in, and Cancel hands back null. That is
        // why the current project must still equal open after the reopening.
        dialogs->edit = [&](std::shared_ptr<Project> edited) { return c.accept ? edited : nullptr; };
        runTask(commands.editProjectSettings());
        QObject::disconnect(counter);
        // A main connection that was down may still report its end once more.
        if (!c.connectedBefore) dialogs->log.removeAll(QStringLiteral("disconnected"));
        EXPECT_EQ(dialogs->log, c.log);
        EXPECT_EQ(connection.isConnected(), c.connectedAfter);
        // OK reopens the project once even though nothing in it was edited; Cancel does not reopen
        // it at all.
        EXPECT_EQ(opened, c.accept ? 1 : 0);
        EXPECT_EQ(project.currentProject(), open);
        runTask(adapter.disconnect());
        ASSERT_TRUE(runTask(project.closeProject()));
        dialogs->log.clear();
    }
}

TEST_F(ProjectCommandsTest, SettingsWithANewNameKeepsOnlyTheNewName) {
    auto open = brokerProject(QStringLiteral("Old name"));
    ASSERT_TRUE(runTask(project.openProject(open)));
    // Renames the project in place, so the command can no longer read the old name from the object
    // after the dialog. The store must end with one entry; a save under the new name alone would
    // leave two.
    dialogs->edit = [](std::shared_ptr<Project> edited) {
        edited->name = QStringLiteral("New name");
        return edited;
    };
    runTask(commands.editProjectSettings());
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("New name")});
    EXPECT_EQ(project.projectName(), QStringLiteral("New name"));
}

TEST_F(ProjectCommandsTest, CloseWithoutAProjectSucceedsAndNotifies) {
    int notified = 0;
    project.addListener([&] { ++notified; });
    runTask(commands.closeProject());
    // Only a lower bound: listeners must hear of a close that had nothing to close, but how often
    // is left open.
    EXPECT_GE(notified, 1);
    EXPECT_FALSE(project.isProjectOpen());
}

TEST_F(ProjectCommandsTest, ConnectButtonFollowsTheConnectionAndAsksForAProjectWithoutOne) {
    // Tooltips and error texts are built from this table, with the broker put in for {0} and the
    // reason for {1}. It has no label entries, as labels are compared by their keys. The
    // translator is shared by the whole process, so the table stays until another one replaces it.
    VlmTranslator::instance().setTable(
        QJsonDocument::fromJson(R"({"connectbutton": {"connect": {"tooltip": "Connect to {0}"},
            "connecting": {"tooltip": "Connecting to {0}"}, "disconnect": {"tooltip": "Disconnect from {0}"},
            "newproject": {"tooltip": "New project"}},
            "mqtt": {"connecting": {"error": "Cannot connect to {0}: {1}"}}})")
            .object(),
        {"en", {}});
    ConnectButtonController button(connection, project, commands);
    QStringList errors;
    QObject::connect(&button, &ConnectButtonController::errorMessage, [&](const QString& m) { errors << m; });
    EXPECT_EQ(button.state(), ConnectButtonController::Disconnected);
    EXPECT_EQ(button.tooltip(), QStringLiteral("New project"));

    // No project: the settings dialog comes first; Cancel ends it there.
    button.press();
    // press() returns before the command it starts has finished, so each press in this test is
    // followed by a wait.
    ASSERT_TRUE(waitUntil([&] { return dialogs->log.size() == 1; }));
    EXPECT_EQ(dialogs->log, QStringList{QStringLiteral("edit new")});
    // Gives the command one more turn of the event loop to act on the cancelled dialog before the
    // check that no project was opened.
    test_support::runTask(yieldToLoop());
    EXPECT_FALSE(project.isProjectOpen());

    // OK opens the new project and connects it.
    auto created = brokerProject(QStringLiteral("Button"));
    dialogs->edit = [&](std::shared_ptr<Project>) { return created; };
    QList<int> states;
    // The adapter is connected a moment before the connect's continuation
    // runs: from then on the button says Connected, label and tooltip alike.
    QStringList behind;
    // The handler looks at every change as it happens. A button that lagged for a moment would
    // already be right again when the wait below ends, so each lag is collected in the list.
    QObject::connect(&button, &ConnectButtonController::changed, [&] {
        states << button.state();
        if (connection.isConnected() && (button.state() != ConnectButtonController::Connected ||
                                         !button.tooltip().startsWith(QStringLiteral("Disconnect from"))))
            behind << button.tooltip();
    });
    button.press();
    ASSERT_TRUE(waitUntil([&] { return connection.isConnected(); }));
    EXPECT_TRUE(behind.isEmpty()) << behind.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(states.contains(ConnectButtonController::Connecting));
    EXPECT_EQ(button.state(), ConnectButtonController::Connected);
    // The label names what the next press will do and not the current state: a connected button
    // offers to disconnect.
    EXPECT_EQ(button.labelKey(), QStringLiteral("connectbutton.disconnect.label"));
    EXPECT_EQ(button.tooltip(), QStringLiteral("Disconnect from %1:%2")
                                    .arg(test_support::MosquittoBroker::host())
                                    .arg(_broker->tcpPort()));

    button.press();
    ASSERT_TRUE(waitUntil([&] { return !connection.isConnected(); }));
    EXPECT_EQ(button.labelKey(), QStringLiteral("connectbutton.connect.label"));

    // A failure becomes one message that names the broker once.
    created->mqttSettings.port = test_support::freeLoopbackPort();
    // Nobody listens on a free port, so the connect is refused at once. The edited project is
    // still the open one, so this press takes up the changed port.
    button.press();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors[0], QStringLiteral("Cannot connect to 127.0.0.1:%1: Connection refused").arg(created->mqttSettings.port));
    EXPECT_NE(button.state(), ConnectButtonController::Connecting);
}

TEST_F(ProjectCommandsTest, APressWhileConnectingCancelsTheConnectAtOnce) {
    // A server that accepts and never answers the WebSocket upgrade.
    QTcpServer silent;
    // Port 0 lets the system pick a free one. TCP then connects, but the upgrade gets no reply,
    // which keeps the connect under way for as long as the test needs.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto open = brokerProject(QStringLiteral("Silent"));
    open->mqttSettings.useWebSockets = true;
    open->mqttSettings.port = silent.serverPort();
    ASSERT_TRUE(runTask(project.openProject(open)));
    ConnectButtonController button(connection, project, commands);
    QStringList errors;
    QObject::connect(&button, &ConnectButtonController::errorMessage, [&](const QString& m) { errors << m; });

    button.press();
    // Both conditions are needed: the button has to show the attempt, and the client must have
    // reached the server, so that the cancel hits a connect that waits for its answer.
    ASSERT_TRUE(waitUntil([&] { return button.state() == ConnectButtonController::Connecting && silent.hasPendingConnections(); }));
    // A pause of 200 ms shows that the attempt neither ends nor fails by itself; the later change
    // of state is then due to the second press.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(button.state(), ConnectButtonController::Connecting);
    EXPECT_TRUE(button.enabled());
    QElapsedTimer clock;
    clock.start();
    button.press();
    ASSERT_TRUE(waitUntil([&] { return button.state() == ConnectButtonController::Disconnected; }, 2000));
    // The cancel has to take effect in under a second and must not wait for the connect to give
    // up. The 2000 ms above only limits how long a failing test hangs.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(button.labelKey(), QStringLiteral("connectbutton.connect.label"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();  // a cancel is no failure
}

// One row of the quit table. An answer of {} is nullopt and stands where the question is either
// not asked or cancelled; log tells which. It lists the questions and actions in their exact
// order.
struct QuitCase {
    const char* name;
    bool recording;
    std::optional<bool> recordingAnswer;
    bool changed;
    std::optional<bool> saveAnswer;
    bool mayQuit;
    QStringList log;
};

// The recording is settled first and the project second. No and Cancel both end the quit at the
// recording, so neither row logs "save?" although one of them has a changed project. A cancel at
// the save question comes after the stop, so the recording stays stopped.
TEST(QuitGuardTest, RecordingAndChangedProjectTable) {
    const std::vector<QuitCase> cases{
        {"nothing running, unchanged", false, {}, false, {}, true, {}},
        {"nothing running, changed, save", false, {}, true, true, true, {"save?", "saved"}},
        {"nothing running, changed, do not save", false, {}, true, false, true, {"save?"}},
        {"nothing running, changed, cancel", false, {}, true, std::nullopt, false, {"save?"}},
        {"recording, no", true, false, false, {}, false, {"ask: Stop Shift A?"}},
        {"recording, cancel", true, std::nullopt, true, true, false, {"ask: Stop Shift A?"}},
        {"recording, yes, unchanged", true, true, false, {}, true, {"ask: Stop Shift A?", "stop"}},
        {"recording, yes, changed, cancel", true, true, true, std::nullopt, false,
         {"ask: Stop Shift A?", "stop", "save?"}},
        {"recording, yes, changed, save", true, true, true, true, true,
         {"ask: Stop Shift A?", "stop", "save?", "saved"}},
    };
    VlmTranslator::instance().setTable(
        QJsonDocument::fromJson(R"({"recorder": {"closeapp": {"confirm": "Stop {0}?"}}})").object(), {"en", {}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::SettingsSandbox sandbox;
        ProjectManager manager;
        QStringList log;
        QObject::connect(&manager, &ProjectManager::projectSavedEvent, [&] { log << QStringLiteral("saved"); });
        auto project = std::make_shared<Project>(MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883),
                                                 QStringLiteral("P"));
        ASSERT_TRUE(runTask(manager.openProject(project)));
        if (c.changed) project->recentTopics << QStringLiteral("t");
        // Drops whatever opening the project wrote, so only the entries made by mayQuit() are
        // compared.
        log.clear();
        manager.onClosingNotSaved = [&]() -> QCoro::Task<std::optional<bool>> {
            log << QStringLiteral("save?");
            co_return c.saveAnswer;
        };
        // A copy that the stop function can clear, so a second question about the recording would
        // get the answer that none is running.
        bool recording = c.recording;
        // The guard sees the recorder through two functions: one gives the name of the running
        // recording, or nullopt when there is none, and the other stops it. The name "Shift A"
        // goes into "Stop {0}?" to make the question.
        QuitGuard::Recorder recorder{
            [&]() -> std::optional<QString> {
                if (!recording) return std::nullopt;
                return QStringLiteral("Shift A");
            },
            [&]() -> QCoro::Task<> {
                log << QStringLiteral("stop");
                recording = false;
                co_return;
            }};
        QuitGuard guard(manager, recorder, [&](const QString& message) -> QCoro::Task<std::optional<bool>> {
            log << QStringLiteral("ask: ") + message;
            co_return c.recordingAnswer;
        });
        EXPECT_EQ(runTask(guard.mayQuit()), c.mayQuit);
        EXPECT_EQ(log, c.log);
        // An unchanged project stays open; a changed one is closed unless cancelled.
        const bool closed = c.changed && c.mayQuit;
        // Answering No to the save question also closes the project; it is the cancel that keeps
        // it open.
        EXPECT_EQ(manager.currentProject() == nullptr, closed);
    }
}

}  // namespace shell_commands_test
