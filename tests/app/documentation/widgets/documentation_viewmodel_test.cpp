/*
 * Tests the documentation view model without a window: selection, collapsed levels, filters,
 * import, export and the flat list of tree rows. Each test opens a project through the shared
 * world, calls the view model or edits a node directly, and then compares `rowPaths()`, single row
 * items or the current editor. Either the root editor or a node editor is present while a project
 * is open, depending on whether a path is selected. Edits made past the view model become visible
 * through `documentation.notifyChanged()`. Several tests also count the row model's signals, since
 * an edit must change rows in place and not reset the list.
 */
#include "app/documentation/export/csv_exporter.h"
#include "app/documentation/widgets/doc_node_editor_model.h"
#include "app/documentation/widgets/doc_root_editor_model.h"
#include "app/mqtt/mqtt_adapter.h"
#include "app/simulator/engine/simulator.h"
#include "doc_viewmodel_world.h"
#include "english_table.h"
#include "fake_file_dialogs.h"
#include "qt_print.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/form_group.h"
#include "vlm_kit/src/service/errors.h"

#include <QDir>
#include <functional>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace documentation_viewmodel_test {

using doc_viewmodel_world::node;
using doc_viewmodel_world::q;

// Needs no broker. `selected()` is empty when the root is selected, which is why tests compare it
// with `std::nullopt`.
class DocumentationViewmodelTest : public ::testing::Test, public doc_viewmodel_world::DocViewmodelWorld {
protected:
    void SetUp() override { test_support::loadEnglish(); }
    DocumentationViewmodel& vm() { return *viewmodel; }
    std::optional<QString> selected() { return vm().selectedPath(); }
};

TEST_F(DocumentationViewmodelTest, AReopenedProjectShowsEveryLevelExpandedWithTheRootSelected) {
    open({node("a/b/c"), node("a/d"), node("e", false)});
    // Selecting "a/b/c" expands "a" again, so it is collapsed a second time afterwards. The first
    // project thus ends with both a collapsed level and a selection, and neither may carry over to
    // the second.
    vm().toggleExpanded(q("a"));
    vm().select(q("a/b/c"));
    vm().toggleExpanded(q("a"));
    ASSERT_TRUE(vm().nodeEditor());
    const std::shared_ptr<Project> second = open({node("a/b/c"), node("a/d"), node("e", false)});
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_FALSE(vm().nodeEditor());
    ASSERT_TRUE(vm().rootEditor());
    // Compares addresses: the root editor must work on the new project's documentation, not on an
    // equal one left from the first.
    EXPECT_EQ(vm().rootEditor()->documentation(), &second->documentation);
    EXPECT_EQ(rowPaths(), (QStringList{q(""), q("a"), q("a/b"), q("a/b/c"), q("a/d"), q("e")}));
    EXPECT_TRUE(rows().rows().front().selected);
    // Closing the project leaves nothing to edit and no rows.
    test_support::runTask(manager.closeProject());
    EXPECT_FALSE(vm().rootEditor());
    EXPECT_FALSE(vm().nodeEditor());
    EXPECT_TRUE(rowPaths().isEmpty());
}

TEST_F(DocumentationViewmodelTest, SelectingALevelExpandsItsAncestorsButNotItself) {
    open({node("a/b/c/d")});
    // All three levels are collapsed, not just the top one, so that the selection has to open "a"
    // and "a/b" and can be seen to leave "a/b/c" closed.
    for (const char* level : {"a", "a/b", "a/b/c"}) vm().toggleExpanded(q(level));
    EXPECT_EQ(rowPaths(), (QStringList{q(""), q("a")}));
    vm().select(q("a/b/c"));
    EXPECT_TRUE(vm().isExpanded(q("a")));
    EXPECT_TRUE(vm().isExpanded(q("a/b")));
    EXPECT_FALSE(vm().isExpanded(q("a/b/c")));
    EXPECT_EQ(rowPaths(), (QStringList{q(""), q("a"), q("a/b"), q("a/b/c")}));
    // An editor for a level without a node; it survives the node its first edit makes.
    ASSERT_TRUE(vm().nodeEditor());
    // The level exists only because of the topic below it. The node is made when the first value
    // is entered, here the title.
    EXPECT_FALSE(vm().nodeEditor()->node());
    DocNodeEditorModel* editor = vm().nodeEditor();
    static_cast<FormControl*>(editor->form()->control(q("title")))->updateFromUser(q("Level c"));
    ASSERT_TRUE(documentation.nodeAt(q("a/b/c")));
    // Were the editor replaced when the node appears, the user would lose the form while typing in
    // it.
    EXPECT_EQ(vm().nodeEditor(), editor);
}

TEST_F(DocumentationViewmodelTest, SelectingAMarkedNodeClearsTheMarkWithoutChangingTheProject) {
    auto changed = node("a/t");
    changed->review = DocReviewState::changed;
    const std::shared_ptr<Project> project = open({changed, node("a/u")});
    // Taken before the selection, to show that clearing a review mark leaves the hash alone and
    // the project does not count as changed.
    const std::size_t hash = project->getHash();
    ASSERT_EQ(row(q("a/t"))->review, q("changed"));
    int notifications = 0;
    vm().addListener([&] { ++notifications; });
    vm().select(q("a/t"));
    EXPECT_EQ(changed->review, DocReviewState::none);
    EXPECT_EQ(row(q("a/t"))->review, QString());
    EXPECT_TRUE(row(q("a/t"))->selected);
    EXPECT_EQ(project->getHash(), hash);
    EXPECT_FALSE(manager.hasProjectChanged());
    EXPECT_EQ(notifications, 2);  // the selection, then the mark's change
    vm().select(q("a/t"));
    // Selecting the path that is already selected tells the listeners nothing.
    EXPECT_EQ(notifications, 2);
}

TEST_F(DocumentationViewmodelTest, DeletingMovesTheSelectionUp) {
    struct Case {
        const char* selected;
        const char* deleted;
        std::optional<QString> expected;
    };
    // A selection inside the deleted branch moves to the parent of the deleted path: deleting
    // "a/b" leaves "a". Deleting a top level such as "a" leaves the root, written as
    // `std::nullopt`. A selection outside the branch stays.
    const Case cases[] = {
        {"a/b/c", "a/b", q("a")},
        {"a/b", "a", std::nullopt},
        {"a/d", "a/b", q("a/d")},     // outside the deleted branch
        {"a/bc", "a/b", q("a/bc")},   // a sibling whose name only begins alike
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected + std::string(" - ") + c.deleted);
        // Every case opens a fresh project, so a deletion in one does not reach the next.
        open({node("a", false), node("a/b", false), node("a/b/c"), node("a/d"), node("a/bc")});
        vm().select(q(c.selected));
        vm().deletePath(q(c.deleted));
        EXPECT_EQ(selected(), c.expected);
        EXPECT_FALSE(documentation.nodeAt(q(c.deleted)));
        if (c.expected) {
            ASSERT_TRUE(vm().nodeEditor());
            EXPECT_EQ(vm().nodeEditor()->path(), *c.expected);
        } else {
            EXPECT_TRUE(vm().rootEditor());
        }
    }
}

TEST_F(DocumentationViewmodelTest, MovingCarriesTheSelectionAndTheCollapsedMark) {
    open({node("a", false), node("a/b"), node("a/c")});
    vm().select(q("a/b"));
    // Collapsed after the selection, because selecting "a/b" would have expanded "a" again.
    vm().toggleExpanded(q("a"));
    vm().movePath(q("a"), q("x"));
    EXPECT_EQ(selected(), q("x/b"));
    EXPECT_FALSE(vm().isExpanded(q("x")));
    // Only collapsed levels are remembered, so a path without a mark reads as expanded. "a" does
    // so again once its mark has moved to "x".
    EXPECT_TRUE(vm().isExpanded(q("a")));
    EXPECT_EQ(rowPaths(), (QStringList{q(""), q("x")}));
    ASSERT_TRUE(vm().nodeEditor());
    EXPECT_EQ(vm().nodeEditor()->path(), q("x/b"));
    // A refused move keeps the selection as it was.
    documentation.addNode(node("y/b"));
    // "x/b" would land on "y/b", which already exists, so the whole move is refused.
    EXPECT_THROW(vm().movePath(q("x"), q("y")), ArgumentError);
    EXPECT_EQ(selected(), q("x/b"));
}

TEST_F(DocumentationViewmodelTest, FiltersAndSearchPickTheRows) {
    auto temperature = node("plant/t1");
    temperature->tags = {q("temperature")};
    auto documented = node("plant/t2", true, "Said");
    auto deprecated = node("old", false);
    deprecated->status = DocStatus::deprecated;
    open({node("plant", false), temperature, documented, node("space", false), deprecated});
    struct Case {
        DocFilter filter;
        const char* search;
        QStringList rows;
    };
    // "Temp" is found in the tag of "plant/t1" and "SAID" in the description of "plant/t2", both
    // without regard to case. Matching rows bring their ancestors along, and the root row stays
    // even when nothing matches.
    const Case cases[] = {
        // A namespace without a description is never undocumented; its topics still show it.
        {DocFilter::undocumented, "", {q(""), q("plant"), q("plant/t1")}},
        {DocFilter::all, "Temp", {q(""), q("plant"), q("plant/t1")}},
        {DocFilter::all, "  SAID ", {q(""), q("plant"), q("plant/t2")}},
        {DocFilter::deprecated, "", {q(""), q("old")}},
        {DocFilter::stable, "", {q("")}},
        {DocFilter::withFindings, "", {q("")}},
    };
    vm().toggleExpanded(q("plant"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        vm().setFilter(c.filter);
        vm().setSearch(q(c.search));
        EXPECT_TRUE(vm().isFiltered());
        EXPECT_EQ(rowPaths(), c.rows);
        // The search is kept trimmed and in lower case: "  SAID " is stored as "said".
        EXPECT_EQ(vm().search(), q(c.search).trimmed().toLower());
    }
    // Rows ignore the collapsed level while filtered; clearing brings it back.
    vm().setFilter(DocFilter::all);
    vm().setSearch(QString());
    EXPECT_FALSE(vm().isFiltered());
    // The topics under "plant" are hidden once more, and the levels stand in alphabetical order,
    // not in the order they were given to `open()`.
    EXPECT_EQ(rowPaths(), (QStringList{q(""), q("old"), q("plant"), q("space")}));
}

TEST_F(DocumentationViewmodelTest, ACheckNeedsADocumentedTopic) {
    EXPECT_FALSE(vm().canCheck());  // no project
    open({node("a", false), node("a/b", false)});
    EXPECT_FALSE(vm().canCheck());
    documentation.addNode(node("a/b/t"));
    EXPECT_TRUE(vm().canCheck());
    // Two different counts over the same branch: one topic, but three nodes, as "a" and "a/b" are
    // namespaces and the starting node is included.
    EXPECT_EQ(vm().topicCountAtOrBelow(q("a")), 1);
    EXPECT_EQ(vm().countAtOrBelow(q("a")), 3);
    EXPECT_EQ(vm().countAtOrBelow(q("a/b/t")), 1);
}

TEST_F(DocumentationViewmodelTest, AnImportKeepsOrDropsTheSelection) {
    struct Case {
        const char* name;
        bool replaceAll;
        bool keepsNode;  // the imported documentation has the selected path
        std::optional<QString> selected;
        bool sameEditor;
    };
    // What decides is whether the node object survives. Replacing brings in a new object for
    // "a/t", so the path stays selected with a new editor; merging keeps the object and with it
    // the editor.
    const Case cases[] = {
        {"replace without the node", true, false, std::nullopt, false},
        {"replace with the node (a new object)", true, true, q("a/t"), false},
        {"merge keeps the node object", false, false, q("a/t"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({node("a/t"), node("a/u")});
        vm().select(q("a/t"));
        // Kept only to compare addresses afterwards. The import may destroy this editor, so it
        // must not be used through this pointer.
        DocNodeEditorModel* editor = vm().nodeEditor();
        TopicDocumentation imported;
        imported.nodes = {node("b/new")};
        if (c.keepsNode) imported.nodes.push_back(node("a/t"));
        // "a/t" was appended behind "b/new", so the list is put in order before the import plan is
        // made from it.
        imported.sortNodes();
        DocImportRequest request{ImportPlan::of(*vm().documentation(), imported), c.replaceAll};
        vm().importDocumentation(request);
        EXPECT_TRUE(documentation.nodeAt(q("b/new")));
        EXPECT_EQ(selected(), c.selected);
        EXPECT_EQ(vm().nodeEditor() == editor, c.sameEditor);
        // The root editor is there exactly when no path is selected.
        EXPECT_EQ(vm().rootEditor() != nullptr, !c.selected.has_value());
    }
}

TEST_F(DocumentationViewmodelTest, SimulatedDevicesAreNamedAfterTheTopics) {
    MqttAdapter adapter;
    Simulator simulator(adapter, manager, nullptr, {});
    vm().setSimulator(&simulator);
    auto titled = node("ns/temp");
    titled->title = q("Temp");
    open({node("ns", false), titled, node("ns/humidity"), node("other")});
    SimulatedDevice existing;
    // Counts as the same name as "Temp" in spite of the blanks and the lower case, so the new
    // device has to become "Temp 2".
    existing.name = q(" temp ");
    simulator.addDevice(existing);
    // A device takes the topic's title or, without one, its last level: "ns/humidity" gives
    // "humidity". The namespace itself gets no device, and "other" lies outside the branch.
    EXPECT_EQ(vm().createSimulation(q("ns")), (QStringList{q("humidity"), q("Temp 2")}));
    QStringList names;
    for (const SimulatedDevice& device : simulator.devices()) names << device.name;
    EXPECT_TRUE(names.contains(q("Temp 2")));
    EXPECT_TRUE(names.contains(q("humidity")));
    EXPECT_FALSE(names.contains(q("other")));
}

TEST_F(DocumentationViewmodelTest, SavingWritesWhatTheDialogChoseAndNothingWhenCancelled) {
    auto dialogs = std::make_shared<test_support::FakeFileDialogs>();
    vm().setFileDialogs(dialogs);
    open({node("a")});
    QTemporaryDir dir;
    const QString path = dir.filePath(q("findings.csv"));
    // Cancelled: nothing written.
    EXPECT_EQ(test_support::runTask(vm().exportFindings()), std::nullopt);
    EXPECT_EQ(dialogs->lastSuggestedName, q("findings.csv"));
    EXPECT_EQ(dialogs->lastExtensions, QStringList{q("csv")});
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // Chosen: the header only without a check, replacing what stood there.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the header on purpose: a write that did not cut the old file off would leave a
    // tail behind, and the comparison below would fail.
    old.write("old content that is longer than the header line of the findings file\n");
    old.close();
    dialogs->savePath = path;
    EXPECT_EQ(test_support::runTask(vm().exportFindings()), path);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), CsvExporter::findings({}));
    // A name without a dot offers itself as the extension; an export goes the same way.
    dialogs->savePath = std::nullopt;
    DocExportRequest request;
    request.options.format = DocExportFormat::markdown;
    request.fileName = q("README");
    EXPECT_EQ(test_support::runTask(vm().exportDocumentation(request)), std::nullopt);
    EXPECT_EQ(dialogs->lastExtensions, QStringList{q("README")});
    // A path that cannot be written fails and leaves nothing behind.
    dialogs->savePath = dir.filePath(q("missing/folder/doc.md"));
    request.fileName = q("doc.md");
    // The folders "missing/folder" do not exist in the temporary directory, so the file cannot be
    // opened there.
    EXPECT_THROW(test_support::runTask(vm().exportDocumentation(request)), StateError);
    EXPECT_FALSE(QFile::exists(dir.filePath(q("missing/folder/doc.md"))));
}

TEST_F(DocumentationViewmodelTest, AnEditChangesTheTreeRowsInPlace) {
    std::vector<DocNodePtr> nodes;
    for (int i = 0; i < 30; ++i) nodes.push_back(node(("site/" + std::to_string(i)).c_str()));
    open(std::move(nodes));
    vm().select(q("site/7"));
    // The spies start after `open()` and `select()`, so they count only the signals of the edit
    // and of the toggles below.
    QSignalSpy resets(&rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changedRows(&rows(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(row(q("site/7"))->undocumented);
    static_cast<FormControl*>(vm().nodeEditor()->form()->control(q("description")))->updateFromUser(q("Now said"));
    EXPECT_FALSE(row(q("site/7"))->undocumented);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    // One signal, although 30 rows are shown: the row of "site/7" loses its undocumented mark and
    // the others stay as they are.
    ASSERT_EQ(changedRows.count(), 1);  // the row itself
    // 30 topics without a description, less the one just described.
    EXPECT_EQ(rows().undocumentedCount(), 29);
    // Collapsing removes the children in one step, expanding inserts them.
    vm().toggleExpanded(q("site"));
    // All 30 children go in a single signal, not one for each row.
    EXPECT_EQ(removed.count(), 1);
    vm().toggleExpanded(q("site"));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(DocumentationViewmodelTest, RowsShowParameterLevelsMarksAndStatus) {
    // A deprecated namespace does show its status, unlike the draft namespace "plain" further
    // down.
    auto deprecatedSpace = node("dev-{id}-x", false);
    deprecatedSpace->status = DocStatus::deprecated;
    auto added = node("dev-{id}-x/{slot}", true);
    added->review = DocReviewState::added;
    open({deprecatedSpace, added, node("plain", false), node("a+b", false)});
    const DocTreeRowItem* level = row(q("dev-{id}-x"));
    ASSERT_TRUE(level);
    EXPECT_EQ(level->prefix, q("dev-"));
    // The row holds the parameter's bare name; the braces are not part of it.
    EXPECT_EQ(level->parameter, q("id"));
    EXPECT_EQ(level->suffix, q("-x"));
    EXPECT_EQ(level->status, q("Deprecated"));
    // Depth starts at 0 for the first level below the root, so "{slot}" is at 1.
    EXPECT_EQ(level->depth, 0);
    const DocTreeRowItem* slot = row(q("dev-{id}-x/{slot}"));
    EXPECT_EQ(slot->prefix, QString());
    EXPECT_EQ(slot->parameter, q("slot"));
    EXPECT_EQ(slot->depth, 1);
    EXPECT_EQ(slot->review, q("added"));
    EXPECT_EQ(slot->status, q("Draft"));
    EXPECT_TRUE(slot->undocumented);
    EXPECT_TRUE(row(q("plain"))->status.isEmpty());  // a draft namespace shows no status
    EXPECT_EQ(row(q("a+b"))->prefix, q("a+b"));
    EXPECT_TRUE(row(q("a+b"))->parameter.isEmpty());
    // Of the four nodes only "dev-{id}-x/{slot}" is a topic; the namespaces count neither here nor
    // as undocumented.
    EXPECT_EQ(rows().topicCount(), 1);
    EXPECT_EQ(rows().undocumentedCount(), 1);
}


namespace {

// What an edit of one node does, and what the tree's rows then show.
struct MarkEditCase {
    const char* name;
    // Changes the live node without announcing it; the test calls `notifyChanged()` afterwards.
    std::function<void(DocNode&)> edit;
    // 0 when the edit alters nothing the row shows, otherwise 1.
    int changedRows;          // rows told about the change
    bool undocumented;        // the row's undocumented mark after the edit
    const char* status;       // the row's status label after the edit
    qint64 topics;            // topics at or below "plant/line1"
    // How many of those topics still lack a description.
    qint64 undocumentedTopics;
};

}  // namespace

TEST_F(DocumentationViewmodelTest, AnEditOfOneNodeKeepsTheTreeAndTellsOnlyItsRow) {
    // A title alone changes no row, and a description of nothing but white space counts as none.
    // Dropping the topic makes the node a draft namespace: it loses its status label and its
    // undocumented mark, and both counts go from 2 to 1.
    const std::vector<MarkEditCase> cases = {
        {"title only", [](DocNode& n) { n.title = q("Temperature"); }, 0, true, "Draft", 2, 2},
        {"description", [](DocNode& n) { n.description = q("Degrees"); }, 1, false, "Draft", 2, 1},
        {"blank description", [](DocNode& n) { n.description = q("  \n"); }, 0, true, "Draft", 2, 2},
        {"status", [](DocNode& n) { n.status = DocStatus::deprecated; }, 1, true, "Deprecated", 2, 2},
        {"topic to namespace", [](DocNode& n) { n.topic.reset(); }, 1, false, "", 1, 1},
    };
    for (const MarkEditCase& c : cases) {
        SCOPED_TRACE(c.name);
        open({node("plant/line1/temp"), node("plant/line1/hum"), node("plant/line2/temp", true, "Said")});
        vm().select(q("plant/line1/temp"));
        // Held to show that the edit updates this very tree and does not put a new one in its
        // place.
        const DocTreeEntryPtr tree = vm().tree();
        QSignalSpy resets(&rows(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&rows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&rows(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&rows(), &QAbstractItemModel::rowsMoved);
        QSignalSpy changedRows(&rows(), &QAbstractItemModel::dataChanged);
        c.edit(*documentation.nodeAt(q("plant/line1/temp")));
        documentation.notifyChanged();
        EXPECT_EQ(vm().tree(), tree);
        EXPECT_EQ(resets.count() + inserted.count() + removed.count() + moved.count(), 0);
        ASSERT_EQ(changedRows.count(), c.changedRows);
        const int at = int(rowPaths().indexOf(q("plant/line1/temp")));
        if (c.changedRows) {
            // The two arguments of `dataChanged` are the first and last changed index; both must
            // be the edited row, so no neighbour is refreshed.
            EXPECT_EQ(changedRows.front().at(0).toModelIndex().row(), at);
            EXPECT_EQ(changedRows.front().at(1).toModelIndex().row(), at);
        }
        const DocTreeRowItem* shown = row(q("plant/line1/temp"));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->undocumented, c.undocumented);
        EXPECT_EQ(shown->status, q(c.status));
        const DocTreeEntryPtr line1 = vm().tree()->find(q("plant/line1"));
        ASSERT_TRUE(line1);
        EXPECT_EQ(line1->topicCount, c.topics);
        EXPECT_EQ(line1->undocumentedCount, c.undocumentedTopics);
        // The extra topic is "plant/line2/temp", outside the counted branch. It has a description,
        // so it adds nothing to the undocumented count on the next line.
        EXPECT_EQ(rows().topicCount(), c.topics + 1);
        EXPECT_EQ(rows().undocumentedCount(), c.undocumentedTopics);
        // The counts are those of a tree built anew.
        const DocTreeEntryPtr fresh = DocTreeEntry::build(documentation.nodes());
        EXPECT_EQ(fresh->topicCount, vm().tree()->topicCount);
        EXPECT_EQ(fresh->undocumentedCount, vm().tree()->undocumentedCount);
        EXPECT_EQ(vm().selectedPath(), std::optional<QString>(q("plant/line1/temp")));
    }
}

TEST_F(DocumentationViewmodelTest, AnEditUnderASearchShowsTheRowsThatNowMatch) {
    open({node("plant/line1/temp"), node("plant/line2/temp"), node("yard/gate")});
    vm().select(q("yard/gate"));
    vm().setSearch(q("Boiler"));
    // The selected "yard/gate" does not match and is hidden as well; a selection does not keep a
    // row in a filtered list.
    EXPECT_EQ(rowPaths(), QStringList{q("")});
    documentation.nodeAt(q("plant/line2/temp"))->description = q("Boiler water");
    // The search text has not changed, so it is this notification that makes the view model match
    // the nodes again.
    documentation.notifyChanged();
    EXPECT_EQ(rowPaths(), (QStringList{q(""), q("plant"), q("plant/line2"), q("plant/line2/temp")}));
    vm().setSearch(QString());
    // The root, "plant" with two lines of one topic each, and "yard" with its gate: 1 + 5 + 2
    // rows.
    EXPECT_EQ(rowPaths().size(), 8);
}

}  // namespace documentation_viewmodel_test
