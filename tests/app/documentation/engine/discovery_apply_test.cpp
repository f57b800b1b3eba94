/*
 * Tests how the result of a discovery run is written into a documentation. An analyzer is fed with
 * messages, DiscoveryMerger::build() compares it with the documentation, the test edits the
 * DiscoveryResult the way a reviewer would, and apply() changes the documentation and returns the
 * paths it could not add. Build and apply need the same documentation, since the result points to
 * its nodes. prefill(), which fills the gaps of a node from an observation, is also tested on its
 * own. The last test runs the whole chain and compares the saved JSON with a golden file.
 */
#include "app/documentation/engine/discovery_merger.h"
#include "app/documentation/engine/documentation_analyzer.h"
#include "discovery_fixtures.h"

#include <QFile>
#include <gtest/gtest.h>

namespace discovery_apply_test {

using namespace discovery_fixtures;

// Returns a reference into the result, so that edits made through it reach apply(). It throws when
// the path was not proposed, which fails the test at the cause. The message names the path.
NewItem& itemAt(DiscoveryResult& r, const char* path) {
    for (auto& item : r.newItems) {
        if (item.detected.path == q(path)) return item;
    }
    throw std::runtime_error(std::string("no proposal ") + path);
}

// An observation over ten seconds with nothing but a message count. The tests add what they need,
// and with 0 messages it stands for a topic that was not seen.
ObservedTopic observation(qint64 messages) {
    ObservedTopic o(DiscoverySource::live, std::nullopt, runStart(), runStart().addMicroseconds(10000000));
    o.messages = messages;
    return o;
}

// A run that found nothing still counts as a run: the revision goes from 4 to 5 and the settings
// and the end time are stored, while the nodes and ignore filters stay as they were.
TEST(DiscoveryApply, AnEmptyResult) {
    auto doc = documentationOf({topicNode("a")});
    doc.revision = 4;
    doc.ignoreFilters << q("x/#");
    const ordered_json nodesBefore = doc.toJson()["nodes"];
    DiscoveryResult r = DiscoveryMerger::build(doc, analyzed({}), settingsWith({}), {}, false);
    // Differs on purpose from the settings given to build(), which shows that the ones handed to
    // apply() are stored.
    auto settings = settingsWith({"a/#"});
    settings.durationSeconds = 42;
    EXPECT_TRUE(DiscoveryMerger::apply(doc, r, settings, false).isEmpty());
    EXPECT_EQ(doc.revision, 5);
    EXPECT_EQ(doc.discoverySettings, settings);
    EXPECT_EQ(doc.lastDiscoveryAt, r.end);
    EXPECT_EQ(doc.ignoreFilters, texts({"x/#"}));
    EXPECT_EQ(doc.toJson()["nodes"], nodesBefore);
}

// Shows how the review mark of a node follows from what was seen and adopted, including nodes that
// the run did not cover.
TEST(DiscoveryApply, AdoptedDifferencesAndReviewMarks) {
    auto changed = topicNode("changed", [](DocNode& n) {
        n.topic->payload.format = PayloadFormat::string;
        n.topic->qos = MqttQos::exactlyOnce;
        n.review = DocReviewState::added;
    });
    // Starts with a mark that must go away: the topic is seen and contradicts nothing, so it ends
    // with none.
    auto same = topicNode("same", [](DocNode& n) { n.review = DocReviewState::changed; });
    auto quiet = topicNode("quiet");
    // Lies outside the filters given to build(). Its silence says nothing, so it keeps its mark
    // and gets no observation, whereas quiet is covered by a filter and becomes notSeen.
    auto untouched = topicNode("elsewhere/t", [](DocNode& n) { n.review = DocReviewState::added; });
    auto doc = documentationOf({changed, same, quiet, untouched});
    auto analyzer = analyzed({{"changed", "5", 0, false, 1}, {"same", "x", 0}});

    for (int adopted = 0; adopted <= 2; ++adopted) {
        TopicDocumentation copy = doc;  // nodes copied: each round starts anew
        DiscoveryResult r = DiscoveryMerger::build(copy, analyzer, settingsWith({"changed", "same", "quiet"}), {}, false);
        ASSERT_EQ(r.changedItems.size(), 1u);
        auto& differences = r.changedItems[0].differences;
        ASSERT_EQ(differences.size(), 2u);  // format, qos
        // Adopts from the front: round 0 takes nothing, round 1 the format, round 2 the format and
        // the QoS.
        for (int i = 0; i < adopted; ++i) differences[std::size_t(i)].adopt = true;
        DiscoveryMerger::apply(copy, r, settingsWith({}), false);
        const DocNode& c = *copy.nodeAt(q("changed"));
        EXPECT_EQ(c.topic->payload.format, adopted >= 1 ? PayloadFormat::number : PayloadFormat::string) << adopted;
        EXPECT_EQ(c.topic->qos, adopted >= 2 ? MqttQos::atLeastOnce : MqttQos::exactlyOnce) << adopted;
        // One difference left open is enough for the mark changed. It is dropped only in the round
        // that adopts both.
        EXPECT_EQ(c.review, adopted == 2 ? DocReviewState::none : DocReviewState::changed) << adopted;
        EXPECT_EQ(copy.nodeAt(q("same"))->review, DocReviewState::none);
        EXPECT_EQ(copy.nodeAt(q("quiet"))->review, DocReviewState::notSeen);
        EXPECT_EQ(copy.nodeAt(q("elsewhere/t"))->review, DocReviewState::added);
        EXPECT_FALSE(copy.nodeAt(q("elsewhere/t"))->observed);
        ASSERT_TRUE(c.observed);
        // The observation is stored even in the round that adopts nothing, since it records what
        // was seen and not what is documented.
        EXPECT_EQ(c.observed->messages, 1);
        // The gaps are filled from the observation, the documented values stay.
        EXPECT_EQ(copy.nodeAt(q("same"))->topic->payload.format, PayloadFormat::string);
        EXPECT_EQ(copy.nodeAt(q("same"))->topic->qos, MqttQos::atMostOnce);
    }
}

// Two of three similar topics are documented one by one. The same proposal is applied once as a
// template that replaces them and once as single topics.
TEST(DiscoveryApply, TemplateOverDocumentedLiterals) {
    auto one = topicNode("dev/1/temp", [](DocNode& n) {
        n.title = q("Temperature");
        n.description = q("In degrees");
        n.topic->payload.unit = q("°C");
        // Marks the examples as edited by hand while leaving them empty. The template takes over
        // this mark, so the observed payload must not be filled in.
        n.editedFields.insert(q("examples"));
    });
    auto two = topicNode("dev/2/temp");
    auto doc = documentationOf({one, two, topicNode("other")});
    auto analyzer = std::make_shared<DocumentationAnalyzer>(true, DiscoverySource::live);
    feedPeriodic(*analyzer, texts({"dev/1/temp", "dev/2/temp", "dev/3/temp"}), 5, 1000, "21.5");

    for (bool asTemplate : {true, false}) {
        TopicDocumentation copy = doc;
        DiscoveryResult r = DiscoveryMerger::build(copy, analyzer, settingsWith({"#"}), {}, false);
        NewItem& item = itemAt(r, "dev/{id}/temp");
        // dev/1/temp and dev/2/temp are the documented nodes the template would replace.
        // dev/3/temp was only seen on the broker.
        ASSERT_EQ(item.replaces.size(), 2u);
        item.asTemplate = asTemplate;
        EXPECT_TRUE(DiscoveryMerger::apply(copy, r, settingsWith({"#"}), false).isEmpty());
        if (asTemplate) {
            EXPECT_EQ(pathsOf(copy.nodes), texts({"dev/{id}/temp", "other"}));
            const DocNodePtr t = copy.nodeAt(q("dev/{id}/temp"));
            // Compares pointers: the node object itself is reused under the new path, which is how
            // its title, description and unit survive. The pointer belongs to the copy that
            // build() was given, so apply() must get that same copy.
            EXPECT_EQ(t, item.replaces[0]);  // the first replaced node, kept
            EXPECT_EQ(t->title, q("Temperature"));
            EXPECT_EQ(t->description, q("In degrees"));
            EXPECT_EQ(t->topic->payload.unit, q("°C"));
            EXPECT_EQ(t->review, DocReviewState::added);
            ASSERT_EQ(t->parameters.size(), 1u);
            EXPECT_EQ(t->parameters[0].name, q("id"));
            EXPECT_EQ(t->parameters[0].pattern, q("\\d+"));
            EXPECT_EQ(t->parameters[0].examples, texts({"1", "2", "3"}));
            EXPECT_EQ(t->observed->instanceCount, 3);
            EXPECT_EQ(t->topic->payload.format, PayloadFormat::number);
            EXPECT_TRUE(t->topic->payload.examples.empty());  // edited by hand
        } else {
            // Without the template the documented nodes stay and just the missing third topic is
            // added, with its own 5 messages rather than the total of the group.
            EXPECT_EQ(pathsOf(copy.nodes), texts({"dev/1/temp", "dev/2/temp", "dev/3/temp", "other"}));
            const DocNodePtr added = copy.nodeAt(q("dev/3/temp"));
            EXPECT_EQ(added->review, DocReviewState::added);
            EXPECT_EQ(added->observed->instanceCount, 1);
            EXPECT_EQ(added->observed->messages, 5);
            EXPECT_EQ(copy.nodeAt(q("dev/1/temp"))->title, q("Temperature"));
            EXPECT_EQ(copy.nodeAt(q("dev/1/temp"))->review, DocReviewState::none);  // seen and as documented
        }
    }
}

// Nine topics with two varying parts become one proposal, and one of its parameters gets a new
// name before it is applied.
TEST(DiscoveryApply, RenamedParameters) {
    auto analyzer = std::make_shared<DocumentationAnalyzer>(true, DiscoverySource::live);
    QStringList topics;
    for (const char* p : {"1", "2", "3"}) {
        for (const char* l : {"1", "2", "3"}) topics << q("plant/%1/line-%2").arg(q(p), q(l));
    }
    feedPeriodic(*analyzer, topics, 3, 1000);
    TopicDocumentation doc;
    DiscoveryResult r = DiscoveryMerger::build(doc, analyzer, settingsWith({"#"}), {}, false);
    ASSERT_EQ(r.newItems.size(), 1u);
    NewItem& item = r.newItems[0];
    ASSERT_EQ(item.parameterNames().size(), 2);
    const QString first = item.parameterNames()[0];
    // The key is the detected name, the value the new one. The detected data stays under the old
    // name, which is why the pattern is looked up with first further down.
    item.renames.insert(first, q("site"));
    const QString path = item.path();
    // The second parameter is not renamed, so the check stops at its opening brace and does not
    // depend on the name the analyzer chose.
    EXPECT_TRUE(path.startsWith(q("plant/{site}/line-{")));
    EXPECT_TRUE(DiscoveryMerger::apply(doc, r, settingsWith({"#"}), false).isEmpty());
    const DocNodePtr node = doc.nodeAt(path);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->parameters.size(), 2u);
    EXPECT_EQ(node->parameters[0].name, q("site"));
    EXPECT_EQ(node->parameters[0].pattern, item.detected.patterns.value(first));
    // Makes sure a pattern was found at all. Otherwise two missing patterns would also compare as
    // equal.
    EXPECT_TRUE(node->parameters[0].pattern);
    EXPECT_EQ(node->parameters[0].examples, texts({"1", "2", "3"}));
    // The rename has to reach the observed values too, or they would no longer belong to a
    // parameter of the node.
    EXPECT_EQ(node->observed->parameterValues.keys()[0], q("site"));
    EXPECT_EQ(node->observed->parameterValues.size(), 2);
}

// A proposal that clashes with an existing node is refused and returned, while the others in the
// same result are still added.
TEST(DiscoveryApply, ProposalsThatCannotBeAdded) {
    auto analyzer = std::make_shared<DocumentationAnalyzer>(true, DiscoverySource::live);
    feedPeriodic(*analyzer, texts({"dev/1/temp", "dev/2/temp", "dev/3/temp", "solo"}), 2, 1000);
    auto doc = documentationOf({namespaceNode("site/{s}/temp")});
    DiscoveryResult r = DiscoveryMerger::build(doc, analyzer, settingsWith({"#"}), {}, false);
    NewItem& item = itemAt(r, "dev/{id}/temp");
    // site/{id}/temp and site/{s}/temp differ only in the parameter name and match the same
    // topics, so they cannot stand side by side. That the existing one is a mere namespace does
    // not matter.
    item.detected.path = q("site/{id}/temp");  // as if the documentation had changed meanwhile
    item.ignore = true;                         // not looked at for an accepted proposal
    // solo has no parameter x. Such a rename has no effect and does not stop the topic from being
    // added.
    itemAt(r, "solo").renames.insert(q("x"), q("y"));
    EXPECT_EQ(DiscoveryMerger::apply(doc, r, settingsWith({"#"}), false), texts({"site/{id}/temp"}));
    EXPECT_EQ(pathsOf(doc.nodes), texts({"site/{s}/temp", "solo"}));
    EXPECT_TRUE(doc.ignoreFilters.isEmpty());
    // A refused proposal does not undo the run, so the revision is still raised.
    EXPECT_EQ(doc.revision, 1);
}

// Turning a proposal down and ignoring it are two things: only the second one leaves a filter in
// the documentation.
TEST(DiscoveryApply, IgnoredProposals) {
    auto analyzer = std::make_shared<DocumentationAnalyzer>(true, DiscoverySource::live);
    QStringList topics;
    for (const char* s : {"1", "2", "3"}) {
        for (const char* l : {"1", "2", "3"}) topics << q("plant/%1/line-%2/temp").arg(q(s), q(l));
    }
    feedPeriodic(*analyzer, topics + texts({"left/alone"}), 2, 1000);
    TopicDocumentation doc;
    doc.ignoreFilters << q("a/#");
    DiscoveryResult r = DiscoveryMerger::build(doc, analyzer, settingsWith({"#"}), {}, false);
    ASSERT_EQ(r.newItems.size(), 2u);
    // Both proposals are turned down but just the second is ignored. left/alone therefore leaves
    // no trace and is proposed again in the second run.
    for (auto& item : r.newItems) item.accept = false;
    r.newItems[1].ignore = true;
    ASSERT_TRUE(r.newItems[1].isTemplate());
    // A wildcard fills a whole level in MQTT, so the level line-{...} widens to + and the filter
    // also covers levels that do not start with line-.
    EXPECT_EQ(DiscoveryMerger::ignoreFilterOf(r.newItems[1].path()), q("plant/+/+/temp"));
    DiscoveryMerger::apply(doc, r, settingsWith({"#"}), false);
    EXPECT_TRUE(doc.nodes.empty());
    EXPECT_EQ(doc.ignoreFilters, texts({"a/#", "plant/+/+/temp"}));
    // A second run with the same ignored proposal adds no second filter.
    DiscoveryResult again = DiscoveryMerger::build(doc, analyzer, settingsWith({"#"}), {}, false);
    for (auto& item : again.newItems) {
        item.accept = false;
        item.ignore = true;
    }
    DiscoveryMerger::apply(doc, again, settingsWith({"#"}), false);
    EXPECT_EQ(doc.ignoreFilters, texts({"a/#", "plant/+/+/temp", "left/alone"}));
    // A path that does not parse as a template comes back unchanged instead of being dropped.
    EXPECT_EQ(DiscoveryMerger::ignoreFilterOf(q("not/{valid")), q("not/{valid"));
}

// Calls prefill() on copies of one plain node, so each part starts from the same gaps. The two
// flags stand for keeping examples and for MQTT 5.
TEST(DiscoveryApply, Prefill) {
    ObservedTopic o = observation(10);
    o.formats.insert(q("json"), 10);
    o.schema = SchemaNode::fromJson(ordered_json::parse(R"({"properties": {"a": {"type": "integer", "minimum": 1, "maximum": 9}}})"));
    o.qosCounts = {{1, 10}};
    // One of the ten messages came from the retained snapshot, which leaves nine live ones. The
    // retain mode depends on which of the two groups is believed.
    o.retainedSnapshot = 1;
    o.interval.kind = IntervalKind::periodic;
    o.interval.medianMs = 1000;
    o.lastPayload = q("{\"a\":3}");
    o.lastTopic = q("t");
    o.lastPayloadAt = runStart();
    // The type seen most often wins, here application/json with 8 against 2.
    o.contentTypes.insert(q("text/plain"), 2);
    o.contentTypes.insert(q("application/json"), 8);
    o.userPropertyKeys.insert(q("site"), 3);
    o.userPropertyKeys.insert(q("line"), 3);
    o.parameterValues.insert(q("id"), texts({"1", "2"}));

    // The two parameters start with examples of their own. The observation has values for id,
    // which replace the old one, and none for other, which keeps its example.
    DocNode plain{q("t/{id}")};
    plain.topic = TopicSpec();
    plain.parameters.push_back(DocParameter(q("id")));
    plain.parameters[0].examples = texts({"old"});
    plain.parameters.push_back(DocParameter(q("other")));
    plain.parameters[1].examples = texts({"kept"});
    DocNode node = plain;
    DiscoveryMerger::prefill(node, o, true, true);
    const TopicSpec& s = *node.topic;
    EXPECT_EQ(s.payload.format, PayloadFormat::json);
    ASSERT_TRUE(s.payload.schema);
    EXPECT_FALSE(s.payload.schema->properties.find(q("a"))->minimum);  // without ranges
    EXPECT_EQ(s.qos, MqttQos::atLeastOnce);
    EXPECT_EQ(s.retain, RetainMode::never);  // MQTT 5: nine live messages without the flag
    EXPECT_EQ(s.interval.kind, IntervalKind::periodic);
    EXPECT_EQ(s.interval.nominalMs, 1000);
    // Three times the observed median of 1000 ms, so a periodic topic may miss a message or two
    // before it counts as stale.
    EXPECT_EQ(s.interval.staleAfterMs, 3000);
    ASSERT_EQ(s.payload.examples.size(), 1u);
    EXPECT_EQ(s.payload.examples[0], (DocExample{q("{\"a\":3}"), q("t"), runStart(), q("")}));
    EXPECT_EQ(s.mqtt5.contentType, q("application/json"));
    ASSERT_EQ(s.mqtt5.userProperties.size(), 2u);
    // The keys were added as site and then line but come out sorted.
    EXPECT_EQ(s.mqtt5.userProperties[0].key, q("line"));
    EXPECT_EQ(node.parameters[0].examples, texts({"1", "2"}));
    EXPECT_EQ(node.parameters[1].examples, texts({"kept"}));

    // Edited by hand: left alone key by key; any "schema:" key keeps the schema out.
    node = plain;
    // The edited fields are empty in this node. An empty value with an edit mark is a decision and
    // not a gap, so it has to stay empty, while the unmarked nominal interval next to it is
    // filled.
    node.editedFields.insert(q("qos"));
    node.editedFields.insert(q("schema:$.a"));
    node.editedFields.insert(q("staleAfter"));
    DiscoveryMerger::prefill(node, o, true, true);
    EXPECT_FALSE(node.topic->qos);
    EXPECT_FALSE(node.topic->payload.schema);
    EXPECT_FALSE(node.topic->interval.staleAfterMs);
    EXPECT_EQ(node.topic->interval.nominalMs, 1000);
    EXPECT_EQ(node.topic->retain, RetainMode::never);

    // Without keepExamples and MQTT 5.
    node = plain;
    DiscoveryMerger::prefill(node, o, false, false);
    // The same observation gives the opposite answer to the MQTT 5 case, because live messages
    // without the flag prove nothing under 3.1.1.
    EXPECT_EQ(node.topic->retain, RetainMode::always);  // the snapshot alone tells
    EXPECT_TRUE(node.topic->payload.examples.empty());
    EXPECT_FALSE(node.topic->mqtt5.contentType);
    EXPECT_TRUE(node.topic->mqtt5.userProperties.empty());

    // An event topic: the kind only; documented values are never replaced.
    node = plain;
    // The 5 ms are far from the observed 1000 ms, which makes it visible if a documented value
    // were overwritten.
    node.topic->interval.nominalMs = 5;
    node.topic->qos = MqttQos::exactlyOnce;
    node.topic->payload.format = PayloadFormat::string;
    ObservedTopic event = o;
    event.interval.kind = IntervalKind::event;
    DiscoveryMerger::prefill(node, event, true, true);
    EXPECT_EQ(node.topic->interval.kind, IntervalKind::event);
    EXPECT_EQ(node.topic->interval.nominalMs, 5);
    // Events come at irregular times, so no limit for silence is derived from the median even
    // though the observation still has one.
    EXPECT_FALSE(node.topic->interval.staleAfterMs);
    EXPECT_EQ(node.topic->qos, MqttQos::exactlyOnce);
    EXPECT_FALSE(node.topic->payload.schema);  // not json

    // Nothing without messages or without a topic description.
    node = plain;
    DiscoveryMerger::prefill(node, observation(0), true, true);
    EXPECT_EQ(node, plain);
    // A namespace must not turn into a topic by being prefilled.
    DocNode ns{q("ns")};
    DiscoveryMerger::prefill(ns, o, true, true);
    EXPECT_FALSE(ns.topic);
}

}  // namespace discovery_apply_test

namespace discovery_apply_test {

// A small broker's traffic through the analyzer, the result, a review as a
// user makes it and the documentation it gives.
TEST(DiscoveryApply, EndToEnd) {
    // Each node stands for one outcome: a detailed topic that the traffic extends, a bare one, a
    // topic documented as never retained that arrives retained, one that is never seen, and a
    // namespace.
    auto doc = documentationOf({
        topicNode("line/1/state", [](DocNode& n) {
            n.title = q("Line state");
            n.topic->payload.format = PayloadFormat::json;
            n.topic->payload.schema =
                SchemaNode::fromJson(ordered_json::parse(R"({"properties": {"speed": {"type": "integer", "minimum": 0, "maximum": 10}}})"));
            n.topic->qos = MqttQos::atLeastOnce;
        }),
        topicNode("line/2/state"),
        topicNode("plant/alarm", [](DocNode& n) { n.topic->retain = RetainMode::never; }),
        topicNode("plant/gone"),
        namespaceNode("plant"),
    });
    doc.title = q("Plant");
    auto analyzer = std::make_shared<DocumentationAnalyzer>(true, DiscoverySource::recording, q("shift-1"));
    for (int i = 0; i < 6; ++i) {
        for (int line = 1; line <= 3; ++line) {
            RecordedMessage m = recorded({"", "", 0});
            // Starts from an empty fixture message for the remaining fields. The payload length
            // and the offset are set by hand to fit the new payload and time.
            m.topic = q("line/%1/state").arg(line);
            m.payload = QStringLiteral("{\"speed\":%1,\"mode\":\"auto\",\"extra\":{\"x\":1}}").arg(line * 5 + i).toUtf8();
            m.payloadLength = m.payload.size();
            m.offsetMicros = qint64(i) * 500000 + line * 1000;
            analyzer->add(m, runStart().addMicroseconds(m.offsetMicros));
        }
    }
    for (const Sent& s : std::initializer_list<Sent>{{"plant/alarm", "high", 0, true},
                                                     {"room/kitchen/temp", "20.5", 100},
                                                     {"room/bath/temp", "22", 200},
                                                     {"room/hall/temp", "19", 300},
                                                     {"misc/debug", "on", 400}}) {
        analyzer->add(recorded(s), runStart().addMicroseconds(s.offsetMs * 1000));
    }
    // Ends the observation at 3 s, after the last message at 2.503 s. It comes before build(),
    // which reads the finished analyzer.
    analyzer->finish(runStart().addMicroseconds(3000000));

    auto settings = settingsWith({"line/#", "plant/#", "room/#", "misc/#"});
    DiscoveryResult r = DiscoveryMerger::build(doc, analyzer, settings, texts({"a filter was refused"}), false);

    // The review: adopt the added fields, not the range; rename the room
    // parameter; ignore the debug topic.
    for (auto& item : r.changedItems) {
        for (auto& d : item.differences) d.adopt = d.kind == DifferenceKind::schemaFieldAdded;
    }
    for (auto& item : r.newItems) {
        // Takes the detected name from the item instead of spelling it out, so the test does not
        // depend on how the analyzer names the parameter.
        if (item.isTemplate() && item.detected.path.startsWith(q("room/"))) item.renames.insert(item.parameterNames()[0], q("room"));
        if (item.detected.path == q("misc/debug")) {
            // Both flags are needed, because ignore is not looked at while a proposal is still
            // accepted.
            item.accept = false;
            item.ignore = true;
        }
    }
    EXPECT_TRUE(DiscoveryMerger::apply(doc, r, settings, false).isEmpty());

    const QString golden = QStringLiteral(DISCOVERY_GOLDEN_FILE);
    const std::string got = doc.toJson().dump(2) + "\n";
    // With the variable set the golden file is rewritten first and then compared with itself, so
    // such a run accepts the present output. Look through the changed file before keeping it.
    if (qEnvironmentVariableIsSet("OMBRIX_WRITE_GOLDEN")) {
        // Lives only in this block: leaving it closes the file and writes out its data before the
        // same path is opened for reading.
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(got));
    }
    QFile in(golden);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << golden.toStdString();
    // Compares byte for byte, including indentation, key order and the newline at the end, so a
    // change in how the documentation is saved shows up here too.
    EXPECT_EQ(got, in.readAll().toStdString());
}

}  // namespace discovery_apply_test
