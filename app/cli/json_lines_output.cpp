/*
 * Events and errors share one line builder, which sets the fixed keys first and then copies the
 * data over them. Each line goes to its sink in a single write with the line break attached.
 */
#include "app/cli/json_lines_output.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/date_time.h"

QByteArray JsonLinesOutput::line(const QString& name, const ordered_json& data, const QString& time) {
    ordered_json object = ordered_json::object();
    object["event"] = name.toStdString();
    object["time"] = time.toStdString();
    if (data.is_object()) {
        // Assignment by key replaces: data with its own "time" changes the value, while the key
        // keeps its early position.
        for (const auto& [key, value] : data.items()) object[key] = value;
    }
    return QByteArray::fromStdString(CompactJson::write(object));
}

QString JsonLinesOutput::now() const { return clock ? clock() : DateTime::nowUtc().toIso8601String(); }

void JsonLinesOutput::event(const QString& name, const ordered_json& data, const std::optional<QString>&,
                            OutputLevel level) {
    if (level == OutputLevel::detail && !_verbose) return;
    _stdout.writeBytes(line(name, data, now()) + '\n');
}

void JsonLinesOutput::error(const QString& message, const ordered_json& data) {
    ordered_json all = ordered_json::object();
    all["message"] = message.toStdString();
    if (data.is_object()) {
        // Copied after "message", so an entry of that name in the data wins.
        for (const auto& [key, value] : data.items()) all[key] = value;
    }
    _stderr.writeBytes(line(QStringLiteral("error"), all, now()) + '\n');
}
