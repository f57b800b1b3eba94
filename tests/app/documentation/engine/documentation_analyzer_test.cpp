/*
 * Feeds recorded messages one by one into an analyzer and checks what it then reports for a chosen
 * set of topics. Each payload is first sorted into a format on its own; conclusions that need
 * several messages, such as the kind of interval, numbers that are really booleans, or required
 * JSON members, are drawn when the topics are observed. The order of the calls matters, since
 * intervals and repeated payloads depend on the message before, and a gap has to be marked between
 * the messages it separates. Several tests fix limits that keep the collected data small.
 */
#include "app/documentation/engine/documentation_analyzer.h"
#include "app/model/documentation/topic_documentation.h"

#include <gtest/gtest.h>

namespace documentation_analyzer_test {

QString q(const char* text) { return QString::fromUtf8(text); }

const DateTime t0 = DateTime::utc(2024, 5, 1, 8, 0);

// A snapshot message is also marked as retained, and the stated length follows the payload, so a
// test cannot build a message that contradicts itself.
RecordedMessage message(const QString& topic, const QByteArray& payload, qint64 offsetMicros = 0, bool snapshot = false) {
    RecordedMessage m;
    m.topic = topic;
    m.payload = payload;
    m.payloadLength = payload.size();
    m.offsetMicros = offsetMicros;
    m.snapshot = snapshot;
    m.retain = snapshot;
    return m;
}

// Derives the time of arrival from the message's own offset, so that both agree. The test of the
// topic limit calls the analyzer directly because it sets them apart.
void add(DocumentationAnalyzer& a, const RecordedMessage& m) { a.add(m, t0.addMicroseconds(m.offsetMicros)); }

TEST(ClassifiedPayload, Formats) {
    // Valid JSON of 70008 bytes, expected below as a plain string: a payload this large is not
    // reported as JSON.
    QByteArray bigJson = "{\"a\":\"" + QByteArray(70000, 'x') + "\"}";
    struct Case {
        QByteArray payload;
        PayloadFormat format;
    };
    // A single "0" or "1" is a number here; taking such values for booleans needs many messages
    // and happens in observe. White space around a value does not change its format. The payload
    // with a zero byte states its length, because a QByteArray made from a plain literal would end
    // at that byte.
    const std::vector<Case> cases{
        {"", PayloadFormat::empty},
        {"TRUE", PayloadFormat::boolean},
        {" false ", PayloadFormat::boolean},
        {"false", PayloadFormat::boolean},
        {"1", PayloadFormat::number},
        {"0", PayloadFormat::number},
        {" -1e3 ", PayloadFormat::number},
        {"NaN", PayloadFormat::string},
        {"Infinity", PayloadFormat::string},
        {"null", PayloadFormat::string},
        {"{broken", PayloadFormat::string},
        {"1,2", PayloadFormat::gnss},
        {"[1,2]", PayloadFormat::json},
        {" {\"a\":1} ", PayloadFormat::json},
        {bigJson, PayloadFormat::string},
        {QByteArray("\xFF\xD8\xFF\x00\x01", 5), PayloadFormat::image},
        {QByteArray("\x89PNG"), PayloadFormat::image},
        {QByteArray("\xFF\xD8"), PayloadFormat::binary},
        {QByteArray("\xC3\x28"), PayloadFormat::binary},
        {"hello", PayloadFormat::string},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifiedPayload::of(c.payload).format, c.format) << c.payload.left(20).toStdString();
    EXPECT_EQ(ClassifiedPayload::of("1e3").number, 1000.0);
    EXPECT_EQ(ClassifiedPayload::of(" false ").text, q(" false "));  // untrimmed
    EXPECT_EQ(ClassifiedPayload::of("").text, q(""));
    // The first byte announces a two byte character, but the second does not continue it. This is
    // not valid UTF-8, so there is no text.
    EXPECT_FALSE(ClassifiedPayload::of(QByteArray("\xC3\x28")).text);
    EXPECT_EQ(*ClassifiedPayload::of("[1,2]").json, ordered_json::parse("[1,2]"));
}

TEST(DocumentationAnalyzer, TopicLimit) {
    DocumentationAnalyzer a(false, DiscoverySource::live);
    // Fills the analyzer up to its limit, with a topic of its own for each message.
    for (int i = 0; i < DocumentationAnalyzer::kMaxTopics; ++i) a.add(message(QString::number(i), "1", i), t0);
    // Kept to show that a dropped message does not move the end of the observed time, although it
    // would have arrived later.
    const auto to = a.to;
    a.add(message(q("new"), "1", 0), t0.addMicroseconds(99));
    EXPECT_EQ(a.droppedMessages, 1);
    EXPECT_EQ(a.messages, DocumentationAnalyzer::kMaxTopics);
    EXPECT_EQ(a.to, to);
    EXPECT_FALSE(a.hasSeen(q("new")));
    // The limit is on topics, not on messages: a topic that is already known goes on counting when
    // no new one is let in.
    a.add(message(q("0"), "2", 5), t0.addMicroseconds(5));
    EXPECT_EQ(a.messages, DocumentationAnalyzer::kMaxTopics + 1);
}

TEST(DocumentationAnalyzer, Timing) {
    {
        DocumentationAnalyzer a(false, DiscoverySource::live);
        // Retained messages arrive because of a subscription and say nothing about how often the
        // topic is sent. They are counted, but give neither intervals nor a rate.
        add(a, message(q("s"), "1", 0, true));
        add(a, message(q("s"), "1", 1000, true));
        const ObservedTopic o = a.observe({q("s")});
        EXPECT_EQ(o.interval.kind, IntervalKind::unknown);
        EXPECT_EQ(o.interval.rate, 0.0);
        EXPECT_FALSE(o.interval.medianMs);
        EXPECT_EQ(o.retainedSnapshot, 2);
    }
    {
        DocumentationAnalyzer a(false, DiscoverySource::live);
        // Ten messages one second apart have nine intervals, all of 1000 ms, so median,
        // percentiles and extremes agree. The rate is ten messages over the nine seconds they
        // span.
        for (int i = 0; i < 10; ++i) add(a, message(q("p"), QByteArray::number(i), qint64(i) * 1000000));
        const ObservedTopic o = a.observe({q("p")});
        EXPECT_EQ(o.interval.kind, IntervalKind::periodic);
        for (auto v : {o.interval.medianMs, o.interval.p10Ms, o.interval.p90Ms, o.interval.minMs, o.interval.maxMs}) EXPECT_EQ(v, 1000);
        EXPECT_DOUBLE_EQ(o.interval.rate, 10.0 / 9.0);
    }
    // The spacing is as even as before, but four messages are too few to be called periodic, so
    // the payloads decide: repeated ones make an event, changing ones a value sent on change.
    for (bool repeating : {false, true}) {
        DocumentationAnalyzer a(false, DiscoverySource::live);
        for (int i = 0; i < 4; ++i) add(a, message(q("e"), repeating ? "same" : QByteArray::number(i), qint64(i) * 1000000));
        const ObservedTopic o = a.observe({q("e")});
        EXPECT_EQ(o.interval.kind, repeating ? IntervalKind::event : IntervalKind::onChange);
        EXPECT_EQ(o.interval.medianMs, 1000);
    }
    {
        // A repeat counts also when the first copy was the retained snapshot.
        DocumentationAnalyzer a(false, DiscoverySource::live);
        add(a, message(q("r"), "x", 0, true));
        // The live payloads are x, 2, 3 and 4. The one repeat is the first x, equal to the
        // snapshot before it.
        for (int i = 1; i <= 4; ++i) add(a, message(q("r"), i == 1 ? "x" : QByteArray::number(i), qint64(i) * 1000000));
        EXPECT_EQ(a.observe({q("r")}).interval.kind, IntervalKind::event);
    }
    {
        DocumentationAnalyzer a(false, DiscoverySource::live);
        add(a, message(q("g"), "1", 0));
        add(a, message(q("g"), "2", 1000000));
        // The messages come at 0, 1 and 301 seconds. Without the mark, the 300 seconds in between
        // would count as an interval and become the maximum.
        a.markGap();
        add(a, message(q("g"), "3", 301000000));
        const ObservedTopic o = a.observe({q("g")});
        EXPECT_EQ(o.interval.maxMs, 1000);  // no interval over the gap
        EXPECT_EQ(o.interval.minMs, 1000);
    }
}

TEST(DocumentationAnalyzer, NumbersThatAreBooleans) {
    // Both runs hold nothing but 0 and 1. Twelve messages are enough evidence to report booleans,
    // nine are not.
    for (int n : {12, 9}) {
        DocumentationAnalyzer a(false, DiscoverySource::buffer);
        for (int i = 0; i < n; ++i) add(a, message(q("b"), i % 2 ? "1" : "0", i));
        const ObservedTopic o = a.observe({q("b")});
        ASSERT_EQ(o.formats.size(), 1);
        EXPECT_EQ(o.formats.entryAt(0).first, n >= 10 ? q("boolean") : q("number"));
        EXPECT_EQ(o.formats.entryAt(0).second, n);
        // The numeric range is kept even when the values are reported as booleans.
        EXPECT_EQ(o.numericMax, 1.0);
    }
    DocumentationAnalyzer mixed(false, DiscoverySource::buffer);
    // A single "2" among twelve messages is enough to keep the topic numeric.
    for (int i = 0; i < 12; ++i) add(mixed, message(q("b"), i == 5 ? "2" : "1", i));
    EXPECT_EQ(mixed.observe({q("b")}).formats.entryAt(0).first, q("number"));
}

TEST(DocumentationAnalyzer, InstancesAndParameterValues) {
    DocumentationAnalyzer a(false, DiscoverySource::live);
    QStringList topics;
    for (int i = 1; i <= 500; ++i) {
        topics << q("dev/%1").arg(i);
        add(a, message(topics.back(), "x", i));
    }
    // The list of instances stops at 200 while the count gives all 500, so the size of the list
    // must not be taken for the number of topics.
    const ObservedTopic o = a.observe(topics, DocPath::parse(q("dev/{id}")));
    EXPECT_EQ(o.instanceCount, 500);
    EXPECT_EQ(o.instances.size(), 200);
    EXPECT_EQ(o.instances.first(), q("dev/1"));
    // The order is that of text, not of numbers: after "dev/1" comes "dev/10", not "dev/2". The
    // parameter values below are ordered in the same way.
    EXPECT_EQ(o.instances[1], q("dev/10"));
    const QStringList* ids = o.parameterValues.find(q("id"));
    ASSERT_TRUE(ids);
    // Just the first 20 values of a parameter are kept.
    EXPECT_EQ(ids->size(), 20);
    EXPECT_EQ(ids->mid(0, 4), (QStringList{q("1"), q("10"), q("100"), q("101")}));
    EXPECT_EQ(o.lastTopic, q("dev/500"));

    const ObservedTopic unknown = a.observe({q("never")});
    // A topic without messages still gives a usable result: no formats, and a start taken from the
    // whole analysis.
    EXPECT_EQ(unknown.messages, 0);
    EXPECT_TRUE(unknown.formats.isEmpty());
    EXPECT_EQ(unknown.from, *a.from);
}

TEST(DocumentationAnalyzer, PropertiesSchemasAndTheLastPayload) {
    // This is the one test that passes true as the first argument, and the one that checks the
    // schema, the field shares and the last payload.
    DocumentationAnalyzer a(true, DiscoverySource::live);
    RecordedMessage m = message(q("j"), R"({"a":1})", 0);
    MqttMessageProperties props;
    // The key k stands twice in one message but is counted once: the numbers say how many messages
    // carry a key.
    props.userProperties = {{q("k"), q("1")}, {q("k"), q("2")}, {q("m"), q("3")}};
    props.contentType = q("application/json");
    m.properties = props;
    add(a, m);
    add(a, message(q("j"), R"({"a":2,"b":true})", 1000));
    ObservedTopic o = a.observe({q("j")});
    EXPECT_EQ(*o.userPropertyKeys.find(q("k")), 1);
    EXPECT_EQ(*o.userPropertyKeys.find(q("m")), 1);
    EXPECT_EQ(*o.contentTypes.find(q("application/json")), 1);
    ASSERT_TRUE(o.schema);
    EXPECT_EQ(o.schema->required.values(), QStringList{q("a")});
    // One of the two messages has the member b, hence one half; a is in both and therefore
    // required.
    EXPECT_EQ(*o.fieldPresence.find(q("$.b")), 0.5);
    EXPECT_EQ(o.sizeMin, 7);
    EXPECT_EQ(o.lastPayload, q(R"({"a":2,"b":true})"));

    // 4,095 "a" and an emoji: the cut keeps the pair whole, and the project saves.
    const QByteArray text = QByteArray(4095, 'a') + "\xF0\x9F\x98\x80";
    add(a, message(q("long"), text, 2000));
    o = a.observe({q("long")});
    ASSERT_TRUE(o.lastPayload);
    // The text has 4097 code units, as the emoji takes two. A cut at 4096 would leave half of it,
    // so the cut goes one unit further back.
    EXPECT_EQ(o.lastPayload->size(), 4095);
    DocNode node(q("long"));
    node.observed = o;
    const std::string saved = node.toJson().dump();  // throws on invalid UTF-8
    EXPECT_EQ(DocNode::fromJson(ordered_json::parse(saved)).observed->lastPayload, o.lastPayload);
    // Where no pair is at the edge, the full 4096 units are kept.
    EXPECT_EQ(DocumentationAnalyzer::cutLastPayload(QString(5000, QLatin1Char('b'))).size(), 4096);
}

}  // namespace documentation_analyzer_test
