#pragma once

// What one documentation export produces: the format, the part of the
// documentation, and whether examples, observed facts and the broker are
// included. Nothing of the broker's credentials is ever part of it.

#include "app/common/utils/enum_names.h"

#include <QString>
#include <optional>

// In the order in which the export dispatches on them.
enum class DocExportFormat { markdown, html, asyncapiYaml, asyncapiJson, jsonSchema, csv };
inline constexpr EnumNames<DocExportFormat, 6> kDocExportFormatNames({{
    {DocExportFormat::markdown, "markdown"},
    {DocExportFormat::html, "html"},
    {DocExportFormat::asyncapiYaml, "asyncapiYaml"},
    {DocExportFormat::asyncapiJson, "asyncapiJson"},
    {DocExportFormat::jsonSchema, "jsonSchema"},
    {DocExportFormat::csv, "csv"},
}});

class DocExportOptions {
public:
    DocExportFormat format = DocExportFormat::markdown;
    // A documented path: only that node and the nodes below it; none for the
    // whole documentation.
    std::optional<QString> scope;
    bool examples = false;  // payload examples
    bool observed = false;  // the observed facts of each topic
    bool broker = false;    // the broker facts, when there are broker settings
};

// What an export says about the broker.
class BrokerFacts {
public:
    QString host;             // host name, ":" and port
    QString protocol;         // "mqtt", "mqtts", "ws" or "wss"
    QString protocolVersion;  // "3.1.1" or "5"

    bool operator==(const BrokerFacts&) const = default;
};
