/*
 * These tests run DiscoveryMerger::build over small in-memory documentations and an already fed
 * analyzer, then check how the result sorts topics. Documented topics with messages end up in
 * observed, and also in changedItems when they contradict the description. Documented topics
 * without messages end up in notSeen if the filters cover them. Observed topics that no documented
 * topic matches become proposals, singly or merged into a template. The analyzer has to be fed
 * before build, because the result is derived from what it holds at that moment.
 */
#include "app/documentation/engine/discovery_merger.h"
#include "app/documentation/engine/documentation_analyzer.h"
#include "discovery_fixtures.h"

#include <gtest/gtest.h>

namespace discovery_build_test {

using namespace discovery_fixtures;

// Keeps the order of newItems, so a comparison with this list checks the order of the proposals as
// well as their paths.
QStringList proposedPaths(const DiscoveryResult& r) {
    QStringList out;
    for (const auto& item : r.newItems) out << item.detected.path;
    return out;
}

const NewItem& itemAt(const DiscoveryResult& r, const char* path) {
    for (const auto& item : r.newItems) {
        if (item.detected.path == q(path)) return item;
    }
    throw std::runtime_error(std::string("no proposal ") + path);
}

TEST(DiscoveryBuild, AnEmptyRun) {
    // By MQTT rules "a/#" also matches the level "a" itself, so the node "a" is missing from
    // notSeen because it is a namespace, not because of the filter. "other/t" is a topic but lies
    // outside both filters.
    auto doc = documentationOf({topicNode("a/b/c"), topicNode("dev/{id}/temp"), topicNode("other/t"), namespaceNode("a")});
    auto analyzer = analyzed({});
    // Taken before build because a run without messages has no first message to give it a start.
    // The checks below use "not before", so equal clock readings pass.
    const DateTime before = DateTime::now();
    DiscoveryResult r = DiscoveryMerger::build(doc, analyzer, settingsWith({"a/#", "dev/x/temp"}), texts({"e1"}), false);
    EXPECT_TRUE(r.newItems.empty());
    EXPECT_TRUE(r.changedItems.empty());
    EXPECT_TRUE(r.observed.empty());
    // Not seen through the filters only: a template is tested by its sample topic.
    EXPECT_EQ(pathsOf(r.notSeen), texts({"a/b/c", "dev/{id}/temp"}));
    EXPECT_FALSE(r.start.isBefore(before));
    EXPECT_FALSE(r.end.isBefore(r.start));
    EXPECT_EQ(r.errors, texts({"e1"}));
    EXPECT_EQ(r.sourceName, q("run"));
    EXPECT_EQ(r.messages, 0);
    EXPECT_EQ(r.analyzer, analyzer);

    // With no filters nothing counts as subscribed, so no documented topic can be reported as
    // missing.
    EXPECT_TRUE(DiscoveryMerger::build(doc, analyzer, settingsWith({}), {}, false).notSeen.empty());
    // "dev/y/temp" is a possible instance of the template, yet it does not count: the sample is
    // "dev/x/temp", and a literal filter must equal it.
    EXPECT_TRUE(DiscoveryMerger::build(doc, analyzer, settingsWith({"dev/y/temp"}), {}, false).notSeen.empty());
    // An exclusion that matches the sample topic keeps it out.
    auto settings = settingsWith({"#", "a/#"});
    // "#" alone would report all three topics. Turning "a/#" into an exclusion takes out just
    // "a/b/c".
    settings.filters[1].exclude = true;
    EXPECT_EQ(pathsOf(DiscoveryMerger::build(doc, analyzer, settings, {}, false).notSeen), texts({"dev/{id}/temp", "other/t"}));
}

TEST(DiscoveryBuild, SampleTopicAndPath) {
    EXPECT_EQ(DiscoveryMerger::sampleTopic(q("dev/{id}/temp")), q("dev/x/temp"));
    // Only the placeholder is replaced, and literal text around it in the same level stays. An
    // unclosed brace, as in the next check, leaves the path unchanged.
    EXPECT_EQ(DiscoveryMerger::sampleTopic(q("plant/p-{site}-a/line")), q("plant/p-x-a/line"));
    EXPECT_EQ(DiscoveryMerger::sampleTopic(q("bad/{")), q("bad/{"));

    NewItem item(DetectedTopic{q("plant/{p1}/line-{p2}"), {}, {}}, ObservedTopic(DiscoverySource::live, {}, runStart(), runStart()));
    EXPECT_EQ(item.path(), q("plant/{p1}/line-{p2}"));
    // Renames map the detected name to the new one and are applied when path() is called.
    // parameterNames() goes on returning the detected names, so these remain the keys to use for
    // further renames.
    item.renames.insert(q("p1"), q("site"));
    EXPECT_EQ(item.path(), q("plant/{site}/line-{p2}"));
    EXPECT_EQ(item.parameterNames(), texts({"p1", "p2"}));
    EXPECT_TRUE(item.isTemplate());
}

TEST(DiscoveryBuild, MatchedTopicsGroupedByNode) {
    auto temp = topicNode("dev/{id}/temp", [](DocNode& n) { n.topic->payload.format = PayloadFormat::string; });
    auto fixed = topicNode("fixed");
    auto quiet = topicNode("quiet");
    auto doc = documentationOf({temp, fixed, quiet});
    // Each entry is topic, payload and offset in milliseconds. "fixed" comes first at 0, ahead of
    // the template's first instance at 10, which decides the order of observed below.
    auto analyzer = analyzed({{"fixed", "1", 0}, {"dev/1/temp", "20", 10}, {"dev/2/temp", "21", 20}, {"new/one", "x", 30}});
    DiscoveryResult r = DiscoveryMerger::build(doc, analyzer, settingsWith({"#"}, false), {}, false);
    // "quiet" had no message and "new/one" has no node, so two groups remain. ASSERT stops the
    // test here, before the indexing below could run past the end.
    ASSERT_EQ(r.observed.size(), 2u);
    EXPECT_EQ(r.observed[0].first, fixed);  // the order their first topic was seen
    EXPECT_EQ(r.observed[1].first, temp);
    const ObservedTopic& o = r.observed[1].second;
    EXPECT_EQ(o.messages, 2);
    EXPECT_EQ(o.parameterValues.value(q("id")), texts({"1", "2"}));
    // observedOf returns the address of the element inside r.observed, not a copy, so the pointer
    // is valid only while that vector is left alone.
    EXPECT_EQ(r.observedOf(temp.get()), &o);
    ASSERT_EQ(r.changedItems.size(), 1u);  // documented string, observed numbers
    EXPECT_EQ(r.changedItems[0].node, temp);
    EXPECT_EQ(r.changedItems[0].differences[0].kind, DifferenceKind::format);
    EXPECT_EQ(pathsOf(r.notSeen), texts({"quiet"}));
    // An observed topic that a documented template matches is never proposed.
    EXPECT_EQ(proposedPaths(r), texts({"new/one"}));
    // The totals cover the whole run, including "new/one", which belongs to no documented node.
    EXPECT_EQ(r.messages, 4);
    EXPECT_EQ(r.topics, 4);
}

TEST(DiscoveryBuild, ProposalsWithoutDetection) {
    // Fed out of order to show that proposals come back sorted by path. With detection on, the
    // three "dev" topics would merge into one template. "x/{y}" is not proposed: as a documented
    // path its braces would read as a parameter.
    auto analyzer = analyzed({{"b"}, {"a"}, {"c"}, {"dev/1/temp"}, {"dev/2/temp"}, {"dev/3/temp"}, {"x/{y}"}});
    DiscoveryResult r = DiscoveryMerger::build({}, analyzer, settingsWith({"#"}, false), {}, false);
    EXPECT_EQ(proposedPaths(r), texts({"a", "b", "c", "dev/1/temp", "dev/2/temp", "dev/3/temp"}));
    for (const auto& item : r.newItems) {
        EXPECT_EQ(item.detected.topics.values(), QStringList{item.detected.path});
        EXPECT_TRUE(item.replaces.empty());
        EXPECT_EQ(item.observed.messages, 1);
        EXPECT_TRUE(item.accept);
        // asTemplate starts as true even for a plain topic, so it cannot be used to tell whether a
        // proposal is a template. templates() is empty here all the same.
        EXPECT_TRUE(item.asTemplate);
        EXPECT_FALSE(item.ignore);
    }
    EXPECT_TRUE(r.templates().empty());
}

TEST(DiscoveryBuild, ProposalsWithDetection) {
    struct Case {
        const char* what;
        std::vector<DocNodePtr> documented;
        QStringList observedTopics;
        QStringList proposals;
        QStringList replaced;            // of the template proposal, when there is one
        qint64 templateInstances = 0;    // topics its observation counted
    };
    auto t = [](const char* p) { return topicNode(p); };
    // Documented and observed topics count together towards a template: with dev/1 and dev/2
    // documented and only dev/3 seen, dev/{id}/temp is proposed, replaces the two and has one
    // observed instance. Documented topics alone can suffice, as a/x1y and a/x2y show, with zero
    // instances.
    const std::vector<Case> cases{
        {"three new", {}, texts({"dev/1/temp", "dev/2/temp", "dev/3/temp"}), texts({"dev/{id}/temp"}), {}, 3},
        {"two documented, one new", {t("dev/2/temp"), t("dev/1/temp")}, texts({"dev/1/temp", "dev/2/temp", "dev/3/temp"}),
         texts({"dev/{id}/temp"}), texts({"dev/1/temp", "dev/2/temp"}), 3},
        {"only the new one seen", {t("dev/2/temp"), t("dev/1/temp")}, texts({"dev/3/temp"}), texts({"dev/{id}/temp"}),
         texts({"dev/1/temp", "dev/2/temp"}), 1},
        {"all documented, two nodes", {t("a/x1y"), t("a/x2y")}, {}, texts({"a/x{id}y"}), texts({"a/x1y", "a/x2y"}), 0},
        {"all documented and seen, three nodes", {t("dev/1/temp"), t("dev/2/temp"), t("dev/3/temp")},
         texts({"dev/1/temp", "dev/2/temp", "dev/3/temp"}), texts({"dev/{id}/temp"}),
         texts({"dev/1/temp", "dev/2/temp", "dev/3/temp"}), 3},
        {"shape of a namespace", {namespaceNode("dev/{n}/temp")}, texts({"dev/3/temp", "dev/1/temp", "dev/2/temp"}),
         texts({"dev/1/temp", "dev/2/temp", "dev/3/temp"}), {}, 0},
        {"same path as a topic with a pattern it refuses", {topicNode("dev/{id}/temp", [](DocNode& n) {
             n.parameters.push_back(DocParameter(q("id")));
             // The pattern refuses 1, 2 and 3, so the node matches none of the observed topics. A
             // template would repeat the path dev/{id}/temp that is already documented, so the
             // three topics are proposed singly.
             n.parameters[0].pattern = q("[a-z]+");
         })},
         texts({"dev/1/temp", "dev/2/temp", "dev/3/temp"}), texts({"dev/1/temp", "dev/2/temp", "dev/3/temp"}), {}, 0},
        {"a documented literal that is not a topic", {namespaceNode("dev/1/temp")},
         texts({"dev/2/temp", "dev/3/temp", "dev/4/temp"}), texts({"dev/{id}/temp"}), {}, 3},
        {"a literal beside a template", {}, texts({"k/1/v", "k/2/v", "k/3/v", "k/z"}), texts({"k/z", "k/{id}/v"}), {}, 3},
    };
    for (const auto& c : cases) {
        TopicDocumentation doc;
        doc.nodes = c.documented;
        // Some cases list dev/2 before dev/1 but expect the replaced nodes in path order, so the
        // nodes are sorted before build.
        doc.sortNodes();
        auto analyzer = std::make_shared<DocumentationAnalyzer>(true, DiscoverySource::live);
        feedPeriodic(*analyzer, c.observedTopics, 3, 1000);
        DiscoveryResult r = DiscoveryMerger::build(doc, analyzer, settingsWith({"#"}), {}, false);
        EXPECT_EQ(proposedPaths(r), c.proposals) << c.what;
        const auto templates = r.templates();
        // A case with neither replaced topics nor instances expects no template at all. "All
        // documented, two nodes" does not come through here, because it has replaced topics
        // despite its zero instances.
        if (c.replaced.isEmpty() && c.templateInstances == 0) {
            EXPECT_TRUE(templates.empty()) << c.what;
            for (const auto& item : r.newItems) EXPECT_EQ(item.observed.instanceCount, 1) << c.what;
            continue;
        }
        ASSERT_EQ(templates.size(), 1u) << c.what;
        EXPECT_EQ(pathsOf(templates[0]->replaces), c.replaced) << c.what;
        EXPECT_EQ(templates[0]->observed.instanceCount, c.templateInstances) << c.what;
        // Parameter values are collected from observed topics, so a template built from
        // documentation alone has none to check.
        if (c.templateInstances > 0) {
            EXPECT_EQ(templates[0]->observed.parameterValues.keys(), std::vector<QString>{q("id")}) << c.what;
        }
    }
}

TEST(DiscoveryBuild, Duration) {
    // Offsets are milliseconds and the duration is microseconds: 90000 ms gives 90000000. With
    // messages present, the start is the time of the first one, not the clock reading used for an
    // empty run.
    auto analyzer = analyzed({{"a", "1", 0}, {"a", "1", 90000}});
    DiscoveryResult r = DiscoveryMerger::build({}, analyzer, settingsWith({}), {}, false);
    EXPECT_EQ(r.durationMicros(), 90000000);
    EXPECT_EQ(r.start, runStart());
}

}  // namespace discovery_build_test
