#include "app/main.h"

#include "app/cli/cli_runner.h"
#include "app/common/utils/diagnostics.h"
#include "app/documentation/discovery_service.h"
#include "app/documentation/check_service.h"
#include "app/documentation/documentation_service.h"
#include "vlm_kit/src/controller/vlm_local_database_controller.h"
#include "vlm_kit/src/controller/vlm_session_controller.h"
#include "app/message_viewer/message_viewer.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/mqtt/mqtt_receive_thread.h"
#include "app/mqtt/transport/heap_huge_pages.h"
#include "app/mqtt/transport/mqtt_transport.h"
#include "app/project/local_store.h"
#include "app/project/project_manager.h"
#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/storage/recording_library.h"
#include "app/ombrix_ui.h"
#include "app/service/piwik_tracking_service.h"
#include "app/shell/app_providers.h"
#include "app/shell/mqtt_connection_viewmodel.h"
#include "app/shell/yes_no_question.h"
#include "app/simulator/engine/simulator.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_asset_loader.h"
#include "vlm_kit/src/service/vlm_translator.h"
#include "vlm_kit/src/ui/vlm_kit_ui.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QSettings>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>
#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<QQmlApplicationEngine>& engine() {
    static std::unique_ptr<QQmlApplicationEngine> e;
    return e;
}

const QUrl& mainScreen() {
    static const QUrl url(QStringLiteral("qrc:/Ombrix/MyApp.qml"));
    return url;
}

// The screens that the main window creates into itself after its first frame.
const QUrl& windowScreens() {
    static const QUrl url(QStringLiteral("qrc:/Ombrix/AppScreens.qml"));
    return url;
}

// The main window's QML while it loads ahead of the window's creation.
std::unique_ptr<QQmlComponent>& loadingWindow() {
    static std::unique_ptr<QQmlComponent> c;
    return c;
}

// Starts loading the main window's QML on the engine's loader thread: the
// window's root and its chrome, plain Qt Quick items that load in a few
// milliseconds. Meanwhile this thread reads the icon font and starts the
// services; startWindow builds the window once both are done.
void beginLoadingWindow() {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Text drawn from the font's own glyphs, as the painted chips draw it:
    // distance-field text costs several times as much per frame where the
    // window is drawn without a graphics card (Mesa's llvmpipe), and the
    // views redraw every half second under traffic.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    engine() = std::make_unique<QQmlApplicationEngine>();
    ombrixUiRegisterTypes(*engine());
    loadingWindow() = std::make_unique<QQmlComponent>(engine().get(), mainScreen(), QQmlComponent::Asynchronous);
    ombrixUiInitialise(*engine());
}

// Chooses the locale (a saved "locale", else the system's; English is the
// only one offered) and loads its translation table.
QCoro::Task<> loadTranslations() {
    const QVariant saved = QSettings().value(QStringLiteral("locale"));
    const VlmLocale locale = VlmTranslator::chooseLocale(
        VlmTranslator::applicationLocales(), VlmTranslator::fallbackLocale(),
        saved.isValid() ? std::optional<QString>(saved.toString()) : std::nullopt, QLocale::system().name());
    co_await VlmTranslator::instance().load(VlmAssetLoader(), locale);
}

// The folder of the recordings library: the one the local store names, or
// "Ombrix/Recordings" in the documents folder.
QString recordingsFolder(const std::optional<QString>& stored) {
    if (stored && !stored->isEmpty()) return *stored;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Ombrix/Recordings"));
}

QString& recordingsFolderAtStart() {
    static QString folder;
    return folder;
}

// Reports the start to the usage analytics without holding up the start.
void reportStart() {
    []() -> QCoro::Task<> {
        try {
            const QString action = QStringLiteral("App started");
            co_await PiwikTrackingService().trackAction(action);
        } catch (...) {
        }
    }();
}

// Shows the main window. Its first frame shows the chrome; the window
// creates its screens into itself right after that frame.
void startWindow(const EntryHooks& hooks) {
    // Waits for the window's QML if still loading, then starts loading the
    // screens (the controls' style and the main page, far more than the
    // window) while the window is created and shows its first frame.
    { QQmlComponent loaded(engine().get(), mainScreen()); }
    QQmlComponent screens(engine().get(), windowScreens(), QQmlComponent::Asynchronous);
    engine()->load(mainScreen());
    // The window asked for its screens as it was created and holds them now.
    loadingWindow().reset();
    const auto roots = engine()->rootObjects();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window) {
        writeDiagnostic(QStringLiteral("The main window could not be loaded"));
        QCoreApplication::exit(1);
        return;
    }
    AppProviders::of(engine().get())->attachWindow(window);
    if (hooks.mainWindowCreated) hooks.mainWindowCreated(window);
    window->show();
}

}  // namespace

bool isCommandLineMode(const QStringList& arguments) {
    return !arguments.isEmpty() && arguments.first() == QStringLiteral("--cli");
}

QCoro::Task<> openLocalDatabase() {
    auto& controller = ServiceRegistry::instance().registerSingleton(
        std::make_unique<VlmLocalDatabaseController>(QStringLiteral("local.db")));
    co_await controller.openDatabase();
}

void setupServiceLocator() {
    auto& registry = ServiceRegistry::instance();
    registry.registerSingleton(
        std::make_unique<VlmSessionController>(QStringLiteral("session"), QStringLiteral("sessionKey")));
    registry.registerSingleton(std::make_unique<VlmNavigationService>());
    auto& adapter = registry.registerSingleton(std::make_unique<MqttAdapter>());
    // The main connection takes the most traffic: its network side runs
    // beside the screens, not on their thread.
    adapter.setReceiveThread(true);
    // Nothing the loop reads is kept, so the heap is not tuned for keeping it.
    HeapHugePages::leaveUntuned();
    auto& projects =
        registry.registerSingleton(std::make_unique<ProjectManager>([&adapter]() { return adapter.disconnect(); }));
    projects.onClosingNotSaved = &onClosingNotSaved;
    auto& viewer = registry.registerSingleton(std::make_unique<MessageViewer>());
    auto& library = registry.registerSingleton(RecordingLibrary::forPlatform(recordingsFolderAtStart()));
    auto& simulator = registry.registerSingleton(std::make_unique<Simulator>(
        [&viewer](const TopicSubscription& subscription) { viewer.addTopicSubscription(subscription); }));
    simulator.setViewer(&viewer);
    auto& recorder = registry.registerSingleton(std::make_unique<RecorderService>(library, &_appVersion));
    // Captures nothing: the coroutine may outlive any copy of this function.
    recorder.closeConfirmation = []() -> QCoro::Task<std::optional<bool>> {
        const auto& running = ServiceRegistry::instance().get<RecorderService>();
        const QString name = running.config() ? running.config()->name : QString();
        const bool allowed = co_await onClosingWhileRecording(name);
        co_return allowed;
    };
    // Playback may use what the running simulation leaves of the shared budget.
    registry.registerSingleton(
        std::make_unique<PlaybackService>(library, [&simulator] { return simulator.runner().runningRate(); }));
    registry.registerSingleton(std::make_unique<RecordingAnalysisService>(library));
    registry.registerSingleton(std::make_unique<DocumentationService>(&projects));
    DiscoveryService::Options discovery;
    discovery.messages = &registry.get<MessageViewer>();
    registry.registerSingleton(std::make_unique<DiscoveryService>(std::move(discovery)));
    CheckService::Options checkOptions;
    checkOptions.projectManager = &projects;
    registry.registerSingleton(std::make_unique<CheckService>(checkOptions));
    registry.registerSingleton(std::make_unique<MqttConnectionViewmodel>());
}

QCoro::Task<std::optional<bool>> onClosingNotSaved() {
    const QString message = VlmTranslator::instance().t(QStringLiteral("navigator.confirmsaving_message"));
    co_return co_await askYesNo(message);
}

QCoro::Task<bool> onClosingWhileRecording(QString recordingName) {
    const QString message =
        VlmTranslator::instance().t(QStringLiteral("recorder.closeproject.confirm"), QVariantList{recordingName});
    const std::optional<bool> answer = co_await askYesNo(message);
    co_return answer == true;
}

QString recordingsFolderOfThisRun() { return recordingsFolderAtStart(); }

QCoro::Task<> appMain(QStringList arguments, EntryHooks hooks) {
    if (isCommandLineMode(arguments)) {
        co_await runCliAndExit(arguments.mid(1));
        co_return;
    }
    try {
        beginLoadingWindow();
        co_await loadTranslations();
        co_await openLocalDatabase();
        recordingsFolderAtStart() = recordingsFolder(co_await LocalStore().getRecordingsFolder());
        setupServiceLocator();
        co_await ServiceRegistry::instance().get<VlmSessionController>().restoreSession();
        reportStart();
        startWindow(hooks);
    } catch (const std::exception& e) {
        writeDiagnostic(QStringLiteral("Start failed: %1").arg(QString::fromUtf8(e.what())));
        QCoreApplication::exit(1);
    }
}

QCoro::Task<QString> _appVersion() {
    try {
        co_return QCoreApplication::applicationVersion();
    } catch (...) {
        co_return QString();
    }
}

void appShutdown() {
    loadingWindow().reset();
    engine().reset();
    ServiceRegistry::instance().reset();
    // No receive thread may outlive the program's objects: a connection
    // closed just before lingers until the broker has its last bytes.
    MqttReceiveThread::waitForThreads(std::chrono::milliseconds(MqttTransport::kLingerMs + 1000));
}
