#include "main.h"

#include "run_task.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <gtest/gtest.h>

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
    QWindow* created = nullptr;
    EntryHooks hooks;
    hooks.mainWindowCreated = [&](QWindow* w) { created = w; };
    test_support::runTask(appMain({}, hooks));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->title(), QStringLiteral("Ombrix"));
    EXPECT_TRUE(test_support::waitUntil([&] { return created->isVisible(); }));

    // Closing the last window ends the application.
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    created->close();
    EXPECT_TRUE(test_support::waitUntil([&] { return !created->isVisible(); }));
    appShutdown();
}
