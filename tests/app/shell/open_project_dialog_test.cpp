// The stored projects in the window: the recent-projects panel of the
// no-project view and the open-project dialog behind Ctrl+O.

#include "main_window_fixture.h"

#include "app/project/local_store.h"

namespace open_project_dialog_test {

using test_support::runTask;
using test_support::waitUntil;

// The window over a store that holds `stored` before the window is built.
class ProjectPicking : public MainWindow {
protected:
    struct Stored {
        QString name;
        int day;  // used on 2024-05-<day> at 08:30; never when 0
        MqttProtocolVersion version = MqttProtocolVersion::v5;
    };

    ProjectPicking() { realProjectDialogs = true; }

    void SetUp() override {
        for (const Stored& s : stored) {
            Project project(MqttSettings(QStringLiteral("broker.local"), QStringLiteral("c-") + s.name, 1883), s.name);
            project.mqttSettings.protocolVersion = s.version;
            if (s.day > 0) project.lastUsed = DateTime::local(2024, 5, s.day, 8, 30);
            runTask(LocalStore().saveProject(std::move(project), std::nullopt));
        }
        MainWindow::SetUp();
    }

    // Waits until `name` is open and stored, and the lists that reload on
    // its save have read the store.
    void waitOpened(const QString& name) {
        ASSERT_TRUE(waitUntil([&] { return manager->currentProject() && !manager->hasProjectChanged(); }));
        EXPECT_EQ(manager->currentProject()->name, name);
        runTask(LocalStore().getProjects());
    }

    std::vector<Stored> stored;

    // Finds a visible item by name in the window's visual tree, popups
    // and delegates included.
    static QQuickItem* find(QQuickItem* from, const QString& name) {
        if (!from || !from->isVisible()) return nullptr;
        if (from->objectName() == name) return from;
        for (QQuickItem* child : from->childItems())
            if (QQuickItem* found = find(child, name)) return found;
        return nullptr;
    }
    QQuickItem* part(const QString& name) const { return find(window->contentItem(), name); }
    QQuickItem* entry(int index) const { return part(QStringLiteral("openProjectEntry%1").arg(index)); }
    QQuickItem* card(int index) const { return part(QStringLiteral("recentProjectCard%1").arg(index)); }
    // The names the dialog's list shows, top to bottom.
    QStringList listed() const {
        QStringList names;
        for (int i = 0; entry(i); ++i) names << entry(i)->property("modelData").toMap().value("name").toString();
        return names;
    }
    QStringList cards() const {
        QStringList names;
        for (int i = 0; card(i); ++i) names << card(i)->property("modelData").toMap().value("name").toString();
        return names;
    }
    void showOpenDialog() {
        keys(Qt::Key_O);
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        settle(300);
    }
};

class FourProjects : public ProjectPicking {
protected:
    FourProjects() { stored = {{"p1", 1}, {"p2", 2}, {"p3", 3}, {"p4", 4}}; }
};

class ThreeProjects : public ProjectPicking {
protected:
    ThreeProjects() {
        stored = {{"Test bench", 0}, {"Plant floor", 3}, {"Warehouse", 2, MqttProtocolVersion::v311}};
    }
};

TEST_F(FourProjects, ThePanelShowsTheStoredProjectsAsCardsInRowsOfThree) {
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 4; }));
    settle(200);
    EXPECT_EQ(cards(), (QStringList{"p4", "p3", "p2", "p1"}));
    // A full row, then one card at a third of the width under the first.
    const QPointF first = card(0)->mapToScene(QPointF(0, 0));
    const QPointF third = card(2)->mapToScene(QPointF(0, 0));
    const QPointF fourth = card(3)->mapToScene(QPointF(0, 0));
    EXPECT_EQ(first.y(), third.y());
    EXPECT_GT(third.x(), first.x() + 2 * card(0)->width());
    EXPECT_EQ(fourth.x(), first.x());
    EXPECT_GE(fourth.y(), first.y() + card(0)->height() + 16);
    EXPECT_EQ(card(3)->width(), card(0)->width());
    shoot(QStringLiteral("recent-projects"));

    // Tapping a card opens its project; saving reloads the panel behind it.
    click(card(1));
    waitOpened(QStringLiteral("p3"));
}

TEST_F(ProjectPicking, EmptyStoreShowsTheEmptyTextAndAnEmptyDialog) {
    ASSERT_TRUE(waitUntil([&] { return part(QStringLiteral("recentProjectsEmpty")) != nullptr; }));
    auto* empty = part(QStringLiteral("recentProjectsEmpty"));
    EXPECT_EQ(empty->property("text").toString(), VlmTranslator::instance().t(QStringLiteral("recentprojects.empty")));
    shoot(QStringLiteral("no-project"));
    click(part(QStringLiteral("recentOpenProjectButton")));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    settle(200);
    EXPECT_TRUE(listed().isEmpty());
    click(part(QStringLiteral("openProjectCancelButton")));
    EXPECT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
}

TEST_F(ThreeProjects, CtrlOListsTheProjectsAndATapOpensOneAndClosesTheDialog) {
    showOpenDialog();
    EXPECT_EQ(dialog()->property("title").toString(), VlmTranslator::instance().t(QStringLiteral("open_project.title")));
    EXPECT_EQ(listed(), (QStringList{"Plant floor", "Warehouse", "Test bench"}));
    shoot(QStringLiteral("open-project-dialog"));
    click(entry(1));
    waitOpened(QStringLiteral("Warehouse"));
    EXPECT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
}

TEST_F(ThreeProjects, CancelKeepsTheOpenProjectOpen) {
    auto project = brokerProject(QStringLiteral("Open one"));
    open(project);
    showOpenDialog();
    // The project stays open behind the list.
    EXPECT_EQ(manager->currentProject(), project);
    click(part(QStringLiteral("openProjectCancelButton")));
    EXPECT_TRUE(waitUntil([&] { return openDialogs().isEmpty(); }));
    settle(100);
    EXPECT_EQ(manager->currentProject(), project);
    EXPECT_EQ(runTask(LocalStore().getProjects()).size(), 4u);
}

TEST_F(ThreeProjects, TheBinDeletesAtOnceAndTheDialogStays) {
    showOpenDialog();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 3; }));
    auto* bin = find(entry(0), QStringLiteral("deleteProjectButton"));
    click(bin);
    ASSERT_TRUE(waitUntil([&] { return listed() == QStringList{"Warehouse", "Test bench"}; }));
    EXPECT_NE(dialog(), nullptr);
    EXPECT_EQ(manager->currentProject(), nullptr);
    // The panel behind the dialog follows through the saved event.
    EXPECT_TRUE(waitUntil([&] { return cards() == QStringList{"Warehouse", "Test bench"}; }));
}

}  // namespace open_project_dialog_test
