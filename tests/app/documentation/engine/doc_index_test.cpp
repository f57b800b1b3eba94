/*
 * These tests build a DocIndex from a list of nodes and check which node match() picks for a topic
 * and which parameter values it extracts. Levels are weighed from left to right, a literal before
 * a level that mixes text and a placeholder, and that before a bare placeholder. A parameter's
 * pattern can refuse a candidate, after which the search goes on with less specific paths. The
 * later tests cover switched-off patterns, costly patterns and very deep topics.
 */
#include "app/documentation/engine/doc_index.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace doc_index_test {

QString q(const char* text) { return QString::fromUtf8(text); }

// Each pair is a parameter name and its pattern, where nullptr declares the parameter without one.
// Names are not checked against the path, which lets cases declare a parameter twice or one that
// the path lacks.
DocNodePtr topic(const char* path, std::vector<std::pair<const char*, const char*>> patterns = {}) {
    auto node = std::make_shared<DocNode>(q(path));
    node->topic = TopicSpec();
    for (const auto& [name, pattern] : patterns) {
        DocParameter p(q(name));
        if (pattern) p.pattern = q(pattern);
        node->parameters.push_back(p);
    }
    return node;
}

struct Case {
    std::vector<DocNodePtr> nodes;
    const char* topic;
    const char* expectedPath;  // nullptr: no match
    DocValues values;
};

TEST(DocIndex, TheMostSpecificMatchingTopicWins) {
    auto ns = std::make_shared<DocNode>(q("plant/temp"));  // a namespace never matches
    // The first level that differs decides: for "plant/temp" the literal "plant" beats "{site}",
    // although the other path has a literal at the end. A placeholder needs at least one
    // character, so "dev-" falls to "{name}" and an empty topic matches nothing. Unlike an MQTT
    // wildcard, a placeholder also takes "$SYS".
    const std::vector<Case> cases{
        {{topic("a/b"), topic("a/{x}")}, "a/b", "a/b", {}},
        {{topic("a/{x}"), topic("a/b")}, "a/b", "a/b", {}},
        {{topic("a/b"), topic("a/{x}")}, "a/c", "a/{x}", {{q("x"), q("c")}}},
        {{topic("{site}/temp"), topic("plant/{sensor}")}, "plant/temp", "plant/{sensor}", {{q("sensor"), q("temp")}}},
        {{topic("{site}/temp"), topic("room/{sensor}")}, "room/temp", "room/{sensor}", {{q("sensor"), q("temp")}}},
        {{topic("dev-{id}"), topic("{name}")}, "dev-7", "dev-{id}", {{q("id"), q("7")}}},
        {{topic("dev-{id}"), topic("{name}")}, "dev-", "{name}", {{q("name"), q("dev-")}}},
        {{topic("s/{id}", {{"id", "[0-9]+"}}), topic("s/{name}")}, "s/12", "s/{id}", {{q("id"), q("12")}}},
        {{topic("s/{id}", {{"id", "[0-9]+"}}), topic("s/{name}")}, "s/ab", "s/{name}", {{q("name"), q("ab")}}},
        // A refused candidate leaves the way to a less specific path.
        {{topic("s/x{id}", {{"id", "[0-9]+"}}), topic("{a}/{b}")}, "s/xy", "{a}/{b}", {{q("a"), q("s")}, {q("b"), q("xy")}}},
        {{topic("s/{id}", {{"id", "[0-9"}})}, "s/ab", "s/{id}", {{q("id"), q("ab")}}},  // uncompilable: any value
        {{topic("s/{id}", {{"id", "[a-z]+"}, {"id", "[0-9]+"}})}, "s/ab", nullptr, {}},  // the later one counts
        {{topic("s/{id}", {{"id", "[0-9]+"}, {"id", nullptr}})}, "s/ab", nullptr, {}},  // one without a pattern does not
        {{topic("s/{id}", {{"other", "[0-9]+"}})}, "s/ab", "s/{id}", {{q("id"), q("ab")}}},
        {{topic("s/{a}"), topic("s/{b}")}, "s/1", "s/{a}", {{q("a"), q("1")}}},  // equal: the first in the list
        {{ns, topic("plant/{x}")}, "plant/temp", "plant/{x}", {{q("x"), q("temp")}}},
        {{ns}, "plant/temp", nullptr, {}},
        {{topic("a/+")}, "a/+", nullptr, {}},  // an invalid path is left out
        {{topic("a/b"), topic("{x}")}, "a", "{x}", {{q("x"), q("a")}}},
        {{topic("a/b")}, "a/b/c", nullptr, {}},
        {{topic("{x}")}, "", nullptr, {}},
        {{topic("{x}/uptime")}, "$SYS/uptime", "{x}/uptime", {{q("x"), q("$SYS")}}},
    };
    for (const auto& c : cases) {
        const DocIndex index(c.nodes);
        const auto m = index.match(q(c.topic));
        if (!c.expectedPath) {
            EXPECT_FALSE(m) << c.topic;
            continue;
        }
        // ASSERT leaves the test at once, so the lines below do not dereference an empty match.
        ASSERT_TRUE(m) << c.topic;
        EXPECT_EQ(m->node->path, q(c.expectedPath)) << c.topic;
        EXPECT_EQ(m->values, c.values) << c.topic;
    }
}

TEST(DocIndex, WithoutPatternsEveryParameterTakesAnyValue) {
    // With patterns off, "s/{id}" accepts "ab" too. Both paths are then equally specific and the
    // first in the list wins.
    const DocIndex index({topic("s/{id}", {{"id", "[0-9]+"}}), topic("s/{name}")}, false);
    EXPECT_EQ(index.match(q("s/ab"))->node->path, q("s/{id}"));
}

// A catastrophic pattern on a long level gives up within its budget: the
// topic finds the next path, and other topics are still answered.
TEST(DocIndex, AnExhaustedPatternIsNoMatch) {
    const DocIndex index({topic("t/{v}", {{"v", "(a+)+$"}}), topic("{x}/{y}"), topic("u/{w}")});
    for (int n : {30, 60000}) {
        // The final "!" keeps the pattern from reaching its end, so the engine would try every way
        // of splitting the run of a's. That number grows exponentially, so 30 letters are already
        // costly.
        const QString topicText = q("t/") + QString(n, QLatin1Char('a')) + q("!");
        QElapsedTimer timer;
        timer.start();
        const auto m = index.match(topicText);
        EXPECT_LT(timer.elapsed(), 2000);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->node->path, q("{x}/{y}"));
    }
    // Giving up applies to one topic only: the same pattern still accepts a short value
    // afterwards.
    EXPECT_EQ(index.match(q("t/aaa"))->node->path, q("t/{v}"));
    EXPECT_EQ(index.match(q("u/1"))->node->path, q("u/{w}"));
}

TEST(DocIndex, DeepTopicsAndPaths) {
    QString deep = q("a");
    // Gives 30001 levels, enough to exhaust the stack if the index recursed once per level while
    // building or matching.
    for (int i = 0; i < 30000; ++i) deep += q("/a");
    const DocIndex index({topic("a/{x}"), topic(deep.toUtf8().constData())});
    EXPECT_EQ(index.match(deep)->node->path, deep);
    // One level more than the documented path is no match, and "a/{x}" does not help because a
    // placeholder covers a single level.
    EXPECT_FALSE(index.match(deep + q("/a")));
}

}  // namespace doc_index_test
