/*
 * Checks the documentation overview: its counts, its clear button and its table of topics. The
 * first two tests work on the models without a window: a model gets the shared viewmodel through
 * setViewmodel and derives its numbers or rows from the open documentation and the selection. The
 * last test shows the page itself, reads the texts on screen, types into the title and follows a
 * link to a topic. Tests can open several documentations in a row, and the page has to follow each
 * time.
 */
#include "app/documentation/widgets/doc_overview_model.h"
#include "app/documentation/widgets/doc_topics_table_model.h"
#include "app/documentation/widgets/documentation_page_state.h"
#include "doc_page_window.h"
#include "doc_viewmodel_world.h"
#include "english_table.h"
#include "qml_window.h"
#include "text_contrast.h"

#include <QDir>
#include <QQuickItem>
#include <gtest/gtest.h>

namespace doc_overview_test {

using doc_viewmodel_world::node;
using doc_viewmodel_world::q;
using test_support::QmlWindow;
using test_support::typeText;

class DocOverviewTest : public test_support::DocPageTest<doc_viewmodel_world::DocViewmodelWorld> {
protected:
    // A project whose documentation has a title, an owner and revision 7.
    std::shared_ptr<Project> openTitled(std::vector<DocNodePtr> nodes) {
        // Title, owner and revision are set before the project is opened, so they are part of what
        // the page first shows.
        auto project = std::make_shared<Project>(MqttSettings(q("127.0.0.1"), q("doc-vm"), 1883), q("P"));
        project->documentation.nodes = std::move(nodes);
        // The nodes are assigned as a whole list in the order the test gives, so they are sorted
        // here before opening.
        project->documentation.sortNodes();
        project->documentation.title = q("Plant A");
        project->documentation.owner = q("Operations");
        project->documentation.revision = 7;
        test_support::runTask(manager.openProject(project));
        return project;
    }
    // Returns -1 when the counter isn't visible or has no value item, which keeps a missing
    // counter apart from one that shows 0.
    int countOf(const char* name) {
        QQuickItem* count = visible(name);
        QQuickItem* value = count ? QmlWindow::findVisual(count, q("docCountValue")) : nullptr;
        return value ? value->property("text").toString().toInt() : -1;
    }
};

// Starts from a node that has a topic and lets edit change it before it becomes part of a
// documentation, so no change notification is needed. edit has to hold a function; calling an
// empty one throws.
DocNodePtr topic(const char* path, std::function<void(DocNode&)> edit) {
    auto n = node(path);
    edit(*n);
    return n;
}

// The overview's cases: its counts, its clear button and its table.
TEST_F(DocOverviewTest, CountsClearButtonAndTable) {
    struct Case {
        const char* name;
        std::vector<DocNodePtr> nodes;
        DocOverviewCounts counts;
        bool canClear;
        QStringList rows;
    };
    // In the last case the namespace dev isn't counted, which leaves three topics. dev/{id}/t is
    // the one template. dev/x is both the deprecated topic and the undocumented one, because a
    // description of blanks counts as none.
    const std::vector<Case> cases = {
        {"namespaces only", {node("a", false), node("a/b", false)}, {0, 0, 0, 0}, true, {}},
        {"empty", {}, {0, 0, 0, 0}, false, {}},
        {"templates, blank descriptions, deprecated",
         {topic("dev/{id}/t", [](DocNode& n) { n.parameters = {DocParameter{q("id")}}; n.description = q("Said"); }),
          topic("dev/x", [](DocNode& n) { n.description = q("   "); n.status = DocStatus::deprecated; }),
          topic("dev/y", [](DocNode& n) { n.description = q("y"); }),
          node("dev", false)},
         {3, 1, 1, 1},
         true,
         {q("dev/x"), q("dev/y"), q("dev/{id}/t")}},  // children in name order
    };
    // Each case opens its own project and builds new models, so no rows or counts carry over from
    // the case before.
    for (const Case& c : cases) {
        auto project = open(c.nodes);
        DocOverviewModel overview;
        overview.setViewmodel(viewmodel.get());
        EXPECT_EQ(DocOverviewCounts::of(&project->documentation), c.counts) << c.name;
        EXPECT_EQ(overview.topicCount(), c.counts.topics) << c.name;
        // Clearing depends on there being nodes, not topics: with namespaces only the topic count
        // is 0 and there is still something to clear.
        EXPECT_EQ(overview.canClear(), c.canClear) << c.name;
        DocTopicsTableModel table;
        table.setViewmodel(viewmodel.get());
        QStringList paths;
        for (const DocTopicRow& row : table.rows()) paths << row.relativePath;
        EXPECT_EQ(paths, c.rows) << c.name;
    }
}

TEST_F(DocOverviewTest, RowsBelowAnEntryAndIntervalTexts) {
    // Neither a/b nor a/b/c has a node of its own; they exist as levels above other nodes. The
    // test still selects a/b and expects rows below it.
    open({node("a", false), topic("a/b/c/d", [](DocNode& n) {
              n.title = q("Speed");
              n.topic->interval.kind = IntervalKind::periodic;
              n.topic->interval.nominalMs = 5000;
              n.topic->payload.format = PayloadFormat::number;
              n.status = DocStatus::stable;
          }),
          topic("a/b/e", [](DocNode& n) { n.topic->interval.kind = IntervalKind::periodic; }), node("a/b/f", false),
          node("z")});
    // Under the root the full paths, depth first in name order.
    std::vector<DocTopicRow> all = DocTopicsTableModel::rowsOf(*viewmodel->tree());
    // Five nodes give three rows, since the namespaces a and a/b/f are left out. a/b/c/d comes
    // before a/b/e because the branch c is walked to its end first.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].relativePath, q("a/b/c/d"));
    EXPECT_EQ(all[1].relativePath, q("a/b/e"));
    EXPECT_EQ(all[2].relativePath, q("z"));
    // Under a/b the paths below it.
    viewmodel->select(q("a/b"));
    DocTopicsTableModel table;
    // With this on, the rows start at the selected entry instead of the root. relativePath loses
    // the "a/b/" in front, while key keeps the full path that a link needs.
    table.setFollowsSelection(true);
    table.setViewmodel(viewmodel.get());
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_TRUE(table.entryHasChildren());
    const DocTopicRow& d = table.rows()[0];
    EXPECT_EQ(d.key, q("a/b/c/d"));
    EXPECT_EQ(d.relativePath, q("c/d"));
    EXPECT_EQ(d.title, q("Speed"));
    EXPECT_EQ(d.format, q("Number"));
    // The 5000 ms are shown in the largest fitting unit, after the kind of interval.
    EXPECT_EQ(d.interval, q("Periodic · 5 s"));
    EXPECT_EQ(d.status, q("Stable"));
    EXPECT_EQ(table.rows()[1].relativePath, q("e"));
    EXPECT_EQ(table.rows()[1].interval, q("Periodic"));  // no nominal period
    // A title typed elsewhere changes that row in place.
    QSignalSpy reset(&table, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&table, &QAbstractItemModel::rowsRemoved);
    // The title is written straight into the node, which tells nobody; notifyChanged is what makes
    // the table compare its rows again.
    documentation.documentation()->nodeAt(q("a/b/e"))->title = q("Else");
    documentation.notifyChanged();
    EXPECT_EQ(table.rows()[1].title, q("Else"));
    EXPECT_EQ(changed.count(), 1);
    // One dataChanged and no reset matter to a view: on a reset it drops its state and builds its
    // rows anew.
    EXPECT_EQ(reset.count() + removed.count(), 0);
    // A link selects the full path.
    table.select(q("a/b/c/d"));
    EXPECT_EQ(viewmodel->selectedPath(), q("a/b/c/d"));
    // The table follows the selection to the topic just selected. That one has nothing below it,
    // so the table is empty.
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_FALSE(table.entryHasChildren());
}

TEST_F(DocOverviewTest, TheOverviewOnScreen) {
    auto project = openTitled({node("plant", false),
                         topic("plant/line/speed", [](DocNode& n) {
                             n.title = q("Line speed");
                             n.topic->interval.kind = IntervalKind::periodic;
                             n.topic->interval.nominalMs = 5000;
                             n.topic->payload.format = PayloadFormat::number;
                         }),
                         topic("plant/{site}/temp", [](DocNode& n) { n.parameters = {DocParameter{q("site")}}; }),
                         topic("plant/old", [](DocNode& n) {
                             n.status = DocStatus::deprecated;
                             n.description = q("Replaced by the line speed");
                         })});
    show();
    ASSERT_TRUE(visible("docOverview"));
    EXPECT_EQ(visible("docOverviewRevision")->property("text").toString(), q("Revision 7"));
    EXPECT_EQ(countOf("docCountTopics"), 3);
    EXPECT_EQ(countOf("docCountTemplates"), 1);
    // The speed and {site} topics have no description, and a title doesn't make up for it.
    // plant/old has one and counts as deprecated only.
    EXPECT_EQ(countOf("docCountUndocumented"), 2);
    EXPECT_EQ(countOf("docCountDeprecated"), 1);
    EXPECT_TRUE(visible("docClearAllButton")->isEnabled());
    // This item is used again for the click on the link below, so the row has to survive the
    // typing in between.
    QQuickItem* row = visible("docTopicRow:plant/line/speed");
    ASSERT_TRUE(row);
    EXPECT_EQ(QmlWindow::findVisual(row, q("docTopicInterval"))->property("text").toString(), q("Periodic · 5 s"));
    EXPECT_GE(test_support::textContrast(visible("docOverviewRevision")), 4.5);
    // Saving an image doesn't create its directory, so that is done first.
    QDir().mkpath(QStringLiteral(OMBRIX_SCREENSHOT_DIR));
    window->window->grabWindow().save(QStringLiteral(OMBRIX_SCREENSHOT_DIR "/documentation_overview.png"));

    // Typing into the title goes through the root editor model; the field
    // keeps its focus and its text.
    QQuickItem* title = QmlWindow::findVisual(visible("docOverviewTitleField"), q("docFieldInput"));
    ASSERT_TRUE(title);
    window->click(title);
    // The click puts the cursor where it hits the text. End moves it behind "Plant A", so that "
    // north" is appended and not inserted.
    QTest::keyClick(window->window, Qt::Key_End);
    typeText(window->window, QStringLiteral(" north"));
    window->settle(50);
    EXPECT_EQ(project->documentation.title, q("Plant A north"));
    // Each key changes the documentation, which notifies the page in turn. That must not rebuild
    // the field, or focus and cursor would be lost in the middle of a word.
    EXPECT_TRUE(title->hasActiveFocus());
    EXPECT_EQ(title->property("text").toString(), q("Plant A north"));

    // A link selects its topic and the editor takes the overview's place.
    window->click(QmlWindow::findVisual(row, q("docTopicLink")));
    window->settle(100);
    EXPECT_EQ(viewmodel->selectedPath(), q("plant/line/speed"));
    EXPECT_FALSE(visible("docOverview"));
    EXPECT_TRUE(visible("topicDocEditor"));

    // Namespaces only: nothing counted, the hint instead of the table, and
    // still something to clear; empty: nothing to clear.
    open({node("a", false)});
    window->settle(100);
    EXPECT_EQ(countOf("docCountTopics"), 0);
    EXPECT_TRUE(visible("docNoTopics"));
    EXPECT_TRUE(visible("docClearAllButton")->isEnabled());
    open({});
    window->settle(100);
    EXPECT_FALSE(visible("docClearAllButton")->isEnabled());
}

}  // namespace doc_overview_test
