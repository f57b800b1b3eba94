/*
 * Drives one ProjectManager through opening, saving, closing, renaming and deleting projects, and
 * judges it by the order of its events, by its own state and by what a separate LocalStore reads
 * back. The fixture gathers the disconnect callback, the signals and the save question in one
 * string log, so a test compares a whole sequence at once, mostly after clearing what its setup
 * logged. Coroutines run to their end through runTask, and several callbacks yield to the event
 * loop first, so the manager has to wait for them.
 */
#include "app/project/project_manager.h"

#include "app/project/local_store.h"
#include "app/common/utils/yield_to_loop.h"
#include "run_task.h"
#include "vlm_kit/src/service/errors.h"
#include "settings_sandbox.h"

#include <gtest/gtest.h>

#include <functional>

namespace project_manager_test {

using test_support::runTask;

// Each call makes a new object, so comparing pointers tells which project is open. The one
// subscription and the one documentation node must stay: later tests index topicSubscriptions[0]
// and documentation.nodes[0] without checking the size.
std::shared_ptr<Project> project(const QString& name) {
    auto p = std::make_shared<Project>(MqttSettings(QStringLiteral("h"), QStringLiteral("c"), 1883), name);
    p->topicSubscriptions.emplace_back(QStringLiteral("a/#"), MqttQos::atMostOnce,
                                       TopicSubscription::Options{TopicColor(0xFF3F51B5)});
    p->documentation.nodes.push_back(std::make_shared<DocNode>(QStringLiteral("a")));
    return p;
}

// Keeps the order of the list, so a comparison with the result also checks the sorting.
QStringList names(const std::vector<Project>& projects) {
    QStringList out;
    for (const auto& p : projects) out << p.name;
    return out;
}

// Each test gets its own instance, so the log, the answer and any guards added to the manager
// never reach the next test.
class ProjectManagerTest : public ::testing::Test {
protected:
    ProjectManagerTest()
        : manager([this]() -> QCoro::Task<> {
              // The entry is written only after a turn of the event loop. "disconnect" standing
              // before "closed" in the log therefore shows that the manager waited for the
              // callback to finish.
              co_await yieldToLoop();
              log << QStringLiteral("disconnect");
          }) {
        // These lambdas have no context object, so the connections last as long as the manager
        // does.
        QObject::connect(&manager, &ProjectManager::projectOpenedEvent, [this] { log << QStringLiteral("opened"); });
        QObject::connect(&manager, &ProjectManager::projectClosedEvent, [this] { log << QStringLiteral("closed"); });
        QObject::connect(&manager, &ProjectManager::projectSavedEvent, [this] { log << QStringLiteral("saved"); });
        // The member is read when the question is asked, so a test may set it at any time before
        // the close. True saves and closes, false closes without saving, and an empty value
        // cancels the close.
        manager.onClosingNotSaved = [this]() -> QCoro::Task<std::optional<bool>> {
            co_await yieldToLoop();
            log << QStringLiteral("asked");
            co_return answer;
        };
    }

    // Reads through a new LocalStore instead of asking the manager, so the result is what was
    // really stored.
    std::vector<Project> stored() { return runTask(LocalStore().getProjects()); }
    // Returns a copy of the first entry with that name. Callers that dereference the result at
    // once rely on the entry being there; where it may be absent they test has_value() first.
    std::optional<Project> storedNamed(const QString& name) {
        for (auto& p : stored()) {
            if (p.name == name) return p;
        }
        return std::nullopt;
    }

    test_support::SettingsSandbox sandbox;
    QStringList log;
    // Yes by default, so a test that expects no question would see "asked" in its log, not a
    // cancelled close.
    std::optional<bool> answer = true;
    // Must stay the last member: its callbacks write to the log and read the answer, so it has to
    // be built after them and destroyed before them.
    ProjectManager manager;
};

TEST_F(ProjectManagerTest, OpeningWhileAnotherIsOpenSavesItWithoutAskingThenOpens) {
    auto first = project(QStringLiteral("First"));
    ASSERT_TRUE(runTask(manager.openProject(first)));
    // The first open takes the closing path too, although nothing was open: disconnect and closed
    // come first. The new project is then stored before opened is raised.
    EXPECT_EQ(log, (QStringList{QStringLiteral("disconnect"), QStringLiteral("closed"), QStringLiteral("saved"),
                                QStringLiteral("opened")}));
    // The manager shares this object with the test, so an edit made here is an edit of the open
    // project.
    first->recentTopics << QStringLiteral("changed");
    ASSERT_TRUE(manager.hasProjectChanged());

    log.clear();
    const DateTime before = DateTime::now();
    auto second = project(QStringLiteral("Second"));
    ASSERT_TRUE(runTask(manager.openProject(second)));
    // The first "saved" is the pending change of First, written before the connection is dropped;
    // the second is the new project being stored. "asked" is missing because switching projects
    // saves without the question.
    EXPECT_EQ(log, (QStringList{QStringLiteral("saved"), QStringLiteral("disconnect"), QStringLiteral("closed"),
                                QStringLiteral("saved"), QStringLiteral("opened")}));
    EXPECT_EQ(manager.currentProject(), second);
    EXPECT_FALSE(manager.hasProjectChanged());
    EXPECT_EQ(storedNamed(QStringLiteral("First"))->recentTopics, QStringList{QStringLiteral("changed")});
    const auto lastUsed = storedNamed(QStringLiteral("Second"))->lastUsed;
    ASSERT_TRUE(lastUsed);
    // The allowance covers the lost microseconds: a time of 10.123456 s kept as 10.123 s lies 456
    // microseconds before a moment taken just ahead of it.
    EXPECT_FALSE(lastUsed->isBefore(before.addMicroseconds(-1000)));  // stored to the millisecond
    EXPECT_FALSE(lastUsed->isUtc());
}

TEST_F(ProjectManagerTest, AGuardThatRefusesStopsBothCloseAndOpen) {
    auto open = project(QStringLiteral("Open"));
    ASSERT_TRUE(runTask(manager.openProject(open)));
    open->recentTopics << QStringLiteral("unsaved");
    QStringList asked;
    // The handle is dropped here because this guard stays registered; only the refusing one is
    // removed later. The guards hold references to locals of this test, so none may run after its
    // body ends.
    manager.addCloseGuard([&]() -> QCoro::Task<bool> {
        asked << QStringLiteral("first");
        co_return true;
    });
    auto refusing = manager.addCloseGuard([&]() -> QCoro::Task<bool> {
        co_await yieldToLoop();
        asked << QStringLiteral("refusing");
        co_return false;
    });
    manager.addCloseGuard([&]() -> QCoro::Task<bool> {
        asked << QStringLiteral("later");
        co_return true;
    });
    log.clear();

    EXPECT_FALSE(runTask(manager.closeProject()));
    EXPECT_FALSE(runTask(manager.openProject(project(QStringLiteral("Other")))));
    // Two attempts, two rounds. Guards are asked in the order they were added and the first
    // refusal ends the round, so "later" is not reached in either.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("first"), QStringLiteral("refusing"), QStringLiteral("first"),
                                  QStringLiteral("refusing")}));
    EXPECT_TRUE(log.isEmpty()) << log.join(u',').toStdString();  // no question, no disconnect, no event
    EXPECT_EQ(manager.currentProject(), open);
    EXPECT_TRUE(manager.hasProjectChanged());
    EXPECT_FALSE(storedNamed(QStringLiteral("Other")).has_value());

    manager.removeCloseGuard(refusing);
    asked.clear();
    // The argument gets past the save question but not past the guards: both remaining ones are
    // still asked, and with the refusing one gone the round reaches "later".
    EXPECT_TRUE(runTask(manager.closeProject(true)));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("first"), QStringLiteral("later")}));
}

TEST_F(ProjectManagerTest, AGuardThatFailsEndsTheCloseWithItsErrorAndKeepsTheProject) {
    auto open = project(QStringLiteral("Open"));
    ASSERT_TRUE(runTask(manager.openProject(open)));
    manager.addCloseGuard([]() -> QCoro::Task<bool> {
        co_await yieldToLoop();
        throw StateError(QStringLiteral("recorder busy"));
    });
    // The exception crosses the manager's coroutine and comes out of runTask. The close has to
    // stop before it lets go of the current project.
    EXPECT_THROW(runTask(manager.closeProject()), StateError);
    EXPECT_EQ(manager.currentProject(), open);
}

TEST_F(ProjectManagerTest, SaveQuestionAnswers) {
    struct Case {
        std::optional<bool> answer;
        bool closed;
        bool stored;
    };
    // Columns are the answer, whether the project closes, and whether the edit reaches the store.
    // Only yes gives both; cancel gives neither.
    const Case cases[] = {{true, true, true}, {false, true, false}, {std::nullopt, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? (*c.answer ? "yes" : "no") : "cancel");
        auto p = project(QStringLiteral("P"));
        // Opening stores a fresh P whose subscription is not paused. This overwrites what the yes
        // case saved, so the no case cannot pass or fail on a leftover value.
        ASSERT_TRUE(runTask(manager.openProject(p)));
        p->topicSubscriptions[0].paused = true;
        answer = c.answer;
        log.clear();
        EXPECT_EQ(runTask(manager.closeProject()), c.closed);
        EXPECT_EQ(log.contains(QStringLiteral("disconnect")), c.closed);
        // The question has to come before the disconnect, because a cancel must leave the
        // connection as it was.
        EXPECT_EQ(log.first(), QStringLiteral("asked"));
        EXPECT_EQ(manager.currentProject() == nullptr, c.closed);
        EXPECT_EQ(storedNamed(QStringLiteral("P"))->topicSubscriptions[0].paused, c.stored);
        if (!c.closed) {
            EXPECT_TRUE(manager.hasProjectChanged());
            // The answer still says cancel at this point, so only the argument lets this close
            // succeed and leave the manager empty.
            ASSERT_TRUE(runTask(manager.closeProject(true)));
        }
    }
}

TEST_F(ProjectManagerTest, UnchangedProjectClosesWithoutTheQuestion) {
    ASSERT_TRUE(runTask(manager.openProject(project(QStringLiteral("P")))));
    manager.currentProject()->documentation.nodes[0]->review = DocReviewState::changed;  // a review mark is no change
    EXPECT_FALSE(manager.hasProjectChanged());
    log.clear();
    EXPECT_TRUE(runTask(manager.closeProject()));
    // Neither "asked" nor "saved" appears, since there is nothing to keep, but the connection is
    // still dropped.
    EXPECT_EQ(log, (QStringList{QStringLiteral("disconnect"), QStringLiteral("closed")}));
    EXPECT_FALSE(manager.hasProjectChanged());
}

TEST_F(ProjectManagerTest, ClosingWithNoProjectStillDisconnectsAndRaisesClosed) {
    bool guardAsked = false;
    manager.addCloseGuard([&]() -> QCoro::Task<bool> {
        guardAsked = true;
        // A refusal would make the close fail, so the true result and the untouched flag both show
        // that guards are asked only while a project is open.
        co_return false;
    });
    EXPECT_TRUE(runTask(manager.closeProject()));
    EXPECT_FALSE(guardAsked);
    EXPECT_EQ(log, (QStringList{QStringLiteral("disconnect"), QStringLiteral("closed")}));
    runTask(manager.saveProject());  // nothing to save
    EXPECT_TRUE(stored().empty());
}

TEST_F(ProjectManagerTest, SavedProjectCountsAsUnchangedUntilItChanges) {
    auto p = project(QStringLiteral("P"));
    ASSERT_TRUE(runTask(manager.openProject(p)));
    EXPECT_FALSE(manager.hasProjectChanged());
    p->topicColors.insert(QStringLiteral("a/new"), TopicColor(0xFF000000));
    EXPECT_TRUE(manager.hasProjectChanged());
    // Saving makes the present content the new point of comparison; the next edit is measured from
    // here and no longer from the opening.
    runTask(manager.saveProject());
    EXPECT_FALSE(manager.hasProjectChanged());
    p->topicSubscriptions[0].color = TopicColor(0xFF4CAF50);
    EXPECT_TRUE(manager.hasProjectChanged());
}

TEST_F(ProjectManagerTest, AnyChangeAmongManyTopicColoursCountsAsAChange) {
    auto p = project(QStringLiteral("P"));
    constexpr int kColors = 100'000;
    auto topic = [](int i) { return QStringLiteral("plant/sensor-%1").arg(i); };
    for (int i = 0; i < kColors; ++i) p->topicColors.insert(topic(i), TopicColor(0xFF3F51B5));
    ASSERT_TRUE(runTask(manager.openProject(p)));
    ASSERT_FALSE(manager.hasProjectChanged());

    struct Case {
        const char* what;
        std::function<void(InsertionOrderedMap<TopicColor>&)> change;
    };
    // The edits are as small as they can be, so a comparison by size, by sample or by key would
    // miss some. The first changes the lowest colour byte from B5 to B4, the second only the top
    // byte. Moving topic 7 to the end keeps the same pairs, so order counts as content too.
    const std::vector<Case> cases{
        {"first recoloured", [&](auto& c) { c.insert(topic(0), TopicColor(0xFF3F51B4)); }},
        {"middle recoloured", [&](auto& c) { c.insert(topic(kColors / 2), TopicColor(0x003F51B5)); }},
        {"last recoloured", [&](auto& c) { c.insert(topic(kColors - 1), TopicColor(0xFF2196F3)); }},
        {"one removed", [&](auto& c) { c.remove(topic(1234)); }},
        {"one moved to the end", [&](auto& c) { c.remove(topic(7)); c.insert(topic(7), TopicColor(0xFF3F51B5)); }},
        {"one added", [&](auto& c) { c.insert(QStringLiteral("plant/new"), TopicColor(0xFF3F51B5)); }},
    };
    // Copied before the edits and put back after each one. The answer must then be false again,
    // which a mere "was touched" flag would not give.
    const InsertionOrderedMap<TopicColor> saved = p->topicColors;
    for (const Case& c : cases) {
        c.change(p->topicColors);
        EXPECT_TRUE(manager.hasProjectChanged()) << c.what;
        p->topicColors = saved;
        EXPECT_FALSE(manager.hasProjectChanged()) << c.what;
    }

    p->topicColors.insert(topic(42), TopicColor(0xFF4CAF50));
    runTask(manager.saveProject());
    EXPECT_FALSE(manager.hasProjectChanged());
    const std::optional<Project> stored = storedNamed(QStringLiteral("P"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->topicColors, p->topicColors);
}

TEST_F(ProjectManagerTest, RenamingTheOpenProjectReplacesItsStoredEntry) {
    // Stored directly, so there is an entry that the manager itself never opened or saved.
    runTask(LocalStore().saveProject(*project(QStringLiteral("Other")), std::nullopt));
    auto p = project(QStringLiteral("Old"));
    ASSERT_TRUE(runTask(manager.openProject(p)));
    EXPECT_EQ(runTask(manager.otherProjectNames()), QSet<QString>{QStringLiteral("Other")});
    // Only the object's name changes here. The save has to replace the entry under the name last
    // stored, or "Old" would remain beside "New".
    p->name = QStringLiteral("New");
    runTask(manager.saveProject());
    EXPECT_EQ(runTask(LocalStore().getStoredProjectNames()), (QStringList{QStringLiteral("Other"), QStringLiteral("New")}));
    EXPECT_EQ(runTask(manager.otherProjectNames()), QSet<QString>{QStringLiteral("Other")});
    runTask(manager.closeProject());
    // The name of the open project is left out of the others; once it is closed, "New" counts like
    // the rest.
    EXPECT_EQ(runTask(manager.otherProjectNames()), (QSet<QString>{QStringLiteral("Other"), QStringLiteral("New")}));
}

TEST_F(ProjectManagerTest, ListsByLastUseNeverUsedLast) {
    auto at = [](const char* name, std::optional<DateTime> when) {
        Project p = *project(QString::fromUtf8(name));
        p.lastUsed = when;
        return p;
    };
    // Saved in an order that is neither the expected one nor its reverse, so storage order cannot
    // pass for sorting. They bypass the manager because opening a project would replace its
    // lastUsed with the current time.
    for (const auto& p : {at("never", std::nullopt), at("2001", DateTime::local(2001, 1, 1)),
                          at("2000-01-01 00:00:01", DateTime::local(2000, 1, 1, 0, 0, 1)),
                          at("2024", DateTime::local(2024, 6, 1))}) {
        runTask(LocalStore().saveProject(p, std::nullopt));
    }
    const QStringList expected{QStringLiteral("2024"), QStringLiteral("2001"), QStringLiteral("2000-01-01 00:00:01"),
                               QStringLiteral("never")};
    EXPECT_EQ(names(runTask(manager.getProjects())), expected);

    // Opening under a stored name takes over that entry and adds no second one, so three names are
    // left after the deletion below.
    auto open = project(QStringLiteral("2001"));
    ASSERT_TRUE(runTask(manager.openProject(open)));
    log.clear();
    const auto remaining = runTask(manager.deleteProject(*project(QStringLiteral("2024"))));
    EXPECT_EQ(names(remaining), (QStringList{QStringLiteral("2001"), QStringLiteral("2000-01-01 00:00:01"), QStringLiteral("never")}));
    // Deleting another entry raises only the saved event; the open project is neither disconnected
    // nor closed.
    EXPECT_EQ(log, QStringList{QStringLiteral("saved")});

    // Deleting the open project's entry leaves it open; its next save stores it again.
    runTask(manager.deleteProject(*open));
    EXPECT_EQ(manager.currentProject(), open);
    runTask(manager.saveProject());
    EXPECT_TRUE(storedNamed(QStringLiteral("2001")).has_value());
}

TEST_F(ProjectManagerTest, TwoSavesIssuedBackToBackBothLand) {
    auto p = project(QStringLiteral("P"));
    ASSERT_TRUE(runTask(manager.openProject(p)));
    auto both = [&]() -> QCoro::Task<> {
        p->recentTopics << QStringLiteral("one");
        // A QCoro task starts running when it is called, so all three writes are under way before
        // the first is awaited.
        auto first = manager.saveProject();
        // This write comes from a different store object but goes to the same document, so neither
        // store may overwrite the other's part with an older copy.
        LocalStore other;
        auto second = other.savePlaybackOptions(QStringLiteral("rec"), ordered_json::parse(R"({"speed":3})"));
        p->recentTopics << QStringLiteral("two");
        auto third = manager.saveProject();
        co_await std::move(first);
        co_await std::move(second);
        co_await std::move(third);
    };
    runTask(both());
    EXPECT_EQ(storedNamed(QStringLiteral("P"))->recentTopics, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(runTask(LocalStore().getPlaybackOptions(QStringLiteral("rec"))), ordered_json::parse(R"({"speed":3})"));
    EXPECT_FALSE(manager.hasProjectChanged());
}

TEST_F(ProjectManagerTest, RenamesSavedBackToBackLeaveOneEntry) {
    auto p = project(QStringLiteral("A"));
    ASSERT_TRUE(runTask(manager.openProject(p)));
    auto both = [&]() -> QCoro::Task<> {
        p->name = QStringLiteral("B");
        // The second save begins before the first is awaited, yet it must replace "B" and not "A".
        // If it worked from the name known at opening, both "B" and "C" could remain.
        auto first = manager.saveProject();
        p->name = QStringLiteral("C");
        auto second = manager.saveProject();
        co_await std::move(first);
        co_await std::move(second);
    };
    runTask(both());
    EXPECT_EQ(runTask(LocalStore().getStoredProjectNames()), QStringList{QStringLiteral("C")});
    EXPECT_EQ(runTask(manager.otherProjectNames()), QSet<QString>{});
}

TEST_F(ProjectManagerTest, PasswordsOfTheOpenProjectGoToTheSecretStore) {
    auto p = project(QStringLiteral("P"));
    p->mqttSettings.password = QStringLiteral("s3cr3tPW");
    ASSERT_TRUE(runTask(manager.openProject(p)));
    // The text must be absent from the preferences document, yet the store returns it with the
    // project below, so it is kept apart and joined again on reading.
    EXPECT_FALSE(sandbox.document().contains(QStringLiteral("s3cr3tPW")));
    EXPECT_EQ(storedNamed(QStringLiteral("P"))->mqttSettings.password, QStringLiteral("s3cr3tPW"));
}

}  // namespace project_manager_test
