// libFuzzer target for the AsyncAPI import (YAML and JSON). Any text either
// imports or fails with a FormatException; nothing may crash, hang or read
// out of bounds. An imported documentation goes through the merge plan into
// an empty documentation and out through both AsyncAPI exports (YAML and
// JSON): each export must import again with the same topics.
#include "app/documentation/export/asyncapi_importer.h"
#include "app/documentation/export/doc_export.h"
#include "app/documentation/export/import_merge.h"
#include "vlm_kit/src/service/errors.h"

#include <QSet>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "asyncapi import fuzzer: %s\n", what);
    std::abort();
}

QSet<QString> topicPaths(const TopicDocumentation& documentation) {
    QSet<QString> out;
    for (const DocNodePtr& node : documentation.topics()) out.insert(node->path);
    return out;
}

void exportAndImport(const TopicDocumentation& documentation, DocExportFormat format) {
    DocExportOptions options;
    options.format = format;
    options.examples = true;
    options.observed = true;
    const QByteArray text = DocExport::run(documentation, options, nullptr).toUtf8();
    if (std::size_t(text.size()) > AsyncApiImporter::kMaxBytes) return;
    ImportedDocumentation again;
    try {
        again = AsyncApiImporter::read(std::string_view(text.constData(), std::size_t(text.size())));
    } catch (const FormatException& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        check(false, "an export does not import again");
    }
    check(topicPaths(again.documentation) == topicPaths(documentation), "an export imports with other topics");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImportedDocumentation imported;
    try {
        imported = AsyncApiImporter::read(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const FormatException&) {
        return 0;
    }
    TopicDocumentation current;
    const ImportPlan plan = ImportPlan::of(current, std::move(imported.documentation));
    plan.applyTo(current, false);
    exportAndImport(current, DocExportFormat::asyncapiYaml);
    exportAndImport(current, DocExportFormat::asyncapiJson);
    return 0;
}
