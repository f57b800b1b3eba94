// The main window as a user meets it, offscreen: menu bar, shortcuts,
// drawer, connect button, snack bars and the quit hook, with the project
// dialogs played by the test. Also writes the window's screenshots into the
// build folder.

#include "app/message_viewer/widgets/main_page_controller.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/ombrix_ui.h"
#include "app/project/project_manager.h"
#include "app/shell/app_providers.h"
#include "app/shell/mqtt_connection_viewmodel.h"
#include "app/shell/project_viewmodel.h"
#include "app/shell/yes_no_question.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"
#include "vlm_kit/src/service/vlm_translator.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_controller.h"
#include "vlm_kit/src/ui/dialog/vlm_dialog_service.h"

#include "fake_project_dialogs.h"
#include "run_task.h"
#include "settings_sandbox.h"
#include "shared_broker.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using test_support::runTask;
using test_support::waitUntil;

namespace {

class MainWindow : public test_support::SharedBroker<MainWindow> {
protected:
    friend class test_support::SharedBroker<MainWindow>;

    static void brokerStarted() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.0"));
        runTask(VlmTranslator::instance().load(VlmAssetLoader(), VlmTranslator::fallbackLocale()));
    }

    void SetUp() override {
        SharedBroker::SetUp();
        auto& registry = ServiceRegistry::instance();
        registry.reset();
        registry.registerSingleton(std::make_unique<VlmNavigationService>());
        adapter = &registry.registerSingleton(std::make_unique<MqttAdapter>());
        manager = &registry.registerSingleton(
            std::make_unique<ProjectManager>([a = adapter]() { return a->disconnect(); }));
        manager->onClosingNotSaved = []() -> QCoro::Task<std::optional<bool>> {
            const QString message = VlmTranslator::instance().t(QStringLiteral("navigator.confirmsaving_message"));
            co_return co_await askYesNo(message);
        };
        registry.registerSingleton(std::make_unique<MqttConnectionViewmodel>());

        engine = std::make_unique<QQmlApplicationEngine>();
        ombrixUiInitialise(*engine);
        engine->load(QUrl(QStringLiteral("qrc:/Ombrix/MyApp.qml")));
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        providers = AppProviders::of(engine.get());
        providers->attachWindow(window);
        dialogs = std::make_shared<FakeProjectDialogs>();
        providers->setProjectDialogs(dialogs);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        page = window->property("page").value<QObject*>();
        controller = qvariant_cast<MainPageController*>(page->property("controller"));
        ASSERT_NE(controller, nullptr);
    }

    void TearDown() override {
        if (adapter) runTask(adapter->disconnect());
        engine.reset();
        ServiceRegistry::instance().reset();
    }

    std::shared_ptr<Project> brokerProject(const QString& name) const {
        return std::make_shared<Project>(
            MqttSettings(test_support::MosquittoBroker::host(), QStringLiteral("ui-") + name, _broker->tcpPort()), name);
    }
    void open(const std::shared_ptr<Project>& project) { ASSERT_TRUE(runTask(manager->openProject(project))); }

    template <typename T = QQuickItem>
    T* item(const char* name) const { return window->findChild<T*>(QString::fromLatin1(name)); }
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void keys(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        // Shortcuts reach the active window only; a closed dialog may have
        // taken the activation with it on a real display.
        if (!window->isActive()) {
            window->requestActivate();
            QTest::qWaitForWindowActive(window);
        }
        QTest::keyClick(window, key, modifiers);
    }
    void settle(int ms = 50) { QTest::qWait(ms); }
    QList<QObject*> openDialogs() const { return providers->dialogService()->openDialogs(); }
    VlmDialogController* dialogController(QObject* dialog) const {
        return qvariant_cast<VlmDialogController*>(dialog->property("controller"));
    }
    // An unrelated dialog in front of the page.
    QObject* showSomeDialog() {
        VlmDialogRequest request;
        request.type = BaseDialogType::Info;
        request.message = QStringLiteral("In front");
        QObject* dialog = providers->dialogService()->create(request);
        settle(300);
        return dialog;
    }
    void shoot(const QString& name) {
        const QDir dir(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
        dir.mkpath(QStringLiteral("."));
        settle(400);
        EXPECT_TRUE(window->grabWindow().save(dir.filePath(name + QStringLiteral(".png"))));
    }
    bool itemEnabled(QObject* o) const { return o && o->property("enabled").toBool(); }

    test_support::SettingsSandbox sandbox;
    MqttAdapter* adapter = nullptr;
    ProjectManager* manager = nullptr;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    AppProviders* providers = nullptr;
    QObject* page = nullptr;
    MainPageController* controller = nullptr;
    std::shared_ptr<FakeProjectDialogs> dialogs;
};

}  // namespace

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
    keys(Qt::Key_S);
    keys(Qt::Key_W);
    settle();
    EXPECT_TRUE(dialogs->log.isEmpty()) << dialogs->log.join(QLatin1Char(',')).toStdString();
    keys(Qt::Key_N);
    ASSERT_TRUE(waitUntil([&] { return !dialogs->log.isEmpty(); }));
    EXPECT_EQ(dialogs->log, QStringList{QStringLiteral("edit new")});

    open(brokerProject(QStringLiteral("Menu")));
    settle();
    for (const char* name : {"saveItem", "closeItem", "settingsItem"})
        EXPECT_TRUE(itemEnabled(window->findChild<QObject*>(QString::fromLatin1(name)))) << name;
    EXPECT_EQ(item("projectName")->property("text").toString(), QStringLiteral("Menu"));
    EXPECT_FALSE(item("noProjectView")->isVisible());
    keys(Qt::Key_W);
    ASSERT_TRUE(waitUntil([&] { return manager->currentProject() == nullptr; }));
}

TEST_F(MainWindow, ProjectAndTabCommandsAreInertBehindADialog) {
    open(brokerProject(QStringLiteral("Front")));
    QObject* dialog = showSomeDialog();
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
    EXPECT_FALSE(controller->runInFront(QStringLiteral("closeProject")));

    dialogController(dialog)->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    settle(300);  // the closing transition
    keys(Qt::Key_3);
    settle();
    EXPECT_EQ(controller->currentTab(), 2);
    EXPECT_EQ(item("tabBar")->property("currentIndex").toInt(), 2);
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
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 2; }));
    QObject* about = openDialogs().last();
    EXPECT_EQ(about->property("title").toString(), QStringLiteral("Ombrix"));
    auto* version = about->findChild<QObject*>(QStringLiteral("aboutVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->property("text").toString().startsWith(QLatin1Char('v')));
    dialogController(openDialogs().first())->dismiss();
    settle(300);
    shoot(QStringLiteral("about-dialog"));
}

TEST_F(MainWindow, DrawerClosesBeforeItsCommandRuns) {
    auto* drawer = page->property("drawer").value<QObject*>();
    ASSERT_NE(drawer, nullptr);
    QMetaObject::invokeMethod(drawer, "open");
    ASSERT_TRUE(waitUntil([&] { return drawer->property("position").toDouble() == 1.0; }));
    for (const char* name : {"saveEntry", "closeEntry", "settingsEntry"})
        EXPECT_FALSE(itemEnabled(window->findChild<QObject*>(QString::fromLatin1(name)))) << name;
    for (const char* name : {"newEntry", "openEntry", "aboutEntry"})
        EXPECT_TRUE(itemEnabled(window->findChild<QObject*>(QString::fromLatin1(name)))) << name;
    shoot(QStringLiteral("drawer-open"));

    std::optional<bool> drawerOpenAtDialog;
    dialogs->edit = [&](std::shared_ptr<Project>) {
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

    click(button);
    ASSERT_TRUE(waitUntil([&] { return !adapter->isConnected(); }));

    auto* messenger = page->property("messenger").value<QObject*>();
    messenger->setProperty("duration", 300);
    project->mqttSettings.port = test_support::freeLoopbackPort();
    click(button);
    ASSERT_TRUE(waitUntil([&] { return !messenger->property("shownText").toString().isEmpty(); }));
    const QString prefix = VlmTranslator::instance().t(QStringLiteral("mqtt.connecting.error")) + QLatin1Char(' ');
    EXPECT_TRUE(messenger->property("shownText").toString().startsWith(prefix))
        << messenger->property("shownText").toString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return messenger->property("shownText").toString().isEmpty(); }, 3000));
}

TEST_F(MainWindow, QuitAsksAboutAChangedProjectAndCancelKeepsTheWindow) {
    auto project = brokerProject(QStringLiteral("Quit"));
    open(project);
    project->recentTopics << QStringLiteral("changed");
    window->close();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 1; }));
    settle(300);
    dialogController(openDialogs().first())->dismiss();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(manager->currentProject(), project);

    // Answering No closes the project unsaved and lets the window go.
    window->close();
    ASSERT_TRUE(waitUntil([&] { return openDialogs().size() == 1; }));
    settle(300);
    dialogController(openDialogs().first())->pressNo();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(manager->currentProject(), nullptr);
}

TEST_F(MainWindow, QuitWithAnUnchangedProjectAsksNothingAndKeepsItOpen) {
    auto project = brokerProject(QStringLiteral("Calm"));
    open(project);
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(openDialogs().isEmpty());
    EXPECT_EQ(manager->currentProject(), project);
}
