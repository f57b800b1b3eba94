// The conformance checker on one core: messages/s over a documentation of
// 1,000 topics (100 templated with parameter patterns, 50 with JSON schemas)
// and mixed payloads (target at least 200,000/s), and reading its findings
// when 10,000 stand (target under 10 ms). Fails on a short count.

#include "app/documentation/engine/conformance_checker.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Builds the 1,000 nodes in three families whose addresses messages() repeats, so the two
// functions must change together: a range or limit altered here alone turns matching messages into
// undocumented or failing ones.
TopicDocumentation documentation() {
    TopicDocumentation doc;
    // Parsed once, outside the loops, and given to all 50 JSON nodes.
    const auto schema = SchemaNode::fromJson(ordered_json::parse(R"({
        "type": "object", "required": ["id", "temp"],
        "properties": {
            "id": {"type": "string"},
            "temp": {"type": "number", "minimum": -40, "maximum": 120},
            "mode": {"type": "string", "enumValues": ["auto", "manual", "off"]},
            "loads": {"type": "array", "items": {"type": "object", "properties": {"w": {"type": "number", "minimum": 0}}}}
        }})"));
    // 85 areas of 10 lines: i = 849 gives plant/area84/line9/value, the last one. messages() takes
    // its area modulo 85 and its line modulo 10, so it stays inside this range.
    for (int i = 0; i < 850; ++i) {
        auto node = std::make_shared<DocNode>(QStringLiteral("plant/area%1/line%2/value").arg(i / 10).arg(i % 10));
        node->topic = TopicSpec();
        node->topic->payload.format = PayloadFormat::number;
        node->topic->payload.min = 0;
        node->topic->payload.max = 100;
        node->topic->qos = MqttQos::atMostOnce;
        doc.nodes.push_back(node);
    }
    for (int i = 0; i < 100; ++i) {
        auto node = std::make_shared<DocNode>(QStringLiteral("fleet%1/{robot}/state").arg(i));
        node->topic = TopicSpec();
        node->topic->payload.format = PayloadFormat::string;
        node->topic->payload.allowedValues = {QStringLiteral("idle"), QStringLiteral("busy"), QStringLiteral("error")};
        DocParameter robot(QStringLiteral("robot"));
        // A name such as agv-7 fits this pattern: lower-case letters, a hyphen, digits.
        robot.pattern = QStringLiteral("[a-z]+-[0-9]+");
        node->parameters.push_back(robot);
        doc.nodes.push_back(node);
    }
    for (int i = 0; i < 50; ++i) {
        auto node = std::make_shared<DocNode>(QStringLiteral("json/dev%1/data").arg(i));
        node->topic = TopicSpec();
        node->topic->payload.format = PayloadFormat::json;
        node->topic->payload.schema = schema;
        doc.nodes.push_back(node);
    }
    doc.sortNodes();
    return doc;
}

// Sets the length next to the payload because it is a field of its own; the fields not named here
// keep their defaults.
RecordedMessage message(const QString& topic, const QByteArray& payload) {
    RecordedMessage m;
    m.topic = topic;
    m.payload = payload;
    m.payloadLength = payload.size();
    return m;
}

// One message in 20 breaks a rule.
std::vector<RecordedMessage> messages() {
    std::vector<RecordedMessage> out;
    for (int i = 0; i < 10000; ++i) {
        const bool bad = i % 20 == 0;
        // The remainder fixes the mix: two messages in five go to plant topics, one to fleet, one
        // to JSON and one to topics without a node.
        switch (i % 5) {
        case 0:
        case 1:
            // Both indexes come from i, so i = 21 gives plant/area3/line1/value with 30.5, inside
            // the documented 0 to 100. At i = 20 the payload is 130.5, which is above the maximum.
            out.push_back(message(QStringLiteral("plant/area%1/line%2/value").arg((i / 7) % 85).arg(i % 10),
                                  bad ? QByteArray("130.5") : QByteArray::number(20.0 + (i % 50) * 0.5, 'f', 1)));
            break;
        case 2:
            out.push_back(message(QStringLiteral("fleet%1/%2/state").arg(i % 100).arg(bad ? QStringLiteral("R_%1").arg(i) : QStringLiteral("agv-%1").arg(i % 40)),
                                  bad ? QByteArray("sleeping") : QByteArray("busy")));
            break;
        case 3:
            // i = 53 gives json/dev3/data. The payload has both required fields, and its two loads
            // take the schema down into the array's items.
            out.push_back(message(QStringLiteral("json/dev%1/data").arg(i % 50),
                                  bad ? QByteArray(R"({"temp": 200, "mode": "x", "loads": [{"w": -1}]})")
                                      : QByteArray(R"({"id": "d-17", "temp": 21.5, "mode": "auto", "loads": [{"w": 12.5}, {"w": 3}]})")));
            break;
        default:
            // No documented address starts with "other", so this fifth of the pool is traffic that
            // finds no node.
            out.push_back(message(QStringLiteral("other/%1/x").arg(i % 200), QByteArray("hello")));
        }
    }
    return out;
}

// Feeds the same pool again and again and divides the messages by the time taken. The return value
// tells only whether the checker counted every message; a rate below the target is printed as
// MISSED and does not fail the run.
bool checkRate() {
    const TopicDocumentation doc = documentation();
    const auto pool = messages();
    ConformanceChecker checker(doc, {}, false);
    // Taken once for all messages, so that reading the wall clock is not part of the measured
    // rate.
    const DateTime now = DateTime::now();
    qint64 fed = 0;
    // Warm-up: the protocol registry, pattern cache and findings settle.
    for (const auto& m : pool) checker.check(m, now);
    // The warm-up counts in fed, since the checker's own total includes it, but not in measured,
    // which the rate is made from.
    fed += qint64(pool.size());
    const auto start = Clock::now();
    qint64 measured = 0;
    // The time is looked at only between whole passes, so measured is a multiple of 10,000 and the
    // run goes a little beyond 2 s.
    while (secondsSince(start) < 2.0) {
        for (const auto& m : pool) checker.check(m, now);
        measured += qint64(pool.size());
    }
    // Read again after the last pass: dividing by the nominal 2 s would make the rate too high.
    const double seconds = secondsSince(start);
    fed += measured;
    const bool ok = checker.messages() == fed;
    const double rate = double(measured) / seconds;
    std::printf("check: %lld messages in %.2f s = %.0f messages/s (target 200,000) %s, %lld findings%s\n",
                (long long)measured, seconds, rate, rate >= 200000 ? "met" : "MISSED", (long long)checker.findingCount(),
                ok ? "" : "  SHORT COUNT");
    return ok;
}

// With an empty documentation each distinct topic leaves a finding of its own, so 10,000 topics
// must give 10,000 findings. As in checkRate(), only the count decides the result, not the time.
bool readFindings() {
    const TopicDocumentation doc;
    ConformanceChecker checker(doc, {}, false);
    const DateTime now = DateTime::now();
    // 7919 shares no factor with 10,000, so the product modulo 10,000 takes each value once, out
    // of order: 0, 7919, 5838 and so on. A multiplier that is even or divisible by 5 would repeat
    // topics and end in a short count.
    for (int i = 0; i < 10000; ++i) checker.check(message(QStringLiteral("u/%1/x").arg((i * 7919) % 10000), "payload"), now);
    std::vector<double> ms;
    std::size_t size = 0;
    for (int run = 0; run < 21; ++run) {
        const auto start = Clock::now();
        const auto findings = checker.findings();
        ms.push_back(secondsSince(start) * 1000);
        size = findings.size();
    }
    // Must be kept before the sort, which moves the fastest run to the front. With 21 runs the
    // median is then ms[10].
    const double first = ms.front();
    std::sort(ms.begin(), ms.end());
    const bool ok = size == 10000;
    std::printf("findings: %zu read in %.2f ms the first time, then %.2f ms median, %.2f ms worst of all 21 "
                "(target under 10 ms) %s%s\n",
                size, first, ms[10], ms.back(), std::max(first, ms.back()) < 10 ? "met" : "MISSED", ok ? "" : "  SHORT COUNT");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool ok = checkRate();
    // The call stands on the left of && so that the findings are measured even when the rate check
    // has failed.
    ok = readFindings() && ok;
    return ok ? 0 : 1;
}
