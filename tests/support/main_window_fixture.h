#pragma once

// The main window as a user meets it, offscreen, for the screens' tests: the
// registry's services, the QML engine with the window, a mosquitto for the
// suite and the project dialogs played by the test (unless a test asks for
// the real ones).

#include "app/message_viewer/message_viewer.h"
#include "app/main_window/main_page_controller.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/ombrix_ui.h"
#include "app/project/local_store.h"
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
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

class MainWindow : public test_support::SharedBroker<MainWindow> {
protected:
    friend class test_support::SharedBroker<MainWindow>;

    static void brokerStarted() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.0"));
        test_support::runTask(VlmTranslator::instance().load(VlmAssetLoader(), VlmTranslator::fallbackLocale()));
    }

    void SetUp() override {
        SharedBroker::SetUp();
        auto& registry = ServiceRegistry::instance();
        registry.reset();
        registry.registerSingleton(std::make_unique<VlmNavigationService>());
        adapter = &registry.registerSingleton(std::make_unique<MqttAdapter>());
        adapter->setReceiveThread(true);  // as the program's main connection
        manager = &registry.registerSingleton(
            std::make_unique<ProjectManager>([a = adapter]() { return a->disconnect(); }));
        manager->onClosingNotSaved = []() -> QCoro::Task<std::optional<bool>> {
            const QString message = VlmTranslator::instance().t(QStringLiteral("navigator.confirmsaving_message"));
            co_return co_await askYesNo(message);
        };
        registry.registerSingleton(std::make_unique<MessageViewer>());
        registerServices(registry);
        registry.registerSingleton(std::make_unique<MqttConnectionViewmodel>());
        if (newsletterDoNotShow) test_support::runTask(LocalStore().saveNewsletterSignupDoNotShow(*newsletterDoNotShow));

        engine = std::make_unique<QQmlApplicationEngine>();
        ombrixUiInitialise(*engine);
        engine->load(QUrl(QStringLiteral("qrc:/Ombrix/MyApp.qml")));
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        providers = AppProviders::of(engine.get());
        providers->attachWindow(window);
        dialogs = std::make_shared<FakeProjectDialogs>();
        if (!realProjectDialogs) providers->setProjectDialogs(dialogs);
        if (showAtSetUp) showWithScreens();
    }

    // Shows the window and waits for its screens, which it creates after
    // its first frame, and for the rest of the page after the screens'.
    void showWithScreens() {
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->property("page").value<QObject*>() != nullptr; }, 20000))
            << "the window created no screens";
        page = window->property("page").value<QObject*>();
        controller = qvariant_cast<MainPageController*>(page->property("controller"));
        ASSERT_NE(controller, nullptr);
        // What the page's first frame does not show (the other tabs, the
        // menus' and the drawer's entries) follows on the next turn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->property("tabsWanted").toBool(); }, 20000));
    }

    // Services that a suite's window needs beyond the shell's, registered
    // after the message viewer and before the window is built.
    virtual void registerServices(ServiceRegistry&) {}

    void TearDown() override {
        if (adapter) test_support::runTask(adapter->disconnect());
        engine.reset();
        ServiceRegistry::instance().reset();
    }

    std::shared_ptr<Project> brokerProject(const QString& name) const {
        return std::make_shared<Project>(
            MqttSettings(test_support::MosquittoBroker::host(), QStringLiteral("ui-") + name, _broker->tcpPort()), name);
    }
    void open(const std::shared_ptr<Project>& project) { ASSERT_TRUE(test_support::runTask(manager->openProject(project))); }
    MessageViewer& viewer() const { return ServiceRegistry::instance().get<MessageViewer>(); }
    // Publishes `payload` on `topic` to the suite's mosquitto with mosquitto_pub.
    void publish(const QString& topic, const QString& payload) {
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {QStringLiteral("-h"), test_support::MosquittoBroker::host(), QStringLiteral("-p"),
                           QString::number(_broker->tcpPort()), QStringLiteral("-t"), topic, QStringLiteral("-m"), payload});
    }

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
    // The dialog in front, its body and an item of its body by name.
    QObject* dialog() const { return openDialogs().isEmpty() ? nullptr : openDialogs().last(); }
    // Null while no dialog is open or its body is still being built.
    QQuickItem* body() const {
        QObject* front = dialog();
        return front ? qvariant_cast<QQuickItem*>(front->property("contentObject")) : nullptr;
    }
    QQuickItem* part(const char* name) const {
        QQuickItem* content = body();
        return content ? content->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }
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
    // Set before SetUp: the window's own project dialogs instead of the fake.
    bool realProjectDialogs = false;
    // Cleared before SetUp: the window is loaded but not shown, and has no
    // screens until the test calls showWithScreens.
    bool showAtSetUp = true;
    // Set before SetUp: the stored newsletter flag, none for a store without
    // it. By default the user said long ago not to be asked, so that only
    // the newsletter's own tests meet the offer.
    std::optional<bool> newsletterDoNotShow = true;
};

