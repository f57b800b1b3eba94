/*
 * Feeds lists of concrete MQTT topics to TemplateDetector::detect and checks which of them are
 * merged into a path with {name} placeholders and which come back literally. Results are compared
 * by path, by the topics each path covers, and by the pattern found for each placeholder. The
 * table fixes the thresholds and the naming. The later tests fix two further properties: grouping
 * depends on the order of the input, and an extremely deep topic is passed through unchanged.
 */
#include "app/documentation/engine/template_detector.h"

#include <gtest/gtest.h>

namespace template_detector_test {

QString q(const char* text) { return QString::fromUtf8(text); }

// One expected result: the path, its topics in order and its patterns.
struct Result {
    QString path;
    QStringList topics;
    // Placeholder name and regular expression, in path order. A placeholder whose values share no
    // recognised form, such as room names, has no entry.
    std::vector<std::pair<QString, QString>> patterns;
};

// Copies the detector's results into plain lists, which can be compared and printed by the
// assertions.
std::vector<Result> resultsOf(const std::vector<DetectedTopic>& detected) {
    std::vector<Result> out;
    for (const auto& d : detected) {
        Result r{d.path, d.topics.values(), {}};
        for (const auto& [name, pattern] : d.patterns) r.patterns.emplace_back(name, pattern);
        out.push_back(r);
    }
    return out;
}

void expectResults(const std::vector<DetectedTopic>& detected, const std::vector<Result>& expected, const std::string& what) {
    const auto got = resultsOf(detected);
    // Leaves this helper when the sizes differ, so the loop cannot index past the end of expected.
    // The caller's loop still goes on to its next case.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].path, expected[i].path) << what;
        EXPECT_EQ(got[i].topics, expected[i].topics) << what << " " << got[i].path.toStdString();
        EXPECT_EQ(got[i].patterns, expected[i].patterns) << what << " " << got[i].path.toStdString();
    }
}

QStringList topics(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* t : list) out << q(t);
    return out;
}

// Each literal topic as its own result.
std::vector<Result> literal(const QStringList& list) {
    std::vector<Result> out;
    for (const QString& t : list) out.push_back(Result{t, {t}, {}});
    // The detector returns its results ordered by path, so the expected ones are sorted alike,
    // whatever order the input had.
    std::sort(out.begin(), out.end(), [](const Result& a, const Result& b) { return a.path < b.path; });
    return out;
}

// The patterns are compared as text, so an equivalent expression written differently would fail.
const QString digits = q("\\d+");
const QString hex = q("[0-9a-fA-F]+");
const QString uuid = q("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");

TEST(TemplateDetector, WorkedExamplesAndEdgeCases) {
    QStringList nine;
    for (const char* s : {"1", "2", "3"}) {
        // The area changes fastest. The expected result lists the topics in this same order.
        for (const char* a : {"1", "2", "3"}) nine << q("site/%1/area/%2/x").arg(q(s), q(a));
    }
    const QStringList uuids3 = topics({"things/0b7a5c8e-1f2d-11ee-be56-0242ac120002/state",
                                       "things/1c8b6d9f-2a3e-22ff-cf67-1353bd231113/state",
                                       "things/2d9c7e0a-3b4f-33aa-da78-2464ce342224/state"});
    const QStringList uuids2 = uuids3.mid(0, 2);
    struct Case {
        const char* what;
        QStringList input;
        std::vector<Result> expected;
    };
    // Bare numbers and UUIDs need three alike, so dev/1 and dev/2 stay literal. With a common
    // prefix or suffix two are enough, as x1y and x2y show. Hexadecimal counts only when digits
    // occur: a1f3 does, abc does not. Children with like subtrees merge when they are a large
    // enough share of their siblings: three of four do, three of seven do not. The name comes from
    // the prefix, else from a plural parent, as rooms gives room, else it is id, and a repeat
    // becomes id2.
    const std::vector<Case> cases{
        {"numbered lines",
         topics({"plant/line1/status", "plant/line2/status", "plant/line3/status"}),
         {{q("plant/line{line}/status"), topics({"plant/line1/status", "plant/line2/status", "plant/line3/status"}),
           {{q("line"), digits}}}}},
        {"two numbers are too few", topics({"dev/1", "dev/2"}), literal(topics({"dev/1", "dev/2"}))},
        {"three plain numbers", topics({"dev/1", "dev/2", "dev/3"}),
         {{q("dev/{id}"), topics({"dev/1", "dev/2", "dev/3"}), {{q("id"), digits}}}}},
        {"one level per room", topics({"rooms/kitchen/temp", "rooms/bath/temp", "rooms/hall/temp"}),
         {{q("rooms/{room}/temp"), topics({"rooms/kitchen/temp", "rooms/bath/temp", "rooms/hall/temp"}), {}}}},
        {"plain ends without a pattern", topics({"status/online", "status/offline", "status/error"}),
         literal(topics({"status/online", "status/offline", "status/error"}))},
        {"two subtrees below numbers",
         topics({"dev/1/temp", "dev/2/temp", "dev/3/temp", "dev/1/hum", "dev/2/hum", "dev/3/hum"}),
         {{q("dev/{id}/hum"), topics({"dev/1/hum", "dev/2/hum", "dev/3/hum"}), {{q("id"), digits}}},
          {q("dev/{id}/temp"), topics({"dev/1/temp", "dev/2/temp", "dev/3/temp"}), {{q("id"), digits}}}}},
        {"names made unique along a path", nine,
         {{q("site/{id}/area/{id2}/x"), nine, {{q("id"), digits}, {q("id2"), digits}}}}},
        {"prefix and suffix", topics({"a/x1y", "a/x2y"}), {{q("a/x{id}y"), topics({"a/x1y", "a/x2y"}), {{q("id"), digits}}}}},
        {"a trailing digit leaves the prefix", topics({"s/cafe01", "s/cafe02"}),
         {{q("s/cafe{cafe}"), topics({"s/cafe01", "s/cafe02"}), {{q("cafe"), digits}}}}},
        {"hexadecimal with digits", topics({"t/sensor-a1f3", "t/sensor-b2c4"}),
         {{q("t/sensor-{sensor}"), topics({"t/sensor-a1f3", "t/sensor-b2c4"}), {{q("sensor"), hex}}}}},
        {"hexadecimal letters alone", topics({"t/abc", "t/def"}), literal(topics({"t/abc", "t/def"}))},
        {"three UUIDs", uuids3, {{q("things/{thing}/state"), uuids3, {{q("thing"), uuid}}}}},
        {"two UUIDs", uuids2, literal(uuids2)},
        {"three alike of four siblings", topics({"r/a/v", "r/b/v", "r/c/v", "r/d/w"}),
         {{q("r/d/w"), topics({"r/d/w"}), {}}, {q("r/{id}/v"), topics({"r/a/v", "r/b/v", "r/c/v"}), {}}}},
        {"three alike of seven siblings", topics({"r/a/v", "r/b/v", "r/c/v", "r/d/w", "r/e/x", "r/f/y", "r/g/z"}),
         literal(topics({"r/a/v", "r/b/v", "r/c/v", "r/d/w", "r/e/x", "r/f/y", "r/g/z"}))},
        {"a duplicate appears once, a brace not at all", topics({"x/1", "x/1", "x/{id}", "y/}"}), literal(topics({"x/1"}))},
        {"a node with topics and children", topics({"a", "a/1", "a/2", "a/3"}),
         {{q("a"), topics({"a"}), {}}, {q("a/{id}"), topics({"a/1", "a/2", "a/3"}), {{q("id"), digits}}}}},
        {"letters and digits sort before a brace", topics({"k/1/v", "k/2/v", "k/3/v", "k/z"}),
         {{q("k/z"), topics({"k/z"}), {}}, {q("k/{id}/v"), topics({"k/1/v", "k/2/v", "k/3/v"}), {{q("id"), digits}}}}},
        {"empty input", {}, {}},
    };
    // The description goes along as the failure text, because all cases share the assertions
    // inside the helper.
    for (const auto& c : cases) expectResults(TemplateDetector::detect(c.input), c.expected, c.what);
}

// Each child is compared with the first member of each group only, so the
// order in which topics come decides the groups.
TEST(TemplateDetector, TheFirstMetChildLeadsItsGroup) {
    // Below a, b and c plain ends that stay literal: a {/k,/l,/m,/n},
    // b {/k,…,/o} (4/5 = 0.8 with a), c {/k,…,/p} (4/6 with a, 5/6 with b).
    auto family = [](const char* level, const char* ends) {
        QStringList out;
        // Each letter of ends becomes one topic below the level, so "klmn" under a gives f/a/k to
        // f/a/n.
        for (const char* e = ends; *e; ++e) out << q("f/%1/%2").arg(q(level), QString(QLatin1Char(*e)));
        return out;
    };
    const QStringList a = family("a", "klmn"), b = family("b", "klmno"), c = family("c", "klmnop");
    auto paths = [](const std::vector<DetectedTopic>& detected) {
        QStringList out;
        for (const auto& d : detected) out << d.path;
        return out;
    };
    // Led by a, c stays apart (4/6): a group of two without a pattern stays
    // literal.
    const auto ledByA = paths(TemplateDetector::detect(a + b + c));
    // Nothing merges, so every topic is its own result: 4 + 5 + 6 = 15.
    EXPECT_EQ(ledByA.size(), 15);
    EXPECT_TRUE(ledByA.contains(q("f/a/k")));
    // Led by b, all three join (4/5 and 5/6): three of three siblings.
    const auto ledByB = paths(TemplateDetector::detect(b + a + c));
    // The merged group has every end that any member has. The path ending in p is there although
    // only c brings it.
    EXPECT_EQ(ledByB, (QStringList{q("f/{id}/k"), q("f/{id}/l"), q("f/{id}/m"), q("f/{id}/n"), q("f/{id}/o"), q("f/{id}/p")}));
}

// A topic of thousands of levels does not go into the detection: it comes
// back literally, and the ordinary topics beside it are generalised.
TEST(TemplateDetector, AVeryDeepTopicComesBackLiterally) {
    QString deep = q("a");
    // Adds 30,000 separators, which makes 30,001 levels, all empty after the first.
    for (int i = 0; i < 30000; ++i) deep += q("/");
    // The deep topic is given twice and must come back once, so duplicates are dropped on this
    // route as well.
    const QStringList input = topics({"dev/1", "dev/2", "dev/3"}) << deep << deep;
    const auto detected = TemplateDetector::detect(input);
    ASSERT_EQ(detected.size(), 2u);
    // The deep topic comes first because results are ordered by path, and a sorts before dev.
    EXPECT_EQ(detected[0].path, deep);
    EXPECT_EQ(detected[0].topics.values(), QStringList{deep});
    // The three numbered topics still merge, so the deep one does not stop the detection of the
    // rest.
    EXPECT_EQ(detected[1].path, q("dev/{id}"));
}

}  // namespace template_detector_test
