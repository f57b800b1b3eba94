// The documentation's hot paths: which documented topic a concrete topic
// belongs to (DocIndex.match over 10,000 documented paths, 1,000 of them
// with parameter patterns, on one core), the JSON form of a documentation of
// 5,000 nodes with schemas and observed facts in both directions, and one
// match whose pattern exhausts its budget on a 65,000-character level.
//
// Prints each figure beside its target; ends with 1 when a run did not do
// its whole job (a topic not matched as built) or a target is missed.

#include "app/documentation/engine/doc_index.h"
#include "app/model/documentation/topic_documentation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

// Set by any check or missed target and never cleared, so later parts still run and print after a
// failure; main turns it into the exit code.
bool failed = false;

// Prints one figure and judges it. With atLeast the target is a floor, for rates; without it a
// ceiling, for times. Hitting the target exactly passes, while 450 ms against a ceiling of 300
// prints MISSED and fails the program.
void report(const char* what, double value, const char* unit, double target, bool atLeast) {
    const bool ok = atLeast ? value >= target : value <= target;
    std::printf("%-58s %14.1f %-10s (target %s %.0f)%s\n", what, value, unit, atLeast ? ">=" : "<=", target,
                ok ? "" : "  MISSED");
    if (!ok) failed = true;
}

// Callers write the payload through node->topic, so the spec has to be set before the node is
// handed out.
DocNodePtr topicNode(const QString& path) {
    auto node = std::make_shared<DocNode>(path);
    node->topic = TopicSpec();
    return node;
}

// 10,000 topics of a plant: 9,000 literal-heavy paths with one parameter and
// 1,000 with a digits pattern on their id.
std::vector<DocNodePtr> documentedPaths(std::vector<QString>& topics, std::vector<QString>& expected) {
    // The three lists run in parallel: topics[i] is a concrete topic that must match nodes[i],
    // whose path is expected[i].
    std::vector<DocNodePtr> nodes;
    for (int i = 0; i < 10000; ++i) {
        const int site = i / 1000, line = (i / 10) % 100, kind = i % 10;
        // One path in ten takes its parameter from part of a level and limits it by a pattern. For
        // 4239 the topic level is dev-4239, and the id 4239 passes the digits pattern.
        if (i % 10 == 9) {
            auto node = topicNode(QStringLiteral("plant/site%1/line%2/dev-{id}/status").arg(site).arg(line));
            DocParameter id(QStringLiteral("id"));
            id.pattern = QStringLiteral("[0-9]+");
            node->parameters.push_back(id);
            nodes.push_back(node);
            topics.push_back(QStringLiteral("plant/site%1/line%2/dev-%3/status").arg(site).arg(line).arg(i));
        } else {
            nodes.push_back(topicNode(QStringLiteral("plant/site%1/line%2/{sensor}/m%3").arg(site).arg(line).arg(kind)));
            topics.push_back(QStringLiteral("plant/site%1/line%2/s%3/m%4").arg(site).arg(line).arg(i).arg(kind));
        }
        // Both branches have just pushed their node, so back() is the one belonging to this topic.
        expected.push_back(nodes.back()->path);
    }
    return nodes;
}

// Five required number members with equal limits, and an optional array of strings. The member
// names carry no meaning here; they only have to agree with the fieldPresence paths in
// largeDocumentation().
SchemaNode sampleSchema() {
    SchemaNode root;
    for (const char* name : {"temperature", "humidity", "pressure", "state", "ts"}) {
        SchemaNode member;
        member.type = SchemaType::number;
        member.minimum = 0.5;
        member.maximum = 99.25;
        member.unit = QStringLiteral("K");
        root.properties.insert(QString::fromLatin1(name), member);
        root.required.insert(QString::fromLatin1(name));
    }
    SchemaNode list;
    list.type = SchemaType::array;
    SchemaNode item;
    item.type = SchemaType::string;
    item.enumValues = {QStringLiteral("on"), QStringLiteral("off")};
    list.items = item;
    root.properties.insert(QStringLiteral("flags"), list);
    return root;
}

// Fills both the written and the observed side of every node, so that reading and writing go
// through both. The number at the end of the path is i itself, which keeps all 5,000 paths
// distinct.
TopicDocumentation largeDocumentation() {
    TopicDocumentation doc;
    doc.title = QStringLiteral("Plant");
    const SchemaNode schema = sampleSchema();
    for (int i = 0; i < 5000; ++i) {
        auto node = topicNode(QStringLiteral("plant/site%1/line%2/{sensor}/m%3").arg(i / 500).arg(i % 500).arg(i));
        node->title = QStringLiteral("Measurement %1").arg(i);
        node->description = QStringLiteral("The **measurement** of one sensor, sent every second.");
        node->parameters.push_back(DocParameter(QStringLiteral("sensor")));
        node->topic->payload.format = PayloadFormat::json;
        node->topic->payload.schema = schema;
        node->topic->payload.examples.push_back(DocExample{QStringLiteral(R"({"temperature":21.5})"), node->path, DateTime::nowUtc(), {}});
        // These times come from the clock, so the text changes from one program run to the next.
        // The checks in main therefore compare forms of this one documentation, not a stored text.
        ObservedTopic o(DiscoverySource::live, std::nullopt, DateTime::nowUtc(), DateTime::nowUtc());
        o.messages = 1000 + i;
        o.instanceCount = 3;
        o.instances = {QStringLiteral("a/1"), QStringLiteral("a/2"), QStringLiteral("a/3")};
        o.parameterValues.insert(QStringLiteral("sensor"), {QStringLiteral("s1"), QStringLiteral("s2")});
        o.qosCounts = {{0, 10}, {1, 990}};
        o.formats.insert(QStringLiteral("json"), 1000);
        o.schema = schema;
        // One path per schema member, plus $.flags[] for the elements of the array.
        for (const char* path : {"$.temperature", "$.humidity", "$.pressure", "$.state", "$.ts", "$.flags", "$.flags[]"}) {
            o.fieldPresence.insert(QString::fromLatin1(path), 0.75);
        }
        o.interval.kind = IntervalKind::periodic;
        o.interval.medianMs = 1000;
        o.interval.rate = 1.25;
        o.lastPayload = QStringLiteral(R"({"temperature":21.5,"humidity":40})");
        node->observed = o;
        doc.nodes.push_back(node);
    }
    return doc;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // --- DocIndex.match
    std::vector<QString> topics, expected;
    const std::vector<DocNodePtr> nodes = documentedPaths(topics, expected);
    QElapsedTimer build;
    build.start();
    const DocIndex index(nodes);
    std::printf("%-58s %14.1f ms\n", "DocIndex over 10,000 paths (1,000 with patterns): build", build.nsecsElapsed() / 1e6);
    qint64 matched = 0, asked = 0;
    QElapsedTimer timer;
    timer.start();
    // The clock is read only between full passes over the 10,000 topics, so the loop overruns 2 s
    // by up to one pass. That is why the rate divides by the measured time.
    while (timer.elapsed() < 2000) {
        for (std::size_t i = 0; i < topics.size(); ++i) {
            const auto m = index.match(topics[i]);
            ++asked;
            // An answer with the wrong path counts as a miss, just like no answer, and makes the
            // two counters differ.
            if (m && m->node->path == expected[i]) ++matched;
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (matched != asked) {
        std::printf("only %lld of %lld topics matched their documented path\n", (long long)matched, (long long)asked);
        failed = true;
    }
    report("DocIndex.match, one core", double(matched) / seconds, "matches/s", 1000000, true);

    // --- JSON of 5,000 nodes
    const TopicDocumentation doc = largeDocumentation();
    // Larger than any real time, so the first run replaces it in std::min.
    double writeMs = 1e18, readMs = 1e18;
    std::string text;
    // The first read also faults in the parser's buffers, which it keeps.
    double treeWriteMs = 1e18, treeReadMs = 1e18, firstReadMs = 0;
    for (int run = 0; run < 3; ++run) {
        timer.restart();
        // The text built through the tree is the reference for the direct writer, whose output
        // must equal it byte for byte.
        const std::string viaTree = doc.toJson().dump();
        treeWriteMs = std::min(treeWriteMs, timer.nsecsElapsed() / 1e6);
        timer.restart();
        text = doc.toJsonText();
        writeMs = std::min(writeMs, timer.nsecsElapsed() / 1e6);
        if (text != viaTree) {
            std::printf("toJsonText differs from toJson().dump()\n");
            failed = true;
        }
        timer.restart();
        // Both readers get the same text, so their times can be compared.
        const TopicDocumentation readViaTree = TopicDocumentation::fromJson(ordered_json::parse(text));
        treeReadMs = std::min(treeReadMs, timer.nsecsElapsed() / 1e6);
        timer.restart();
        const TopicDocumentation back = TopicDocumentation::fromJsonText(text);
        if (run == 0) firstReadMs = timer.nsecsElapsed() / 1e6;
        readMs = std::min(readMs, timer.nsecsElapsed() / 1e6);
        // The size is tested first, so back() is not called on an empty list. Writing the result
        // again must give the same text, which shows that nothing the writer emits was lost or
        // changed in reading.
        if (back.nodes.size() != 5000 || !back.nodes.back()->observed || back.toJsonText() != text) failed = true;
        if (readViaTree.nodes.size() != 5000) failed = true;
    }
    std::printf("%-58s %14.1f MiB\n", "documentation of 5,000 nodes, JSON text", text.size() / 1048576.0);
    // nlohmann's own share: the bare parse and dump of the same text.
    double bareParseMs = 1e18, bareDumpMs = 1e18;
    // Parsing and dumping without any conversion to the model shows how much of the times above is
    // due to the JSON library. Only the length is compared here.
    for (int run = 0; run < 3; ++run) {
        timer.restart();
        const ordered_json parsed = ordered_json::parse(text);
        bareParseMs = std::min(bareParseMs, timer.nsecsElapsed() / 1e6);
        timer.restart();
        const std::string again = parsed.dump();
        bareDumpMs = std::min(bareDumpMs, timer.nsecsElapsed() / 1e6);
        if (again.size() != text.size()) failed = true;
    }
    std::printf("%-58s %14.1f ms\n", "  beside it: nlohmann's bare dump of that text", bareDumpMs);
    std::printf("%-58s %14.1f ms\n", "  beside it: nlohmann's bare parse of that text", bareParseMs);
    std::printf("%-58s %14.1f ms\n", "  beside it: toJson + dump through the tree", treeWriteMs);
    // Of the JSON times, this one and the best fromJsonText time are held to a target; the others
    // are printed for comparison.
    report("  toJsonText (best of 3)", writeMs, "ms", 300, false);
    std::printf("%-58s %14.1f ms\n", "  beside it: parse + fromJson through the tree", treeReadMs);
    std::printf("%-58s %14.1f ms\n", "  fromJsonText, first of 3 (parser buffers faulted in)", firstReadMs);
    report("  fromJsonText (best of 3)", readMs, "ms", 300, false);

    // --- a match that exhausts its budget
    const auto evil = BoundedPattern::compile(QStringLiteral("(a+)+$"));
    // The nested repeats can divide a run of a's in exponentially many ways, and the final ! makes
    // each of them fail, so a backtracking search would go on until its budget stops it.
    const QString level = QString(65000, QLatin1Char('a')) + QLatin1Char('!');
    double worstMs = 0;
    for (int run = 0; run < 5; ++run) {
        timer.restart();
        // No match is the right answer for this level, so a true result is a failure.
        if (evil->matchesWhole(level)) failed = true;
        // Keeps the slowest run, not the best as above, because the target limits how long a
        // single match may hold up its caller.
        worstMs = std::max(worstMs, timer.nsecsElapsed() / 1e6);
    }
    // Without this check a quick rejection would also meet the time target, and the figure would
    // say nothing about the budget.
    if (!evil->budgetExhausted()) {
        std::printf("the catastrophic pattern did not exhaust its budget\n");
        failed = true;
    }
    report("(a+)+$ on 65,000 \"a\" and \"!\" (worst of 5)", worstMs, "ms", 5, false);
    return failed ? 1 : 0;
}
