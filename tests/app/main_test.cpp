#include "app/main.h"

#include "vlm_kit/src/controller/vlm_local_database_controller.h"
#include "vlm_kit/src/controller/vlm_session_controller.h"
#include "app/documentation/check_service.h"
#include "app/documentation/discovery_service.h"
#include "app/documentation/documentation_service.h"
#include "app/message_viewer/message_viewer.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/project/project_manager.h"
#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recorder_service.h"
#include "app/recorder/storage/recording_library.h"
#include "app/shell/mqtt_connection_viewmodel.h"
#include "app/simulator/engine/simulator.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_navigation_service.h"

#include "run_task.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace main_test {

TEST(EntryPoint, ModeChoice) {
    const std::vector<std::pair<QStringList, bool>> cases = {
        {{"--cli"}, true},
        {{"--cli", "--app-version=1.0.0", "projects"}, true},
        {{}, false},
        {{"--CLI"}, false},
        {{" --cli"}, false},
        {{"-cli"}, false},
        {{"cli"}, false},
        {{"projects", "--cli"}, false},
    };
    for (const auto& [args, cli] : cases) {
        EXPECT_EQ(isCommandLineMode(args), cli) << args.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(EntryPoint, WindowModeShowsTheMainWindowAndClosesCleanly) {
    // A home of its own: window mode creates "local.db" in the documents folder.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("OmbrixTest"));

    QWindow* created = nullptr;
    EntryHooks hooks;
    hooks.mainWindowCreated = [&](QWindow* w) { created = w; };
    test_support::runTask(appMain({}, hooks));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->title(), QStringLiteral("Ombrix"));
    EXPECT_TRUE(QFile::exists(QDir(home.path()).filePath(QStringLiteral("Documents/local.db"))));
    // The database opened first, then the long-lived services in their fixed order.
    EXPECT_EQ(ServiceRegistry::instance().order(),
              (std::vector<std::type_index>{typeid(VlmLocalDatabaseController), typeid(VlmSessionController), typeid(VlmNavigationService),
                                            typeid(MqttAdapter), typeid(ProjectManager), typeid(MessageViewer),
                                            typeid(RecordingLibrary), typeid(Simulator), typeid(RecorderService), typeid(PlaybackService),
                                            typeid(RecordingAnalysisService), typeid(DocumentationService),
                                            typeid(DiscoveryService), typeid(CheckService), typeid(MqttConnectionViewmodel)}));
    // The recordings live in the default folder, and closing a project while
    // recording asks the user first.
    EXPECT_EQ(ServiceRegistry::instance().get<RecordingLibrary>().location(),
              QDir(home.path()).filePath(QStringLiteral("Documents/Ombrix/Recordings")));
    EXPECT_TRUE(static_cast<bool>(ServiceRegistry::instance().get<RecorderService>().closeConfirmation));
    // Playback gets what the simulation leaves of the shared budget.
    EXPECT_DOUBLE_EQ(ServiceRegistry::instance().get<PlaybackService>().availableRate(),
                     1000 - ServiceRegistry::instance().get<Simulator>().runner().runningRate());
    EXPECT_TRUE(test_support::waitUntil([&] { return created->isVisible(); }));
    // Its screens follow its first frame.
    EXPECT_TRUE(test_support::waitUntil([&] { return created->property("page").value<QObject*>() != nullptr; }));

    // Closing the last window asks the main page, which lets an application
    // without a changed project end.
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    created->close();
    EXPECT_TRUE(test_support::waitUntil([&] { return !created->isVisible(); }));
    appShutdown();
}

}  // namespace main_test
