/*
 * Feeds hand-made messages to a ConformanceChecker and compares the findings it folds together. A
 * test builds a TopicDocumentation in memory, gives it to a checker with the ignore filters and a
 * flag that is true for MQTT 5, passes messages to check() and reads findings(). The checker is
 * told the time with each call, so silence is measured from the instants that at() makes and not
 * from a clock. Stale topics are judged once start() was called or a first message was checked.
 * Two static helpers, filtersOf() and durationText(), are tested without messages.
 */
#include "app/documentation/engine/conformance_checker.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace conformance_checker_test {

QString q(const char* text) { return QString::fromUtf8(text); }

// A fixed instant in local time. The JSON test converts to UTC for its expected text, so the
// results do not depend on the time zone of the machine.
const DateTime kStart = DateTime::local(2025, 3, 1, 12, 0, 0);
DateTime at(qint64 ms) { return kStart.addMicroseconds(ms * 1000); }

// Without an edit the node has an empty TopicSpec: the topic is documented but sets no rule of its
// own. The spec is created before the edit runs, so a lambda can write to it straight away. A
// DocNode made without this helper has no topic and counts as a namespace.
DocNodePtr topicNode(const char* path, const std::function<void(TopicSpec&)>& edit = {}) {
    auto node = std::make_shared<DocNode>(q(path));
    node->topic = TopicSpec();
    if (edit) edit(*node->topic);
    return node;
}

// The defaults describe a live QoS 0 delivery without the retain flag. The payload length is set
// together with the payload, so a test that swaps the payload afterwards has to set both.
RecordedMessage message(const char* topic, const QByteArray& payload, MqttQos qos = MqttQos::atMostOnce,
                        bool retain = false, bool snapshot = false) {
    RecordedMessage m;
    m.topic = q(topic);
    m.payload = payload;
    m.payloadLength = payload.size();
    m.qos = qos;
    m.retain = retain;
    m.snapshot = snapshot;
    return m;
}

// Gives one line per finding in the checker's own order, so comparing this text checks the sorting
// and the fold count as well as the rule and the detail.
QString describe(const std::vector<Finding>& findings) {
    QStringList lines;
    for (const auto& f : findings) {
        lines << QStringLiteral("%1 %2 %3 x%4").arg(f.ruleId(), f.topic, f.detail).arg(f.count);
    }
    return lines.join(QLatin1Char('\n'));
}

struct Case {
    const char* name;
    std::function<void(TopicSpec&)> described;
    std::vector<RecordedMessage> messages;
    const char* expected;  // "rule topic detail xCount", one a line, in the findings' order
};

// Runs each row against a new documentation with the single topic t and a new checker, so no count
// carries over from one row to the next.
TEST(ConformanceChecker, EachRuleWithItsDetail) {
    auto number = [](TopicSpec& s) { s.payload.format = PayloadFormat::number; };
    // Some rows rest on fine distinctions. An empty payload breaks the number format, but an empty
    // retained one gives nothing, as it clears the topic. Allowed numbers are compared by value,
    // so "1.0" matches 1 and " 2 " matches 2, while allowed texts are compared with their case, so
    // ON is not on. A boolean takes the numbers 0 and 1, yet 2 is reported as a number.
    const std::vector<Case> cases{
        {"format", number, {message("t", "abc")}, "formatMismatch t Payload is string, documented number x1"},
        {"format stops the payload rules",
         [](TopicSpec& s) {
             // The payload abc would fail the allowed values too. The single expected line shows
             // that a format mismatch ends the payload rules for that message.
             s.payload.format = PayloadFormat::number;
             s.payload.min = 0;
             s.payload.allowedValues = {q("1")};
         },
         {message("t", "abc")}, "formatMismatch t Payload is string, documented number x1"},
        {"empty not retained", number, {message("t", "")}, "formatMismatch t Payload is empty, documented number x1"},
        {"empty retained clears", number, {message("t", "", MqttQos::atMostOnce, true, true)}, ""},
        {"boolean takes 0 and 1",
         [](TopicSpec& s) { s.payload.format = PayloadFormat::boolean; },
         {message("t", "0"), message("t", "1"), message("t", "true"), message("t", "2")},
         "formatMismatch t Payload is number, documented boolean x1"},
        {"string takes JSON", [](TopicSpec& s) { s.payload.format = PayloadFormat::string; },
         {message("t", "{\"a\":1}"), message("t", "12")}, ""},
        {"string refuses binary", [](TopicSpec& s) { s.payload.format = PayloadFormat::string; },
         {message("t", QByteArray("\xff\xfe", 2))}, "formatMismatch t Payload is binary, documented string x1"},
        {"allowed numbers",
         [](TopicSpec& s) { s.payload.allowedValues = {q("1"), q("2")}; },
         {message("t", "1.0"), message("t", " 2 "), message("t", "3")}, "valueNotAllowed t 3 is not one of 1, 2 x1"},
        {"allowed texts",
         [](TopicSpec& s) { s.payload.allowedValues = {q("on"), q("off")}; },
         {message("t", "on"), message("t", "ON")}, "valueNotAllowed t ON is not one of on, off x1"},
        {"range folds",
         [](TopicSpec& s) {
             // -5 and -7 fold into one finding that counts 2 and keeps the detail of the latest,
             // -7. 10.5 equals the maximum and passes, so the bounds are inclusive. Too low and
             // too high stay separate findings although the rule and the topic are the same.
             s.payload.format = PayloadFormat::number;
             s.payload.min = 0;
             s.payload.max = 10.5;
         },
         {message("t", "-5"), message("t", "-7"), message("t", "10.5"), message("t", "11")},
         "outOfRange t -7 is below the minimum 0 x2\noutOfRange t 11 is above the maximum 10.5 x1"},
        {"schema",
         [](TopicSpec& s) {
             // Schema findings fold by rule and field: v is 2 and then 3, which gives one
             // outOfRange line with the later value and a count of 2. The missing id, the refused
             // m and the high v are reported side by side, so one broken field does not hide the
             // others.
             s.payload.format = PayloadFormat::json;
             s.payload.schema = SchemaNode::fromJson(ordered_json::parse(
                 R"({"type":"object","required":["id"],"properties":{"v":{"type":"number","maximum":1},"m":{"type":"string","enumValues":["a"]}}})"));
         },
         {message("t", "{\"v\":2,\"m\":\"b\"}"), message("t", "{\"v\":3,\"m\":\"b\"}")},
         "schemaViolation t $.id is missing x2\nvalueNotAllowed t $.m b is not one of a x2\n"
         "outOfRange t $.v 3 is above the maximum 1 x2"},
        {"qos",
         [](TopicSpec& s) { s.qos = MqttQos::atLeastOnce; },
         {message("t", "x", MqttQos::atLeastOnce), message("t", "x", MqttQos::exactlyOnce)},
         "qosDiffers t Delivered with QoS 2, documented 1 x1"},
        {"retain on 3.1.1 judges snapshots only",
         [](TopicSpec& s) { s.retain = RetainMode::always; },
         {message("t", "x"), message("t", "x", MqttQos::atMostOnce, false, true)},
         "retainDiffers t Published without retain, documented always retained x1"},
        {"never retained",
         [](TopicSpec& s) { s.retain = RetainMode::never; },
         {message("t", "x", MqttQos::atMostOnce, true, true)},
         "retainDiffers t Published retained, documented never retained x1"},
    };
    for (const auto& c : cases) {
        TopicDocumentation doc;
        doc.nodes.push_back(topicNode("t", c.described));
        // With false the checker works by MQTT 3.1.1, where a broker clears the retain flag on
        // messages to an existing subscription. A live message without the flag therefore proves
        // nothing, and the retain row expects a finding for the snapshot message alone.
        ConformanceChecker checker(doc, {}, false);
        qint64 ms = 0;
        for (const auto& m : c.messages) checker.check(m, at(ms += 10));
        EXPECT_EQ(describe(checker.findings()), q(c.expected)) << c.name;
        // Messages that give no finding are counted as well, so this total cannot be derived from
        // the finding counts.
        EXPECT_EQ(checker.messages(), qint64(c.messages.size())) << c.name;
    }
}

// Covers the ways a topic can fall outside the documentation, and a documented topic whose
// parameter value breaks its pattern.
TEST(ConformanceChecker, UndocumentedIgnoredExcludedAndPatterns) {
    TopicDocumentation doc;
    auto s = topicNode("s/{id}");
    DocParameter id(q("id"));
    id.pattern = q("[0-9]+");
    s->parameters.push_back(id);
    s->topic->interval.staleAfterMs = 5000;
    doc.nodes.push_back(s);
    RecorderFilter excluded;
    excluded.filter = q("noise/#");
    excluded.exclude = true;
    doc.discoverySettings.filters.push_back(excluded);
    // An ignore filter and an excluding discovery filter have the same effect here: ignored/a and
    // noise/a/b match no documented topic, yet neither is reported as undocumented.
    ConformanceChecker checker(doc, {q("ignored/+")}, false);
    checker.start(at(0));
    checker.check(message("other/x", "1"), at(1));
    checker.check(message("other/x", "2"), at(2));
    checker.check(message("ignored/a", "1"), at(3));
    checker.check(message("noise/a/b", "1"), at(4));
    checker.check(message("s/12", "1"), at(5));
    // The value ab breaks [0-9]+, so this message gives a finding. It still belongs to s/{id}, and
    // its late time matters for the stale checks further down.
    checker.check(message("s/ab", "1"), at(6000));
    // Errors come before warnings, which puts s/ab ahead of other/x although o sorts before s.
    EXPECT_EQ(describe(checker.findings()),
              q("parameterMismatch s/ab id = ab breaks the pattern of s/{id} x1\n"
                "undocumented other/x No documented topic matches x2"));
    const auto findings = checker.findings();
    EXPECT_EQ(findings[0].node, s);
    EXPECT_EQ(findings[0].payload, q("1"));
    EXPECT_FALSE(findings[1].node);
    // The refused topic counted as a sign of life.
    checker.checkStale(at(10000));
    // Since the message at 6000 only 4000 ms have passed. Had only the valid message at 5 counted,
    // the silence would be 9995 ms and a third finding would be here.
    EXPECT_EQ(checker.findingCount(), 2);
    // Exactly 5000 ms after the last message: reaching the limit is enough to be stale.
    checker.checkStale(at(11000));
    const auto after = checker.findings();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].rule, FindingRule::stale);  // s/ab sorts before s/{id}
    EXPECT_EQ(after[1].detail, q("No message for 5 s, stale after 5 s"));
}

TEST(ConformanceChecker, HostilePatternsAndLongLevelsStayBounded) {
    TopicDocumentation doc;
    auto s = topicNode("s/{id}");
    DocParameter id(q("id"));
    // Nested repetition makes a backtracking matcher try a huge number of splits when the text
    // does not match, here because of the final exclamation mark. The checker has to give up
    // within bounds and report a mismatch rather than hang.
    id.pattern = q("(a+)+$");
    s->parameters.push_back(id);
    doc.nodes.push_back(s);
    ConformanceChecker checker(doc, {}, false);
    const QByteArray level = QByteArray(30000, 'a') + '!';
    RecordedMessage m = message("s/x", "1");
    // Replaces the topic that message() set, since the long level is built at run time. The level
    // has 30001 characters.
    m.topic = QStringLiteral("s/") + QString::fromLatin1(level);
    QElapsedTimer timer;
    timer.start();
    checker.check(m, at(1));
    checker.check(m, at(2));
    EXPECT_LT(timer.elapsed(), 2000);
    ASSERT_EQ(checker.findingCount(), 1);
    EXPECT_EQ(checker.findings()[0].rule, FindingRule::parameterMismatch);
    EXPECT_EQ(checker.findings()[0].count, 2);
}

// Goes through the rules for deprecated topics and for MQTT 5 properties with three messages that
// differ step by step, so that each rule ends up with its own count.
TEST(ConformanceChecker, DeprecatedAndMqtt5Rules) {
    TopicDocumentation doc;
    auto old = topicNode("old", [](TopicSpec& s) {
        s.retain = RetainMode::always;
        s.mqtt5.contentType = q("application/json");
        s.mqtt5.utf8Payload = true;
    });
    old->status = DocStatus::deprecated;
    old->replacedBy = q("new/{x}");
    doc.nodes.push_back(old);
    ConformanceChecker checker(doc, {}, true);
    RecordedMessage m = message("old", "x");
    checker.check(m, at(1));  // no properties: the MQTT 5 rules are skipped
    m.properties = MqttMessageProperties();
    checker.check(m, at(2));
    m.properties->contentType = q("text/plain");
    m.properties->payloadFormatUtf8 = true;
    // The third message now meets the retain and payload format rules and still breaks the content
    // type. That gives counts of 2 for retain, 1 for the format indicator and 2 for the content
    // type, whose detail comes from this last message. Retain was also judged on the first
    // message, which has no properties.
    m.retain = true;
    checker.check(m, at(3));
    EXPECT_EQ(describe(checker.findings()),
              q("deprecatedInUse old Deprecated, replaced by new/{x} x3\n"
                "retainDiffers old Published without retain, documented always retained x2\n"
                "mqtt5Differs old Content type text/plain, documented application/json x2\n"
                "mqtt5Differs old Payload format indicator is not UTF-8 x1")
                  .split(QLatin1Char('\n'))
                  .join(QLatin1Char('\n')));
}

// Follows one stale finding from its first appearance through a new message to clearing, with
// times on both sides of the limit.
TEST(ConformanceChecker, StaleTopicsAndClearingFindings) {
    TopicDocumentation doc;
    doc.nodes.push_back(topicNode("a", [](TopicSpec& s) { s.interval.staleAfterMs = 5000; }));
    ConformanceChecker checker(doc, {}, false);
    checker.checkStale(at(10000));  // not started: nothing
    EXPECT_EQ(checker.findingCount(), 0);
    checker.start(at(0));
    checker.checkStale(at(4999));
    EXPECT_EQ(checker.findingCount(), 0);
    checker.checkStale(at(5000));
    EXPECT_EQ(describe(checker.findings()), q("stale a No message since the check started, stale after 5 s x1"));
    // The message restarts the silence but the finding stays: at 13500 it is the same one with a
    // new detail, as its first time further down is still 5000. The silence is 7500 ms, shown
    // rounded as 8 s.
    checker.check(message("a", "1"), at(6000));
    checker.checkStale(at(13500));
    EXPECT_EQ(describe(checker.findings()), q("stale a No message for 8 s, stale after 5 s x1"));
    checker.checkStale(at(96000));
    // Repeated stale checks refresh the detail and the last time but do not raise the count. From
    // 6000 to 96000 are 90 s, hence 1.5 min.
    auto f = checker.findings()[0];
    EXPECT_EQ(f.detail, q("No message for 1.5 min, stale after 5 s"));
    EXPECT_EQ(f.first, at(5000));
    EXPECT_EQ(f.last, at(96000));
    EXPECT_EQ(f.severity(), FindingSeverity::error);
    EXPECT_FALSE(f.payload);

    // Clearing also restarts the silence at the given time. The message at 6000 is forgotten, so
    // the topic becomes stale 5000 ms later, at 105000, and the detail speaks of the start again.
    checker.clearFindings(at(100000));
    checker.checkStale(at(104999));
    EXPECT_EQ(checker.findingCount(), 0);
    checker.checkStale(at(105000));
    EXPECT_EQ(describe(checker.findings()), q("stale a No message since the check started, stale after 5 s x1"));

    // Pairs around the changes of unit. Seconds are rounded to the nearest, so 1499 gives 1 s and
    // 1500 gives 2 s. Minutes drop a zero decimal while hours keep it, as in 5 min and 1.0 h.
    const std::vector<std::pair<qint64, const char*>> durations{
        {250, "250 ms"}, {999, "999 ms"}, {1000, "1 s"}, {1499, "1 s"}, {1500, "2 s"}, {45000, "45 s"},
        {60000, "1 min"}, {150000, "2.5 min"}, {300000, "5 min"}, {3600000, "1.0 h"}, {5400000, "1.5 h"}};
    for (const auto& [ms, text] : durations) EXPECT_EQ(ConformanceChecker::durationText(ms), q(text)) << ms;
}

// The limit keeps memory bounded when a broker has a great many undocumented topics.
TEST(ConformanceChecker, KeepsAtMostTenThousandFindingsButAlwaysTheStaleOnes) {
    TopicDocumentation doc;
    doc.nodes.push_back(topicNode("quiet", [](TopicSpec& s) { s.interval.staleAfterMs = 1; }));
    ConformanceChecker checker(doc, {}, false);
    // Gives 10001 different topics, one more than the limit, so u/10000 finds no room. No start()
    // is called: the first message begins the check, which lets checkStale() report the quiet
    // topic at 10.
    for (int i = 0; i < 10001; ++i) checker.check(message("u/" + QByteArray::number(i), "x"), at(1));
    EXPECT_EQ(checker.findingCount(), 10000);
    // A finding that is already kept goes on counting at the limit. A new one, as for u/10000, is
    // still turned away.
    checker.check(message("u/0", "x"), at(2));
    checker.check(message("u/10000", "x"), at(2));
    EXPECT_EQ(checker.findingCount(), 10000);
    checker.checkStale(at(10));
    EXPECT_EQ(checker.findingCount(), 10001);
    const auto findings = checker.findings();
    EXPECT_EQ(findings.front().rule, FindingRule::stale);  // the only error comes first
    bool counted = false;
    for (const auto& f : findings) {
        if (f.topic == q("u/0")) counted = f.count == 2;
        EXPECT_NE(f.topic, q("u/10000"));
    }
    EXPECT_TRUE(counted);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(checker.findings().size(), 10001u);
    EXPECT_EQ(checker.countOf(FindingSeverity::warning), 10000);
}

// Five findings over three topics fix the sort order, the worst severity per node and the JSON
// form.
TEST(ConformanceChecker, OrderSeverityByPathAndJson) {
    TopicDocumentation doc;
    doc.nodes.push_back(topicNode("b", [](TopicSpec& s) {
        s.payload.format = PayloadFormat::number;
        s.qos = MqttQos::exactlyOnce;
    }));
    auto a = topicNode("a", [](TopicSpec& s) { s.qos = MqttQos::exactlyOnce; });
    a->status = DocStatus::deprecated;
    doc.nodes.push_back(a);
    ConformanceChecker checker(doc, {}, false);
    checker.check(message("b", "x"), at(1));  // formatMismatch (error) and qosDiffers
    checker.check(message("a", "x"), at(2));  // deprecatedInUse and qosDiffers
    checker.check(message("z", "x"), at(3));  // undocumented
    const auto findings = checker.findings();
    ASSERT_EQ(findings.size(), 5u);
    EXPECT_EQ(findings[0].rule, FindingRule::formatMismatch);
    QStringList topics;
    // Starts at 1 because the error on b leads the list. The warnings behind it follow the topic,
    // so b appears a second time between a and z.
    for (std::size_t i = 1; i < findings.size(); ++i) topics << findings[i].topic;
    EXPECT_EQ(topics, (QStringList{q("a"), q("a"), q("b"), q("z")}));
    // Keyed by the path of the documented node. b has an error and a warning and shows the worse
    // one, and z is left out because no node belongs to it.
    const auto byPath = checker.severityByPath();
    EXPECT_EQ(byPath.size(), 2);
    EXPECT_EQ(byPath.value(q("b")), FindingSeverity::error);
    EXPECT_EQ(byPath.value(q("a")), FindingSeverity::warning);
    EXPECT_EQ(checker.countOf(FindingSeverity::error), 1);

    const auto json = findings[0].toJson();
    // Compares the whole text, so the order of the keys is part of what is checked, as is the
    // writing of the times in UTC.
    EXPECT_EQ(json.dump(), std::string(R"({"severity":"error","rule":"formatMismatch","topic":"b","documented":"b","count":1,"first":")") +
                               at(1).toUtc().toIso8601String().toStdString() + R"(","last":")" +
                               at(1).toUtc().toIso8601String().toStdString() +
                               R"(","detail":"Payload is string, documented number","payload":"x"})");
    EXPECT_TRUE(QString::fromStdString(json["first"].get<std::string>()).endsWith(u'Z'));
    const auto undocumented = findings[4].toJson();
    EXPECT_FALSE(undocumented.contains("documented"));
}

TEST(ConformanceChecker, PayloadCopyIsStrictUtf8AndNeverSplitsASurrogatePair) {
    TopicDocumentation doc;
    ConformanceChecker checker(doc, {}, false);
    const QByteArray emoji("\xF0\x9F\x98\x80");  // two UTF-16 code units
    // The copy holds at most 1024 UTF-16 units. 1023 letters leave room for one unit but the emoji
    // needs two, so the copy stops at 1023 instead of keeping half a pair.
    QByteArray odd = QByteArray(1023, 'a') + emoji;  // the pair would end at unit 1025
    checker.check(message("a", odd), at(1));
    checker.check(message("b", QByteArray(2000, 'b')), at(1));
    // The byte C3 opens a two-byte sequence that never ends, so this is not valid UTF-8 and the
    // finding carries no payload at all.
    checker.check(message("c", QByteArray("ok\xC3", 3)), at(1));
    const auto findings = checker.findings();
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].payload, QString(1023, u'a'));
    EXPECT_EQ(findings[1].payload->size(), 1024);
    EXPECT_FALSE(findings[2].payload);
    EXPECT_TRUE(QString(*findings[0].payload).toUtf8() == QByteArray(1023, 'a'));
}

// Checks that a documented Sparkplug topic is also judged by the protocol's own rules, and that
// such a finding brings its own rule id and severity.
TEST(ConformanceChecker, ProtocolRulesOnSparkplugTopics) {
    TopicDocumentation doc;
    doc.nodes.push_back(topicNode("spBv1.0/{group}/NDATA/{node}"));
    ConformanceChecker checker(doc, {}, false);
    checker.check(message("a", "x"), at(0));  // an undocumented warning that sorts first by topic
    // The first byte, n, is 0x6E. Read as a protobuf tag that gives wire type 6, which does not
    // exist, so decoding fails at once.
    checker.check(message("spBv1.0/g1/NDATA/n1", "not protobuf \xff"), at(1));
    checker.check(message("spBv1.0/g1/NDATA/n1", ""), at(2));  // empty: no protocol check
    // Without this flag the loop would pass even if there were no protocol finding.
    bool found = false;
    for (const auto& f : checker.findings()) {
        if (f.rule != FindingRule::protocol) continue;
        found = true;
        EXPECT_EQ(f.ruleId(), q("sparkplug.payload"));
        EXPECT_EQ(f.severity(), FindingSeverity::error);
        ASSERT_TRUE(f.node);
        EXPECT_EQ(f.node->path, q("spBv1.0/{group}/NDATA/{node}"));
        EXPECT_EQ(f.count, 1);
    }
    EXPECT_TRUE(found) << describe(checker.findings()).toStdString();
    // The protocol finding's own severity places it: errors first.
    EXPECT_EQ(checker.findings().front().rule, FindingRule::protocol);
    EXPECT_EQ(checker.findings().back().topic, q("a"));
}

// Derives the subscriptions needed to check a documentation. A wildcard has to fill a whole level
// in MQTT, so pre{x} widens to +, and a/b disappears because a/+ already covers it.
TEST(ConformanceChecker, FiltersOfADocumentation) {
    TopicDocumentation doc;
    doc.nodes.push_back(topicNode("a/{x}"));
    doc.nodes.push_back(topicNode("a/b"));
    doc.nodes.push_back(topicNode("c/pre{x}/d"));
    doc.nodes.push_back(std::make_shared<DocNode>(q("ns/only")));  // a namespace adds nothing
    EXPECT_EQ(ConformanceChecker::filtersOf(doc), (QStringList{q("a/+"), q("c/+/d")}));
    doc.nodes.push_back(topicNode("a#b"));  // does not parse: passed as it stands
    // The result is sorted: # comes before / in character order, which puts a#b first.
    EXPECT_EQ(ConformanceChecker::filtersOf(doc), (QStringList{q("a#b"), q("a/+"), q("c/+/d")}));

    RecorderFilter all;
    all.filter = q("#");
    doc.discoverySettings.filters.push_back(all);
    EXPECT_EQ(ConformanceChecker::filtersOf(doc).size(), 3);  // no discovery recorded yet
    // The discovery filters count only from the first recorded discovery on. The filter # then
    // stands alone in place of the three others.
    doc.lastDiscoveryAt = DateTime::nowUtc();
    EXPECT_EQ(ConformanceChecker::filtersOf(doc), (QStringList{q("#")}));
    EXPECT_TRUE(ConformanceChecker::filtersOf(TopicDocumentation()).isEmpty());
}

}  // namespace conformance_checker_test
