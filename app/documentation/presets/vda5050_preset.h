#pragma once

// A complete documentation of the VDA 5050 topics of one version under one
// interface name, with the standard's JSON schemas as payload schemas,
// handed over like an AsyncAPI import: the merge plan decides what is taken.

#include "app/documentation/export/asyncapi_importer.h"
#include "app/model/protocol/vda_version.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class Vda5050Preset {
public:
    // The public repository of the standard, where its JSON schemas come from.
    static constexpr const char* kRepository = "https://github.com/VDA5050/VDA5050";

    // Two namespaces (the interface with its version, and one robot) and one
    // topic per schema of the version: six for v2, eight for v3. The
    // interface name must have passed `validInterfaceName`. Fails with the
    // schemas' load error.
    static QCoro::Task<ImportedDocumentation> build(VdaVersion version, QString interfaceName);

    // "VDA 5050 3.0" or "VDA 5050 2.x".
    static QString nameOf(VdaVersion version);
    // The name without surrounding blanks; none when that is empty or holds
    // "/", "+", "#", "{" or "}".
    static std::optional<QString> validInterfaceName(const QString& text);
    // "vda5050" for v3, "uagv" for v2.
    static QString defaultInterfaceName(VdaVersion version);

    static DocNodePtr _namespace(const QString& path, const QString& title, const QString& description);
};
