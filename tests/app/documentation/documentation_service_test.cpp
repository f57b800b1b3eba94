/*
 * Exercises the service that edits the open project's documentation nodes, with a project manager
 * behind it and a listener counting its change events. Most tests load a project with given paths
 * through open(), which also zeroes the counter, then act on the service and compare paths, node
 * contents and event count. Nodes are shared pointers, so a test can keep a handle to one, see
 * what the service did to it, or edit it in place without the service being told.
 */
#include "app/documentation/documentation_service.h"
#include "app/project/project_manager.h"
#include "vlm_kit/src/service/errors.h"

#include "run_task.h"
#include "settings_sandbox.h"

#include <gtest/gtest.h>

namespace documentation_service_test {

using test_support::runTask;

QString q(const char* text) { return QString::fromUtf8(text); }

class DocumentationServiceTest : public ::testing::Test {
protected:
    DocumentationServiceTest() : service(&manager) {
        QObject::connect(&service, &DocumentationService::changedEvent, [this] { ++changes; });
    }

    // The nodes go straight into the project rather than through the service, so they are sorted
    // by hand here. The counter is reset last, so events raised by opening itself don't show up in
    // a test's count. It returns void because ASSERT_TRUE needs that, and a failed assertion
    // leaves only this helper, not the calling test.
    void open(std::vector<const char*> paths = {}) {
        auto project = std::make_shared<Project>(MqttSettings(q("h"), q("c"), 1883), q("P"));
        for (const char* p : paths) project->documentation.nodes.push_back(std::make_shared<DocNode>(q(p)));
        project->documentation.sortNodes();
        ASSERT_TRUE(runTask(manager.openProject(project)));
        changes = 0;
    }

    QStringList paths() {
        QStringList out;
        for (const auto& n : service.nodes()) out << n->path;
        return out;
    }

    // Declaration order matters: members are built top to bottom and destroyed in reverse. The
    // sandbox is in place before the manager exists, and the manager outlives the service that
    // holds its address.
    test_support::SettingsSandbox sandbox;
    ProjectManager manager;
    DocumentationService service;
    int changes = 0;
};

TEST_F(DocumentationServiceTest, WithoutAProject) {
    EXPECT_FALSE(service.documentation());
    EXPECT_TRUE(service.nodes().empty());
    service.nodes().push_back(std::make_shared<DocNode>(q("a")));
    EXPECT_TRUE(service.nodes().empty());  // adding to it changes nothing
    EXPECT_FALSE(service.nodeAt(q("a")));
    EXPECT_FALSE(service.match(q("a")));
    EXPECT_THROW(service.addNode(std::make_shared<DocNode>(q("a"))), StateError);
    EXPECT_THROW(service.ensureNode(q("a")), StateError);
    EXPECT_THROW(service.deletePath(q("a")), StateError);
    EXPECT_THROW(service.clearAll(), StateError);
    EXPECT_THROW(service.movePath(q("a"), q("b")), StateError);
    EXPECT_EQ(changes, 0);
}

TEST_F(DocumentationServiceTest, AddEnsureDeleteAndClear) {
    open({"b"});
    auto node = std::make_shared<DocNode>(q("a/{x}/{y}"));
    // Only y is listed although the path has x and y. Adding the node must insert x in front, in
    // path order, and keep the y entry with its description.
    node->parameters.push_back(DocParameter(q("y")));
    node->parameters.back().description = q("kept");
    service.addNode(node);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(paths(), (QStringList{q("a/{x}/{y}"), q("b")}));
    ASSERT_EQ(node->parameters.size(), 2u);
    EXPECT_EQ(node->parameters[0].name, q("x"));
    EXPECT_EQ(node->parameters[1].description, q("kept"));

    EXPECT_EQ(service.ensureNode(q("b")), service.nodeAt(q("b")));
    EXPECT_EQ(changes, 1);  // there already: no event
    const DocNodePtr made = service.ensureNode(q("a"));
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(made->topic);
    EXPECT_EQ(paths(), (QStringList{q("a"), q("a/{x}/{y}"), q("b")}));

    // ab and a2 share a's first letter but not its level. Deleting a must therefore remove exactly
    // a, a/{x}/{y} and a/b/c, and leave these two alone.
    service.ensureNode(q("ab"));
    service.ensureNode(q("a2"));
    service.ensureNode(q("a/b/c"));
    changes = 0;
    EXPECT_EQ(service.deletePath(q("a")), 3);
    EXPECT_EQ(paths(), (QStringList{q("a2"), q("ab"), q("b")}));
    EXPECT_EQ(service.deletePath(q("zzz")), 0);
    EXPECT_EQ(changes, 2);  // also when nothing was removed
    EXPECT_EQ(service.clearAll(), 3);
    EXPECT_TRUE(paths().isEmpty());
}

TEST_F(DocumentationServiceTest, SetTopicAndDuplicate) {
    open();
    auto node = std::make_shared<DocNode>(q("plant/{line}/temp"));
    service.addNode(node);
    changes = 0;
    service.setTopic(node, true);
    EXPECT_EQ(changes, 1);
    // A mark on the existing topic: if the second call built a new one, the unit would be lost.
    node->topic->payload.unit = q("K");
    service.setTopic(node, true);  // keeps its description, no event
    EXPECT_EQ(node->topic->payload.unit, q("K"));
    EXPECT_EQ(changes, 1);

    const DocNodePtr first = service.duplicate(node);
    EXPECT_EQ(first->path, q("plant/{line}/temp_copy"));
    EXPECT_EQ(first->topic->payload.unit, q("K"));
    // The copy owns its topic, so changing its unit must not reach the source node.
    first->topic->payload.unit = q("C");
    EXPECT_EQ(node->topic->payload.unit, q("K"));
    EXPECT_EQ(service.duplicate(node)->path, q("plant/{line}/temp_copy2"));
    EXPECT_EQ(service.duplicate(node)->path, q("plant/{line}/temp_copy3"));

    // A path of the same shape is taken too.
    open({"plant/{cell}/temp_copy"});
    auto other = std::make_shared<DocNode>(q("plant/{line}/temp"));
    service.addNode(other);
    // plant/{line}/temp_copy differs from the existing path only in a parameter name, so the first
    // candidate is refused and the numbering moves on to 2.
    EXPECT_EQ(service.duplicate(other)->path, q("plant/{line}/temp_copy2"));

    service.setTopic(other, false);
    EXPECT_FALSE(other->topic);
}

TEST_F(DocumentationServiceTest, ConflictsAndUniquePaths) {
    open({"plant/{b}"});
    EXPECT_EQ(service.conflictOf(q("plant/{a}")), DocPathConflict::sameShape);
    EXPECT_EQ(service.conflictOf(q("plant/{b}")), DocPathConflict::exists);
    // The second argument names paths to leave out of the check. Without plant/{b} nothing remains
    // to clash with.
    EXPECT_FALSE(service.conflictOf(q("plant/{a}"), {q("plant/{b}")}));
    EXPECT_FALSE(service.conflictOf(q("plant/x")));
    EXPECT_EQ(service.uniquePath(q("plant/{c}")), q("plant/{c}2"));
    EXPECT_EQ(service.uniquePath(q("plant/x")), q("plant/x"));
    open({"a/+"});  // invalid paths conflict only by equality
    EXPECT_EQ(service.conflictOf(q("a/+")), DocPathConflict::exists);
    EXPECT_FALSE(service.conflictOf(q("a/{x}")));
}

TEST_F(DocumentationServiceTest, MovePath) {
    open({"a", "a/x", "b/x", "ab/x"});
    // b/x is documented outside the moved branch: nothing changes, no event.
    EXPECT_THROW(service.movePath(q("a"), q("b")), ArgumentError);
    EXPECT_EQ(paths(), (QStringList{q("a"), q("a/x"), q("ab/x"), q("b/x")}));
    EXPECT_THROW(service.movePath(q("a"), q("c/#")), ArgumentError);
    EXPECT_EQ(changes, 0);

    // One reference points into the moved branch from outside, the other out of it from inside.
    // The first must follow to c/x, the second must keep its target.
    service.nodeAt(q("b/x"))->replacedBy = q("a/x");
    service.nodeAt(q("a"))->replacedBy = q("ab/x");
    EXPECT_EQ(service.movePath(q("a"), q("c")), (QStringList{q("c"), q("c/x")}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(paths(), (QStringList{q("ab/x"), q("b/x"), q("c"), q("c/x")}));
    EXPECT_EQ(service.nodeAt(q("b/x"))->replacedBy, q("c/x"));
    EXPECT_EQ(service.nodeAt(q("c"))->replacedBy, q("ab/x"));

    // Onto its own paths, and below itself.
    EXPECT_EQ(service.movePath(q("c"), q("c/x")), (QStringList{q("c/x"), q("c/x/x")}));
    // From a path with nothing below it: no path changes, references do.
    service.nodeAt(q("ab/x"))->replacedBy = q("gone/y");
    changes = 0;
    EXPECT_TRUE(service.movePath(q("gone"), q("here")).isEmpty());
    EXPECT_EQ(service.nodeAt(q("ab/x"))->replacedBy, q("here/y"));
    EXPECT_EQ(changes, 1);
}

TEST_F(DocumentationServiceTest, MovingKeepsParametersByPosition) {
    open();
    auto node = std::make_shared<DocNode>(q("line/{a}/{b}"));
    service.addNode(node);
    node->parameters[0].description = q("first");
    node->parameters[1].pattern = q("[0-9]+");
    // Neither x nor y matches an old name, so the entries carry over by place: a's description
    // goes to x and b's pattern to y.
    service.movePath(q("line/{a}/{b}"), q("line/{x}/{y}"));
    ASSERT_EQ(node->parameters.size(), 2u);
    EXPECT_EQ(node->parameters[0].name, q("x"));
    EXPECT_EQ(node->parameters[0].description, q("first"));
    EXPECT_EQ(node->parameters[1].name, q("y"));
    EXPECT_EQ(node->parameters[1].pattern, q("[0-9]+"));
}

TEST(DocumentationServiceStatic, SyncParameters) {
    DocNode node(q("a/{x}"));
    node.parameters = {DocParameter(q("p")), DocParameter(q("x")), DocParameter(q("q"))};
    node.parameters[1].description = q("mine");
    // The second argument is the previous path. By place x would inherit from p, but an entry
    // named x already exists and wins, so its description stays while p and q are dropped.
    DocumentationService::syncParameters(node, q("a/{p}/{q}"));
    ASSERT_EQ(node.parameters.size(), 1u);
    EXPECT_EQ(node.parameters[0].name, q("x"));
    EXPECT_EQ(node.parameters[0].description, q("mine"));

    DocNode fresh(q("a/{x}"));
    DocumentationService::syncParameters(fresh, q("a/{p}/{q}"));
    ASSERT_EQ(fresh.parameters.size(), 1u);
    EXPECT_TRUE(fresh.parameters[0].description.isEmpty());

    DocNode invalid(q("a/#"));
    invalid.parameters = {DocParameter(q("x"))};
    // An invalid path yields no parameters, so the stale entry goes too.
    DocumentationService::syncParameters(invalid);
    EXPECT_TRUE(invalid.parameters.empty());
}

TEST_F(DocumentationServiceTest, MatchFollowsEveryAnnouncedChange) {
    open();
    // Asking before the node is added means a later hit can't come from an answer remembered for
    // the empty project.
    EXPECT_FALSE(service.match(q("dev/1")));
    auto node = std::make_shared<DocNode>(q("dev/{id}"));
    node->topic = TopicSpec();
    service.addNode(node);
    ASSERT_TRUE(service.match(q("dev/1")));
    EXPECT_EQ(service.match(q("dev/1"))->node, node);

    // A pattern changed in place counts once it is announced.
    node->parameters[0].pattern = q("[a-z]+");
    // Matching still uses the state last announced, so 1 is accepted although [a-z]+ would now
    // reject it.
    EXPECT_TRUE(service.match(q("dev/1")));
    service.notifyChanged();
    EXPECT_FALSE(service.match(q("dev/1")));

    // Another project gives another index.
    open({"x"});
    // dev/a fits the old project's pattern, so a miss here shows that its index is gone, not
    // merely that the pattern refused.
    EXPECT_FALSE(service.match(q("dev/a")));
}

TEST_F(DocumentationServiceTest, DiscoverRequests) {
    QStringList ids;
    QObject::connect(&service, &DocumentationService::discoverRequestedEvent,
                     [&](const DocDiscoverEventArgs& args) { ids << args.recordingId; });
    service.requestDiscover(q("rec-1"));
    EXPECT_EQ(ids, QStringList{q("rec-1")});
    // Asking for discovery only passes the recording id on; the documentation is untouched, so no
    // change is announced.
    EXPECT_EQ(changes, 0);
}

}  // namespace documentation_service_test
