// The AsyncAPI import of a 5,000-node documentation's YAML export (the
// export's default options: no examples, no observed facts), beside PyYAML's
// CSafeLoader (libyaml) reading the same file in the same run, and the merge
// plan of those 5,000 imported nodes against the 5,000 current ones.
//
//     asyncapi_import_bench [--runs N] [--keep FILE]
//
// Prints each figure (the best of N runs, default 3) beside its target;
// ends with 1 when a run did not do its whole job (nodes missing from the
// import or the plan, PyYAML failing) or a target is missed.

#include "app/common/utils/yaml_reader.h"
#include "app/documentation/export/asyncapi_exporter.h"
#include "app/documentation/export/asyncapi_importer.h"
#include "app/documentation/export/doc_export.h"
#include "app/documentation/export/import_merge.h"
#include "app/documentation/export/yaml_writer.h"
#include "vlm_kit/src/service/errors.h"
#include "doc_fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

bool failed = false;

void report(const char* what, double value, const char* unit, double target) {
    const bool ok = target <= 0 || value <= target;
    if (target > 0) {
        std::printf("%-52s %10.1f %-4s (target <= %.0f)%s\n", what, value, unit, target, ok ? "" : "  MISSED");
    } else {
        std::printf("%-52s %10.1f %-4s\n", what, value, unit);
    }
    if (!ok) failed = true;
}

void fail(const char* what) {
    std::printf("FAILED: %s\n", what);
    failed = true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 3;
    QString keep;  // where the YAML file is kept, for other readers
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--keep") == 0) keep = QString::fromLocal8Bit(argv[i + 1]);
    }

    constexpr int kNodes = 5000;
    ordered_json nodes = ordered_json::array();
    for (int i = 0; i < kNodes; ++i) nodes.push_back(doc_fixtures::benchNode(i));
    const TopicDocumentation current =
        TopicDocumentation::fromJson(ordered_json{{"title", "Bench plant"}, {"revision", 4}, {"nodes", nodes}});
    DocExportOptions options;
    options.format = DocExportFormat::asyncapiYaml;
    const std::string yaml = YamlWriter::write(
        AsyncApiExporter::build(current, DocExport::nodesInScope(current, options.scope), options, nullptr));
    std::printf("documentation: %d nodes, YAML export %.1f MB\n", kNodes, double(yaml.size()) / 1e6);

    QTemporaryDir dir;
    const QString path = keep.isEmpty() ? dir.filePath(QStringLiteral("bench.yaml")) : keep;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(yaml.data(), qint64(yaml.size())) != qint64(yaml.size())) {
        fail("cannot write the YAML file");
        return 1;
    }
    file.close();

    // Ours: the file's text to the imported documentation.
    double bestImport = 1e30;
    ImportedDocumentation imported;
    for (int run = 0; run < runs; ++run) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) return 1;
        imported = ImportedDocumentation();  // the last run's result goes before the clock starts
        QElapsedTimer timer;
        timer.start();
        const QByteArray text = in.readAll();
        ImportedDocumentation result = AsyncApiImporter::read(std::string_view(text.constData(), std::size_t(text.size())));
        bestImport = std::min(bestImport, double(timer.nsecsElapsed()) / 1e6);
        imported = std::move(result);
    }
    if (imported.documentation.nodes.size() != std::size_t(kNodes) || !imported.warnings.isEmpty()) {
        fail("the import did not bring back every node without warnings");
    }
    report("AsyncApiImporter::read of the YAML export", bestImport, "ms", 1000);
    double bestYaml = 1e30;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        ordered_json plain = YamlReader::read(yaml);
        bestYaml = std::min(bestYaml, double(timer.nsecsElapsed()) / 1e6);
        if (plain["channels"].size() + plain["x-ombrix-namespaces"].size() != std::size_t(kNodes)) fail("the YAML reader lost nodes");
    }
    report("  of which YamlReader::read (yaml-cpp events to values)", bestYaml, "ms", 0);

    // PyYAML with libyaml, reading the same file: the best of the same runs.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, time, yaml\n"
                                 "best = None\n"
                                 "for _ in range(int(sys.argv[2])):\n"
                                 "    t = time.perf_counter()\n"
                                 "    with open(sys.argv[1], 'rb') as f: doc = yaml.load(f, Loader=yaml.CSafeLoader)\n"
                                 "    t = (time.perf_counter() - t) * 1000\n"
                                 "    best = t if best is None else min(best, t)\n"
                                 "print(len(doc['channels']) + len(doc.get('x-ombrix-namespaces', [])), best)\n"),
                  path, QString::number(runs)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        fail(python.readAllStandardError().constData());
    } else {
        const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).split(u' ');
        if (out.size() != 2 || out[0].toInt() != kNodes) fail("PyYAML did not read every node");
        report("PyYAML CSafeLoader load of the same file", out.value(1).toDouble(), "ms", 0);
    }

    // Costly texts: an alias budget in bytes refuses aliases of a long text
    // early, and schemas convert in time linear in their size, however wide
    // or deep. Each is at most what the import dialog waits for off its loop.
    const auto hostile = [&](const char* what, const std::string& text, bool refused, double target) {
        double best = 1e30;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            bool wasRefused = false;
            try {
                AsyncApiImporter::read(text);
            } catch (const FormatException&) {
                wasRefused = true;
            }
            best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
            if (wasRefused != refused) fail(what);
        }
        report(what, best, "ms", target);
    };
    {
        std::string aliases = "asyncapi: 3.0.0\ns: &s '" + std::string(500'000, 'x') + "'\nx:\n";
        for (int i = 0; i < 20'000; ++i) aliases += "  - *s\n";
        hostile("refusal of 20,000 aliases of a 500 KB text", aliases, true, 1000);

        ordered_json properties = ordered_json::object();
        for (int i = 0; i < 160'000; ++i) properties.get_ref<ordered_json::object_t&>().emplace_back("k" + std::to_string(i), ordered_json{{"type", "number"}});
        const ordered_json wide = {{"asyncapi", "3.0.0"},
                                   {"channels", {{"c", {{"address", "a/b"}, {"messages", {{"m", {{"payload", {{"type", "object"}, {"properties", properties}}}}}}}}}}}};
        hostile("import of one schema of 160,000 keys (JSON)", wide.dump(), false, 1000);

        ordered_json deep = {{"type", "string"}};
        for (int level = 0; level < 120; ++level) {
            ordered_json members = ordered_json::object();
            for (int i = 0; i < 500; ++i) members.get_ref<ordered_json::object_t&>().emplace_back("p" + std::to_string(i), ordered_json{{"type", "integer"}});
            members.get_ref<ordered_json::object_t&>().emplace_back("n", std::move(deep));
            deep = ordered_json{{"type", "object"}, {"properties", std::move(members)}};
        }
        const ordered_json nested = {{"asyncapi", "3.0.0"},
                                     {"channels", {{"c", {{"address", "a/b"}, {"messages", {{"m", {{"payload", deep}}}}}}}}}};
        const std::string nestedText = nested.dump();
        std::printf("schema nested 120 levels: %.1f MB\n", double(nestedText.size()) / 1e6);
        hostile("import of a schema nested 120 levels", nestedText, false, 1000);
    }

    // The plan of the imported nodes against the current ones.
    double bestPlan = 1e30;
    int same = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const ImportPlan plan = ImportPlan::of(current, imported.documentation);
        bestPlan = std::min(bestPlan, double(timer.nsecsElapsed()) / 1e6);
        same = plan.countOf(ImportState::same) + plan.countOf(ImportState::changed);
        if (int(plan.items.size()) != kNodes) fail("the plan does not hold every node");
    }
    if (same != kNodes) fail("the plan did not compare every node with its current one");
    report("ImportPlan::of, 5,000 against 5,000 nodes", bestPlan, "ms", 200);
    return failed ? 1 : 0;
}
