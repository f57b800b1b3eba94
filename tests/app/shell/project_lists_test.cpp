// The two lists of stored projects, the open-project dialog's and the
// recent-projects panel's, on a real project manager and local store.

#include "app/common/utils/diagnostics.h"
#include "app/project/local_store.h"
#include "app/project/project_manager.h"
#include "app/shell/open_project_viewmodel.h"
#include "app/shell/project_viewmodel.h"
#include "app/shell/recent_projects_viewmodel.h"

#include "run_task.h"
#include "settings_sandbox.h"

#include <QTest>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <ctime>
#include <stdexcept>

namespace project_lists_test {

using test_support::runTask;
using test_support::waitUntil;

class ProjectListsTest : public ::testing::Test {
protected:
    // Stores a project as if last used on 2024-05-<day> at 08:30 local time
    // (never used when `day` is 0).
    static void store(const QString& name, int day, MqttProtocolVersion version = MqttProtocolVersion::v5) {
        Project project(MqttSettings(QStringLiteral("broker.local"), QStringLiteral("c-") + name, 1883), name);
        project.mqttSettings.protocolVersion = version;
        if (day > 0) project.lastUsed = DateTime::local(2024, 5, day, 8, 30);
        runTask(LocalStore().saveProject(std::move(project), std::nullopt));
    }
    // Seven projects: "never" (stored first, never opened), then p1 … p6,
    // where a higher number was used more recently.
    static void storeSeven() {
        store(QStringLiteral("never"), 0);
        for (int i = 1; i <= 6; ++i) store(QStringLiteral("p%1").arg(i), i);
    }
    static QStringList names(const std::vector<Project>& projects) {
        QStringList out;
        for (const auto& p : projects) out << p.name;
        return out;
    }
    template <typename Vm>
    static void waitLoaded(const Vm& vm, std::size_t count) {
        ASSERT_TRUE(waitUntil([&] { return vm.projects().size() == count; })) << vm.projects().size();
    }

    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
};

TEST_F(ProjectListsTest, EmptyStoreLoadsToEmptyLists) {
    RecentProjectsViewmodel recent(manager);
    OpenProjectViewmodel dialog(manager);
    ASSERT_TRUE(waitUntil([&] { return recent.isLoaded(); }));
    EXPECT_TRUE(recent.projects().empty());
    EXPECT_TRUE(recent.projectMaps().isEmpty());
    EXPECT_TRUE(dialog.projects().empty());
}

TEST_F(ProjectListsTest, SevenProjectsMostRecentFirstAndSixOnThePanel) {
    storeSeven();
    RecentProjectsViewmodel recent(manager);
    OpenProjectViewmodel dialog(manager);
    waitLoaded(recent, 6u);
    waitLoaded(dialog, 7u);
    const QStringList newestFirst{"p6", "p5", "p4", "p3", "p2", "p1"};
    EXPECT_EQ(names(recent.projects()), newestFirst);
    // The project never opened comes after every used one, without a time.
    EXPECT_EQ(names(dialog.projects()), newestFirst + QStringList{"never"});
    const QVariantList maps = dialog.projectMaps();
    ASSERT_EQ(maps.size(), 7);
    EXPECT_EQ(maps.first().toMap().value("lastUsed").toString(), QStringLiteral("2024-05-06 08:30"));
    EXPECT_EQ(maps.last().toMap().value("lastUsed").toString(), QString());
}

TEST_F(ProjectListsTest, WhatACardShowsOfAProject) {
    // A zone away from UTC, so that a time held in UTC shows differently.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "XYZ-5:30");
    tzset();
    struct Case {
        MqttProtocolVersion version;
        std::optional<DateTime> lastUsed;
        QString broker;
        QString lastUsedText;
    };
    const std::vector<Case> cases{
        {MqttProtocolVersion::v5, DateTime::local(2024, 1, 2, 3, 4, 59), "plant.example:8883 | MQTT 5", "2024-01-02 03:04"},
        {MqttProtocolVersion::v311, DateTime::local(2023, 12, 31, 23, 59), "plant.example:8883 | MQTT 3.1.1", "2023-12-31 23:59"},
        // Stored in UTC: shown in local time.
        {MqttProtocolVersion::v311, DateTime::local(2024, 6, 1, 12, 0).toUtc(), "plant.example:8883 | MQTT 3.1.1", "2024-06-01 12:00"},
        {MqttProtocolVersion::v5, std::nullopt, "plant.example:8883 | MQTT 5", ""},
    };
    for (const auto& c : cases) {
        Project project(MqttSettings(QStringLiteral("plant.example"), QStringLiteral("c"), 8883), QStringLiteral("Plant"));
        project.mqttSettings.protocolVersion = c.version;
        project.lastUsed = c.lastUsed;
        const QVariantMap map = RecentProjectsViewmodel::projectMap(project);
        EXPECT_EQ(map.value("name").toString(), QStringLiteral("Plant"));
        EXPECT_EQ(map.value("host").toString(), QStringLiteral("plant.example"));
        EXPECT_EQ(map.value("broker").toString(), c.broker);
        EXPECT_EQ(map.value("lastUsed").toString(), c.lastUsedText) << c.broker.toStdString();
    }
    if (zone.isNull()) qunsetenv("TZ"); else qputenv("TZ", zone);
    tzset();
}

TEST_F(ProjectListsTest, DeleteInTheDialogUpdatesTheDialogAndThePanel) {
    storeSeven();
    RecentProjectsViewmodel recent(manager);
    OpenProjectViewmodel dialog(manager);
    waitLoaded(recent, 6u);
    waitLoaded(dialog, 7u);

    int notified = 0;
    dialog.addListener([&] { ++notified; });
    dialog.deleteProjectAt(0);  // p6
    waitLoaded(dialog, 6u);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(names(dialog.projects()), (QStringList{"p5", "p4", "p3", "p2", "p1", "never"}));
    // The panel reloads through the saved event: the never-used one moves up.
    ASSERT_TRUE(waitUntil([&] { return names(recent.projects()).contains(QStringLiteral("never")); }));
    EXPECT_EQ(names(recent.projects()), (QStringList{"p5", "p4", "p3", "p2", "p1", "never"}));
    EXPECT_EQ(names(runTask(LocalStore().getProjects())).size(), 6);
}

TEST_F(ProjectListsTest, TheLatestLoadWinsEvenWhenAnEarlierOneCompletesLast) {
    storeSeven();
    // The second load (the first after a save) reads the store at once but
    // answers only after the third load has published.
    int calls = 0;
    auto load = [&]() -> QCoro::Task<std::vector<Project>> {
        const int call = ++calls;
        std::vector<Project> projects = co_await manager.getProjects();
        if (call == 2) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(300);
            co_await timer;
        }
        co_return projects;
    };
    RecentProjectsViewmodel recent(manager, load);
    waitLoaded(recent, 6u);

    // Two changes in quick succession: the second load's read comes before
    // the delete, the third's after it.
    Q_EMIT manager.projectSavedEvent();
    runTask(manager.deleteProject(recent.projects().front()));  // p6, and a saved event
    EXPECT_EQ(recent.loadCount(), 3);
    const QStringList afterDelete{"p5", "p4", "p3", "p2", "p1", "never"};
    ASSERT_TRUE(waitUntil([&] { return names(recent.projects()) == afterDelete; }));
    // The stale second load completes now and is dropped.
    QTest::qWait(500);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(names(recent.projects()), afterDelete);
}

TEST_F(ProjectListsTest, AFailedLoadIsReportedAndShownAsEmpty) {
    QStringList lines;
    diagnostics::setSink([&](const QString& line) { lines << line; });
    RecentProjectsViewmodel recent(manager, []() -> QCoro::Task<std::vector<Project>> {
        throw std::runtime_error("store unreadable");
        co_return {};
    });
    ASSERT_TRUE(waitUntil([&] { return recent.isLoaded(); }));
    diagnostics::setSink({});
    EXPECT_TRUE(recent.projects().empty());
    EXPECT_EQ(lines, QStringList{QStringLiteral("Loading the recent projects failed: store unreadable")});
}

TEST_F(ProjectListsTest, ADisposedPanelNoLongerReloads) {
    RecentProjectsViewmodel recent(manager);
    ASSERT_TRUE(waitUntil([&] { return recent.isLoaded(); }));
    recent.dispose();
    Q_EMIT manager.projectSavedEvent();
    EXPECT_EQ(recent.loadCount(), 1);
}

TEST_F(ProjectListsTest, OpeningByIndexOpensThatStoredProject) {
    storeSeven();
    ProjectViewmodel project(&manager);
    OpenProjectViewmodel dialog(manager);
    waitLoaded(dialog, 7u);
    dialog.openProject(6, &project);  // "never"
    ASSERT_TRUE(waitUntil([&] { return manager.currentProject() != nullptr; }));
    EXPECT_EQ(manager.currentProject()->name, QStringLiteral("never"));
    EXPECT_TRUE(manager.currentProject()->lastUsed.has_value());
    // Out of range: nothing happens.
    dialog.openProject(7, &project);
    dialog.openProject(-1, &project);
    QTest::qWait(50);
    EXPECT_EQ(manager.currentProject()->name, QStringLiteral("never"));
}

}  // namespace project_lists_test
