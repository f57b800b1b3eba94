// The Markdown and HTML reports of a large documentation: 5,000 and 20,000
// nodes (namespaces and topics four levels deep, each topic with a schema,
// parameters, delivery facts and a description), built and written in
// each notation (target under 1 s each at 5,000 nodes; the contents' depths
// keep the time linear, so 20,000 nodes take about four times as long).
// Fails when a report misses a node.

#include "app/documentation/export/doc_blocks.h"
#include "app/documentation/export/doc_export.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Builds exactly count nodes. Each site gets one namespace node and up to 49 topics below it, so a
// full site takes 50 and 5,000 nodes make 100 sites. The number has to be exact because measure()
// looks for the anchor numbered count.
TopicDocumentation documentation(int count) {
    TopicDocumentation doc;
    doc.title = QStringLiteral("Plant");
    doc.description = QStringLiteral("The plant's topics, see [the guide](https://example.org/guide).");
    // Parsed once ahead of the loops and assigned to every topic, so all of them carry the same
    // three fields.
    const auto schema = SchemaNode::fromJson(ordered_json::parse(R"({
        "type": "object", "required": ["id", "temp"],
        "properties": {
            "id": {"type": "string", "description": "Sensor id"},
            "temp": {"type": "number", "unit": "°C", "minimum": -40, "maximum": 120},
            "mode": {"type": "string", "enumValues": ["auto", "manual", "off"]}
        }})"));
    int made = 0;
    for (int site = 0; made < count; ++site) {
        auto ns = std::make_shared<DocNode>(QStringLiteral("plant/site%1").arg(site));
        ns->title = QStringLiteral("Site %1").arg(site);
        doc.nodes.push_back(ns);
        ++made;
        // The count is tested here as well as in the outer loop, so the last site can stop early:
        // for 120 nodes, two sites take 100, the third namespace is number 101 and 19 topics fill
        // the rest.
        for (int line = 0; line < 49 && made < count; ++line, ++made) {
            auto n = std::make_shared<DocNode>(QStringLiteral("plant/site%1/line%2/{cell}/state").arg(site).arg(line));
            n->title = QStringLiteral("Line %1 state").arg(line);
            // The link names the path of this site's namespace node, pushed above, so its target
            // exists in the same documentation.
            n->description = QStringLiteral("State of **line %1**, `json`, sent on change; see [site](topic:plant/site%2).")
                                 .arg(line)
                                 .arg(site);
            n->tags = {QStringLiteral("line"), QStringLiteral("state")};
            // The name has to be the one in braces in the node's path.
            DocParameter cell(QStringLiteral("cell"));
            cell.pattern = QStringLiteral("c[0-9]+");
            cell.description = QStringLiteral("Cell number");
            n->parameters.push_back(cell);
            n->topic = TopicSpec();
            n->topic->payload.format = PayloadFormat::json;
            n->topic->payload.schema = schema;
            n->topic->qos = MqttQos::atLeastOnce;
            n->topic->retain = RetainMode::always;
            n->topic->interval.kind = IntervalKind::onChange;
            n->topic->interval.staleAfterMs = 60000;
            doc.nodes.push_back(n);
        }
    }
    doc.sortNodes();
    return doc;
}

// Exports one documentation in both notations and returns whether both texts were complete. Speed
// has no say in the result: a missed target is printed, but the program can still end with 0.
bool measure(int count) {
    const TopicDocumentation doc = documentation(count);
    bool ok = true;
    for (const auto format : {DocExportFormat::markdown, DocExportFormat::html}) {
        DocExportOptions options;
        options.format = format;
        const auto start = Clock::now();
        const QString text = DocExport::run(doc, options, nullptr);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The two halves apart: building the blocks, and writing them.
        const auto buildStart = Clock::now();
        // A second pass, timed apart from the export above, so the two parts need not add up to
        // its time.
        const DocBlocks blocks = DocBlocks::build(doc, doc.nodes, options, nullptr, DateTime::now());
        const double building = std::chrono::duration<double>(Clock::now() - buildStart).count();
        const auto writeStart = Clock::now();
        const QString again = format == DocExportFormat::markdown ? blocks.toMarkdown() : blocks.toHtml();
        const double writing = std::chrono::duration<double>(Clock::now() - writeStart).count();
        // Every node's heading carries its anchor.
        const QString last = QStringLiteral("t%1").arg(count);
        // The closing quote ends the number, so t5000 is not found inside t50001. The space before
        // id in the HTML form keeps out attributes that merely end in those letters, such as
        // data-id.
        const bool complete = text.contains(format == DocExportFormat::markdown ? QStringLiteral("<a id=\"") + last + QStringLiteral("\">")
                                                                               : QStringLiteral(" id=\"") + last + QStringLiteral("\">"));
        ok = ok && complete;
        std::printf("%-8s %6d nodes: %.3f s (blocks %.3f s, text %.3f s), %.1f MB%s%s\n",
                    kDocExportFormatNames.name(format).toUtf8().constData(), count, seconds, building, writing,
                    double(again.toUtf8().size()) / 1e6,
                    count <= 5000 ? (seconds < 1 ? "  (target under 1 s: met)" : "  (target under 1 s: MISSED)") : "",
                    complete ? "" : "  INCOMPLETE");
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool ok = measure(5000);
    // The call stands left of && so that the 20,000 nodes are measured and printed even when the
    // 5,000 failed.
    ok = measure(20000) && ok;
    return ok ? 0 : 1;
}
