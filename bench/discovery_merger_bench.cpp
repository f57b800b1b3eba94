// Building and applying a discovery result at the limits: an analyzer that
// holds 100,000 topics (two small JSON messages each) against a documentation
// of 1,000 topics, 100 of them templates, with template detection on (the
// default settings). Of the topics, 50,000 fall under the documented
// templates, 800 are documented literally (and generalise into one template
// that would replace them, as do 100 documented topics not seen), and 49,200
// are new (they generalise into one template of two parameters). Prints the time of `DiscoveryMerger.build` (target under
// 3 s on one core: run it under `taskset -c N`) with the resident peak, and
// the time of `DiscoveryMerger.apply` with every proposal accepted and every
// difference adopted (target under 1 s).
//
// Ends with 1 when the result does not hold what the traffic gives, or a
// target is missed.

#include "app/documentation/engine/discovery_merger.h"
#include "app/documentation/engine/documentation_analyzer.h"
#include "process_usage.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {

const DateTime t0 = DateTime::utc(2024, 5, 1, 8, 0);

DocNodePtr topicNode(const QString& path) {
    auto node = std::make_shared<DocNode>(path);
    node->topic = TopicSpec();
    node->topic->payload.format = PayloadFormat::json;
    node->topic->qos = MqttQos::atLeastOnce;  // the traffic comes with QoS 0: one difference each
    return node;
}

}  // namespace

int main() {
    bool failed = false;
    TopicDocumentation doc;
    for (int a = 0; a < 100; ++a) doc.nodes.push_back(topicNode(QStringLiteral("area%1/dev/{id}/state").arg(a)));
    for (int l = 0; l < 900; ++l) {
        // 800 plain lines seen, 100 documented elsewhere and never seen.
        doc.nodes.push_back(topicNode(l < 800 ? QStringLiteral("plant/line%1/status").arg(l)
                                              : QStringLiteral("quiet/q%1/status").arg(l)));
    }
    doc.sortNodes();

    QStringList topics;
    for (int a = 0; a < 100; ++a) {
        for (int i = 0; i < 500; ++i) topics << QStringLiteral("area%1/dev/%2/state").arg(a).arg(i);
    }
    for (int l = 0; l < 800; ++l) topics << QStringLiteral("plant/line%1/status").arg(l);
    for (int g = 0; g < 100; ++g) {
        for (int n = 0; n < 492; ++n) topics << QStringLiteral("new%1/unit/%2/value").arg(g).arg(n);
    }
    auto analyzer = std::make_shared<DocumentationAnalyzer>(true, DiscoverySource::recording, QStringLiteral("bench"));
    for (int round = 0; round < 2; ++round) {
        for (qsizetype i = 0; i < topics.size(); ++i) {
            RecordedMessage m;
            m.topic = topics[i];
            m.payload = QByteArray("{\"v\":") + QByteArray::number(int(i % 100) + round) + ",\"ok\":true}";
            m.payloadLength = m.payload.size();
            m.offsetMicros = qint64(round) * 1000000 + i;
            analyzer->add(m, t0.addMicroseconds(m.offsetMicros));
        }
    }
    analyzer->finish(t0.addMicroseconds(2000000));
    const long long rssBefore = processStatusKb("VmRSS");
    const long long peakBefore = processStatusKb("VmHWM");

    DiscoverySettings settings;
    settings.filters.push_back(RecorderFilter{QStringLiteral("#"), false, MqttQos::exactlyOnce, std::nullopt});
    QElapsedTimer timer;
    timer.start();
    DiscoveryResult result = DiscoveryMerger::build(doc, analyzer, settings, {}, false);
    const double buildSeconds = double(timer.nsecsElapsed()) / 1e9;
    const long long peakAfter = processStatusKb("VmHWM");

    const auto templates = result.templates();
    qint64 replaced = 0;
    for (const NewItem* t : templates) replaced += qint64(t->replaces.size());
    const bool buildOk = analyzer->topicCount() == 100000 && result.observed.size() == 900 &&
                         result.changedItems.size() == 900 && result.notSeen.size() == 100 && templates.size() == 3 &&
                         replaced == 900;
    std::printf("build: %.3f s (target < 3 s)%s  %lld topics, %lld messages; %zu observed nodes, %zu changed, "
                "%zu not seen, %zu proposals (%zu templates replacing %lld nodes)%s\n",
                buildSeconds, buildSeconds < 3 ? "" : "  MISSED", (long long)analyzer->topicCount(),
                (long long)analyzer->messages, result.observed.size(), result.changedItems.size(), result.notSeen.size(),
                result.newItems.size(), templates.size(), (long long)replaced, buildOk ? "" : "  WRONG RESULT");
    std::printf("memory: resident %.1f MiB before build, peak %.1f MiB before and %.1f MiB after build\n",
                double(rssBefore) / 1024, double(peakBefore) / 1024, double(peakAfter) / 1024);
    failed = failed || !buildOk || buildSeconds >= 3;
    if (!buildOk) {
        for (const NewItem* t : templates) std::printf("  template %s replacing %zu\n", qPrintable(t->detected.path), t->replaces.size());
    }

    for (auto& item : result.changedItems) {
        for (auto& d : item.differences) d.adopt = true;
    }
    timer.restart();
    const QStringList notAdded = DiscoveryMerger::apply(doc, result, settings, false);
    const double applySeconds = double(timer.nsecsElapsed()) / 1e9;
    // The 100 documented templates, the lines' and the quiet ones' templates in
    // place of their 900 literal nodes, and the new families' template.
    const bool applyOk = notAdded.isEmpty() && doc.nodes.size() == 103 && doc.revision == 1 &&
                         doc.nodeAt(QStringLiteral("new{new}/unit/{id}/value")) &&
                         doc.nodeAt(QStringLiteral("plant/line{line}/status"));
    std::printf("apply, everything accepted: %.3f s (target < 1 s)%s  %zu nodes after%s\n", applySeconds,
                applySeconds < 1 ? "" : "  MISSED", doc.nodes.size(), applyOk ? "" : "  WRONG RESULT");
    failed = failed || !applyOk || applySeconds >= 1;
    return failed ? 1 : 0;
}
