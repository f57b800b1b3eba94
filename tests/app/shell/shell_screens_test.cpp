// The main window as a user meets it, offscreen: menu bar, shortcuts,
// drawer, connect button, snack bars and the quit hook, with the project
// dialogs played by the test. Also writes the window's screenshots into the
// build folder.

#include "main_window_fixture.h"

#include "app/widgets/custom_theme.h"
#include "vlm_kit/src/ui/theme/vlm_theme_data.h"

#include <QTcpServer>

namespace shell_screens_test {

using test_support::runTask;
using test_support::waitUntil;


// The label is compared with the translator's own text, so a change of wording does not break the
// test.
TEST_F(MainWindow, TitleTabsAndTheViewWithoutAProject) {
    EXPECT_EQ(window->title(), QStringLiteral("Ombrix"));
    EXPECT_EQ(item("projectName")->property("text").toString(),
              VlmTranslator::instance().t(QStringLiteral("topicviewerpage.noproject.label")));
    EXPECT_TRUE(item("noProjectView")->isVisible());
    EXPECT_EQ(item("tabBar")->property("count").toInt(), 4);
    // Without a connection the broker buttons wait.
    EXPECT_FALSE(itemEnabled(item("brokerStatsButton")));
    EXPECT_FALSE(itemEnabled(item("brokerInfoButton")));
    shoot(QStringLiteral("main-window-empty"));
}

TEST_F(MainWindow, ProjectCommandsWithoutAProject) {
    // Save, Close and Settings have no action; New and Open work.
    for (const char* name : {"saveItem", "closeItem", "settingsItem"})
        EXPECT_FALSE(itemEnabled(window->findChild<QObject*>(QString::fromLatin1(name)))) << name;
    // A disabled menu item must also refuse its shortcut, which is a second way to the same
    // command.
    keys(Qt::Key_S);
    keys(Qt::Key_W);
    // An empty log proves something only after a wrongly started command has had time to reach a
    // dialog.
    settle();
    EXPECT_TRUE(dialogs->log.isEmpty()) << dialogs->log.join(QLatin1Char(',')).toStdString();
    keys(Qt::Key_N);
    ASSERT_TRUE(waitUntil([&] { return !dialogs->log.isEmpty(); }));
    EXPECT_EQ(dialogs->log, QStringList{QStringLiteral("edit new")});

    // The fake dialog gave no project for New, so none is open yet and this one is the first.
    open(brokerProject(QStringLiteral("Menu")));
    settle();
    for (const char* name : {"saveItem", "closeItem", "settingsItem"})
        EXPECT_TRUE(itemEnabled(window->findChild<QObject*>(QString::fromLatin1(name)))) << name;
    EXPECT_EQ(item("projectName")->property("text").toString(), QStringLiteral("Menu"));
    EXPECT_FALSE(item("noProjectView")->isVisible());
    keys(Qt::Key_W);
    // The project is unchanged, so the shortcut closes it without a question and the test has no
    // dialog to answer.
    ASSERT_TRUE(waitUntil([&] { return manager->currentProject() == nullptr; }));
}

TEST_F(MainWindow, ProjectAndTabCommandsAreInertBehindADialog) {
    open(brokerProject(QStringLiteral("Front")));
    QObject* dialog = showSomeDialog();
    // The checks below mean something only while exactly one dialog is in front.
    ASSERT_EQ(openDialogs().size(), 1);
    keys(Qt::Key_2);
    keys(Qt::Key_N);
    keys(Qt::Key_W);
    settle();
    EXPECT_EQ(controller->currentTab(), 0);
    EXPECT_TRUE(dialogs->log.isEmpty());
    EXPECT_NE(manager->currentProject(), nullptr);
    // The menu refuses the same commands chosen with the mouse.
    EXPECT_FALSE(controller->runInFront(QStringLiteral("tab:3")));
    // runInFront returns false for a command it did not run, so the refusal can be checked
    // directly and needs no wait.
    EXPECT_FALSE(controller->runInFront(QStringLiteral("closeProject")));

    dialogController(dialog)->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    settle(300);  // the closing transition
    // The same kind of shortcut works again once the dialog is gone. Keys count from 1 and tabs
    // from 0, so key 3 selects tab 2.
    keys(Qt::Key_3);
    settle();
    EXPECT_EQ(controller->currentTab(), 2);
    EXPECT_EQ(item("tabBar")->property("currentIndex").toInt(), 2);
    // Pressing the key of the current tab again must leave it selected.
    keys(Qt::Key_3);
    settle();
    EXPECT_EQ(controller->currentTab(), 2);
    keys(Qt::Key_1);
    settle();
    EXPECT_EQ(controller->currentTab(), 0);
}

TEST_F(MainWindow, AboutOpensInFrontOfADialogToo) {
    showSomeDialog();
    providers->showAbout();
    // The list runs from the oldest dialog to the newest: last() is the About dialog and first()
    // the one it covers.
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 2; }));
    QObject* about = openDialogs().last();
    EXPECT_EQ(about->property("title").toString(), QStringLiteral("Ombrix"));
    // Opened through the navigator, it still wears the application's dialog theme.
    EXPECT_EQ(about->property("themeData").value<QObject*>(), CustomTheme::vlmTheme());
    auto* version = about->findChild<QObject*>(QStringLiteral("aboutVersion"));
    ASSERT_NE(version, nullptr);
    // Only the leading letter is checked, so the test does not have to follow the version number.
    EXPECT_TRUE(version->property("text").toString().startsWith(QLatin1Char('v')));
    // Dismisses the covered dialog and leaves About open, so the screenshot shows About alone.
    dialogController(openDialogs().first())->dismiss();
    settle(300);
    shoot(QStringLiteral("about-dialog"));
}

TEST_F(MainWindow, DrawerClosesBeforeItsCommandRuns) {
    auto* drawer = page->property("drawer").value<QObject*>();
    ASSERT_NE(drawer, nullptr);
    QMetaObject::invokeMethod(drawer, "open");
    // Position runs from 0 to 1, so the entries are checked and clicked only when the drawer has
    // fully slid in.
    ASSERT_TRUE(waitUntil([&] { return drawer->property("position").toDouble() == 1.0; }));
    for (const char* name : {"saveEntry", "closeEntry", "settingsEntry"})
        EXPECT_FALSE(itemEnabled(window->findChild<QObject*>(QString::fromLatin1(name)))) << name;
    for (const char* name : {"newEntry", "openEntry", "aboutEntry"})
        EXPECT_TRUE(itemEnabled(window->findChild<QObject*>(QString::fromLatin1(name)))) << name;
    shoot(QStringLiteral("drawer-open"));

    // Empty until the dialog is asked for. This keeps "the dialog never came" apart from "it came
    // with the drawer closed", which a plain bool could not do.
    std::optional<bool> drawerOpenAtDialog;
    dialogs->edit = [&](std::shared_ptr<Project>) {
        // Reads the drawer at the moment the command reaches its dialog; a check after the click
        // could find the drawer closed even if it had closed too late.
        drawerOpenAtDialog = drawer->property("visible").toBool();
        return std::shared_ptr<Project>();
    };
    click(window->findChild<QQuickItem*>(QStringLiteral("newEntry")));
    ASSERT_TRUE(waitUntil([&] { return drawerOpenAtDialog.has_value(); }));
    EXPECT_EQ(dialogs->log, QStringList{QStringLiteral("edit new")});
    EXPECT_FALSE(*drawerOpenAtDialog);
}

TEST_F(MainWindow, ConnectButtonConnectsAndShowsFailuresAsSnackBars) {
    auto project = brokerProject(QStringLiteral("Connect"));
    open(project);
    auto* button = item("connectButton");
    ASSERT_NE(button, nullptr);
    click(button);
    ASSERT_TRUE(waitUntil([&] { return adapter->isConnected(); }));
    settle();
    EXPECT_TRUE(itemEnabled(item("brokerStatsButton")));
    EXPECT_TRUE(itemEnabled(item("brokerInfoButton")));
    shoot(QStringLiteral("main-window-connected"));
    // The label reads on the button's green, and then on its red.
    auto readable = [&] {
        // Both colours are read from the live items at each call, so the same lambda serves the
        // connected and the disconnected button.
        const auto fill = button->property("background").value<QQuickItem*>()->property("color").value<QColor>();
        const auto text = button->findChild<QQuickItem*>(QStringLiteral("connectButtonLabel"))->property("color").value<QColor>();
        return ThemeDataEx::contrastRatio(text, fill);
    };
    EXPECT_GE(readable(), 4.5);

    click(button);
    ASSERT_TRUE(waitUntil([&] { return !adapter->isConnected(); }));
    // The colours are read only after the button has had time to take on its new state.
    settle();
    EXPECT_GE(readable(), 4.5);

    auto* messenger = page->property("messenger").value<QObject*>();
    // A short display time lets the bar vanish well within the 3000 ms that the last check allows.
    messenger->setProperty("duration", 300);
    project->mqttSettings.port = test_support::freeLoopbackPort();
    // The project is still open and now points to a port where nobody listens, so the connect is
    // refused at once.
    click(button);
    ASSERT_TRUE(waitUntil([&] { return !messenger->property("shownText").toString().isEmpty(); }));
    // One sentence that names the broker once.
    EXPECT_EQ(messenger->property("shownText").toString(),
              QStringLiteral("Cannot connect to 127.0.0.1:%1: Connection refused").arg(project->mqttSettings.port));
    EXPECT_TRUE(waitUntil([&] { return messenger->property("shownText").toString().isEmpty(); }, 3000));
}

TEST_F(MainWindow, ABrokerThatGoesAwayIsToldInTheErrorBarOnce) {
    auto project = brokerProject(QStringLiteral("Lost"));
    open(project);
    click(item("connectButton"));
    ASSERT_TRUE(waitUntil([&] { return adapter->isConnected(); }));
    auto* messenger = page->property("messenger").value<QObject*>();

    // The broker stops and comes back on the same ports for the next tests.
    ASSERT_TRUE(_broker->restart()) << _broker->error().toStdString();
    // The loss is noticed through the event loop, so the message comes some time after the
    // restart.
    ASSERT_TRUE(waitUntil([&] { return !messenger->property("shownText").toString().isEmpty(); }));
    EXPECT_FALSE(adapter->isConnected());
    const QString shown = messenger->property("shownText").toString();
    // The reason after the colon can differ between systems. The fixed part is compared word for
    // word, and for the rest it is enough that some text follows.
    const QString prefix = QStringLiteral("Lost the connection to 127.0.0.1:%1: ").arg(_broker->tcpPort());
    EXPECT_TRUE(shown.startsWith(prefix)) << shown.toStdString();
    EXPECT_GT(shown.size(), prefix.size()) << "a reason";
    shoot(QStringLiteral("main-window-connection-lost"));
    // One message per loss.
    settle(300);
    // A second message would wait in the queue while the first one is shown, so an empty queue
    // after a pause means the loss was reported once.
    EXPECT_TRUE(messenger->property("queue").toList().isEmpty());
}

// Every menu of the menu bar: its labels keep clear of their shortcuts, and
// after Escape closed it, the next click on its title opens it again.
TEST_F(MainWindow, MenusKeepLabelsApartFromShortcutsAndOpenOnEveryClick) {
    auto* bar = item("appMenuBar");
    ASSERT_NE(bar, nullptr);
    const int count = bar->property("count").toInt();
    // Pins the number of menus, so the loop below cannot pass by finding too few of them.
    ASSERT_EQ(count, 6);
    auto titleAt = [&](int i) {
        QQuickItem* title = nullptr;
        // itemAt belongs to the QML side and is called by name. If the call fails, title stays
        // null and the assertion in the loop catches it.
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, i));
        return title;
    };
    auto menuOf = [&](QQuickItem* title) { return title->property("menu").value<QObject*>(); };
    auto isOpen = [&](QObject* menu) { return menu->property("visible").toBool(); };
    for (int i = 0; i < count; ++i) {
        QQuickItem* title = titleAt(i);
        ASSERT_NE(title, nullptr);
        QObject* menu = menuOf(title);
        SCOPED_TRACE(title->property("text").toString().toStdString());
        click(title);
        ASSERT_TRUE(waitUntil([&] { return isOpen(menu); }));
        settle(300);  // the opening transition
        const int entries = menu->property("count").toInt();
        for (int e = 0; e < entries; ++e) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, e));
            // Skips separators and other rows that are not menu items; itemAt may also give null.
            if (!entry || entry->objectName() != QStringLiteral("menuItem")) continue;
            auto* label = entry->findChild<QQuickItem*>(QStringLiteral("menuItemLabel"));
            auto* keys = entry->findChild<QQuickItem*>(QStringLiteral("menuItemKeys"));
            ASSERT_TRUE(label && keys);
            const QString text = label->property("text").toString();
            // The implicit width is what the whole text needs, even when the label is drawn
            // shorter. Measured by its real width, a cut label would seem to fit. Mapping to the
            // entry puts label and shortcut on one scale.
            const qreal labelRight = label->mapToItem(entry, QPointF(label->implicitWidth(), 0)).x();
            const qreal keysLeft = keys->mapToItem(entry, QPointF(0, 0)).x();
            const qreal keysRight = keys->mapToItem(entry, QPointF(keys->implicitWidth(), 0)).x();
            EXPECT_LE(labelRight, entry->width()) << text.toStdString() << " is cut";
            // Without a shortcut there is nothing on the right to run into, so only the check that
            // the label fits applies.
            if (keys->property("text").toString().isEmpty()) continue;
            // The gap is at least 24 units: a label that ends at 120 needs a shortcut that starts
            // at 144 or later.
            EXPECT_GE(keysLeft - labelRight, 24) << text.toStdString() << " runs into its shortcut";
            EXPECT_LE(keysRight, entry->width()) << text.toStdString() << ": its shortcut is cut";
        }
        if (i == 3) shoot(QStringLiteral("menu-view"));
        // The pointer rests on the title, as after a click with the mouse.
        QTest::mouseMove(window, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint());
        settle();
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !isOpen(menu); }));
        settle(300);
        // Escape closed the menu without a click on the title. If the title still took the menu
        // for open, this click would be spent on closing it.
        click(title);
        EXPECT_TRUE(waitUntil([&] { return isOpen(menu); }, 1000)) << "the click after Escape did nothing";
        // Closes the menu again, as the next title has to start with no menu open.
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !isOpen(menu); }));
        settle(300);
    }
}

TEST_F(MainWindow, TheConnectButtonCancelsAConnectUnderWay) {
    // A server that accepts and never answers the WebSocket upgrade.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto project = brokerProject(QStringLiteral("Silent"));
    project->mqttSettings.useWebSockets = true;
    project->mqttSettings.port = silent.serverPort();
    open(project);
    auto* button = item("connectButton");
    ASSERT_NE(button, nullptr);
    auto* messenger = page->property("messenger").value<QObject*>();
    click(button);
    // The client has reached the server and now waits for an answer that will not come, so the
    // second click is sure to meet a connect under way.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    settle();
    // The button has to stay enabled while it connects, or the click that cancels would have no
    // effect.
    EXPECT_TRUE(itemEnabled(button));
    shoot(QStringLiteral("main-window-connecting"));
    click(button);
    settle();
    EXPECT_FALSE(adapter->isConnected());
    // This is the button's own controller, read from its property; inside this test the name hides
    // the fixture's controller.
    auto* controller = button->property("controller").value<QObject*>();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(waitUntil([&] { return controller->property("state").toInt() == 0; }, 2000));
    EXPECT_TRUE(messenger->property("shownText").toString().isEmpty());  // a cancel is no failure
}

TEST_F(MainWindow, QuitAsksAboutAChangedProjectAndCancelKeepsTheWindow) {
    auto project = brokerProject(QStringLiteral("Quit"));
    open(project);
    // An edit to the open project's own object makes it count as changed, which is what brings up
    // the question.
    project->recentTopics << QStringLiteral("changed");
    window->close();
    // close() returns before the question is answered, so the window has to refuse the close at
    // first. The question is a real dialog in the window here and leaves no entry in the fake
    // dialogs' log.
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 1; }));
    settle(300);
    // Dismissing the dialog counts as Cancel.
    dialogController(openDialogs().first())->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    // Gives a close that wrongly went on after the cancel time to hide the window.
    settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(manager->currentProject(), project);

    // Answering No closes the project unsaved and lets the window go.
    window->close();
    // The cancelled attempt must leave nothing behind: a second close asks again and neither
    // passes silently nor gets stuck.
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 1; }));
    settle(300);
    dialogController(openDialogs().first())->pressNo();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    // The window goes only after the project has been closed, so no further wait is needed here.
    EXPECT_EQ(manager->currentProject(), nullptr);
}

TEST_F(MainWindow, QuitWithAnUnchangedProjectAsksNothingAndKeepsItOpen) {
    auto project = brokerProject(QStringLiteral("Calm"));
    open(project);
    window->close();
    // With no question to answer, the window goes by itself; a dialog would keep it open and let
    // this wait run out.
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(openDialogs().isEmpty());
    // Quitting closes only a changed project, so this one is still the manager's current project
    // after the window has gone.
    EXPECT_EQ(manager->currentProject(), project);
}

}  // namespace shell_screens_test
