// The AsyncAPI export of a 5,000-node documentation (schemas, examples and
// observed facts on every topic), as YAML and as JSON text, on one core;
// beside it, in the same run, PyYAML's yaml.dump of the same document.
//
//   asyncapi_export_bench [nodes]     (default 5000)
//
// Prints the median of five runs of each form and fails (exit 1) when an
// export does not hold a channel per topic.

#include "app/documentation/export/asyncapi_exporter.h"
#include "app/documentation/export/doc_export.h"
#include "app/documentation/export/yaml_writer.h"
#include "doc_fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using Json = ordered_json;

// Processor time of this thread: the machine may be shared, and the figure
// is what one core spends.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    Json nodes = Json::array();
    for (int i = 0; i < count; ++i) nodes.push_back(doc_fixtures::benchNode(i));
    const TopicDocumentation documentation =
        TopicDocumentation::fromJson(Json{{"title", "Bench plant"}, {"revision", 4}, {"nodes", nodes}});
    const std::size_t topics = documentation.topics().size();

    DocExportOptions options;
    options.examples = true;
    options.observed = true;
    const std::vector<DocNodePtr> inScope = DocExport::nodesInScope(documentation, std::nullopt);

    std::size_t yamlBytes = 0;
    std::size_t jsonBytes = 0;
    std::vector<double> yamlMs, yamlWallMs;
    std::vector<double> jsonMs, jsonWallMs;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        double c = cpuMs();
        const std::string yaml = DocExport::asyncApiText(documentation, inScope, options, nullptr, true);
        yamlMs.push_back(cpuMs() - c);
        yamlWallMs.push_back(double(t.nsecsElapsed()) / 1e6);
        yamlBytes = yaml.size();
        t.restart();
        c = cpuMs();
        const std::string json = DocExport::asyncApiText(documentation, inScope, options, nullptr, false);
        jsonMs.push_back(cpuMs() - c);
        jsonWallMs.push_back(double(t.nsecsElapsed()) / 1e6);
        jsonBytes = json.size();
    }
    // The tree of the same document, for the check and for PyYAML, and its
    // text through the tree, which the streamed text must equal.
    const Json last = AsyncApiExporter::build(documentation, inScope, options, nullptr);
    if (YamlWriter::write(last) != DocExport::asyncApiText(documentation, inScope, options, nullptr, true) ||
        DocExport::jsonText(last) != DocExport::asyncApiText(documentation, inScope, options, nullptr, false)) {
        std::fprintf(stderr, "the streamed export differs from the export through the tree\n");
        return 1;
    }
    if (last["channels"].size() != topics || last["components"]["messages"].size() != topics || topics == 0) {
        std::fprintf(stderr, "the export holds %zu channels for %zu topics\n", last["channels"].size(), topics);
        return 1;
    }

    // PyYAML's yaml.dump of the same document, in the same run.
    QTemporaryFile file;
    if (!file.open()) return 1;
    const std::string json = DocExport::jsonText(last);
    file.write(json.data(), qint64(json.size()));
    file.flush();
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, time, yaml\n"
                                 "doc = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                 "t = time.process_time(); out = yaml.dump(doc, allow_unicode=True, sort_keys=False)\n"
                                 "print('%.1f %d' % ((time.process_time() - t) * 1000, len(out.encode())))\n"),
                  file.fileName()});
    python.waitForFinished(600000);
    const QByteArray peer = python.readAllStandardOutput().trimmed();
    if (python.exitCode() != 0 || peer.isEmpty()) {
        std::fprintf(stderr, "PyYAML failed: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    const QList<QByteArray> parts = peer.split(' ');

    std::printf("AsyncAPI export of %d nodes (%zu topics), median of 5 runs, one thread (processor time; wall time):\n",
                count, topics);
    std::printf("  YAML  %8.1f ms  (wall %.1f ms, %zu bytes)\n", medianMs(yamlMs), medianMs(yamlWallMs), yamlBytes);
    std::printf("  JSON  %8.1f ms  (wall %.1f ms, %zu bytes)\n", medianMs(jsonMs), medianMs(jsonWallMs), jsonBytes);
    std::printf("  PyYAML yaml.dump of the same document: %s ms processor time  (%s bytes)\n", parts.value(0).constData(),
                parts.value(1).constData());
    return 0;
}
