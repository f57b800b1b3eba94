#pragma once

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_path.h"
#include "app/recorder/format/recording_reader.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class RecordingReader;
struct RecordedMessage;

// The forms in which a recording leaves the program; a copy of the file
// itself (mqttrec) is written by the callers.
enum class ExportFormat { mqttrec, jsonLines, csv };

inline constexpr EnumNames<ExportFormat, 3> kExportFormatNames({{
    {ExportFormat::mqttrec, "mqttrec"},
    {ExportFormat::jsonLines, "jsonLines"},
    {ExportFormat::csv, "csv"},
}});

// Writes a recording, or a time range and some topics of it, as JSON lines
// (a header object, then one object per message and marker) or as CSV (a
// header row, then one row per message, with optional columns taken out of
// JSON payloads). Streams from the seek entry nearest before the range.
class RecordingExport {
public:
    // Takes one whole line in UTF-8, its line feed included. May throw: the
    // export then ends and the error reaches the caller.
    using LineSink = std::function<void(std::string_view line)>;

    static constexpr int kYieldInterval = 2000;

    // Returns the number of messages written. Throws StateError when the
    // reader has no footer, before anything is written. With `damage`, sets
    // it to where the records stopped short when the reading ended at a
    // damaged record before the range did (a damaged file), else to none.
    static QCoro::Task<qint64> writeText(const RecordingReader& reader, LineSink sink, QList<JsonPath> columns,
                                         ExportFormat format, std::optional<qint64> from = std::nullopt,
                                         std::optional<qint64> to = std::nullopt,
                                         std::optional<QSet<QString>> topics = std::nullopt,
                                         std::optional<RecordsDamage>* damage = nullptr);

    // The file extension of a format, without the dot: "mqttrec", "jsonl", "csv".
    static QString extensionOf(ExportFormat format);
    // A file name for an export of the recording named `name`: one path
    // component that a file system takes (no "/", "\\", control characters
    // or leading dot; "recording" when empty; at most 255 bytes with the
    // extension). A recording's name comes from its footer, which imports
    // set freely.
    static QString fileNameFor(const QString& name, ExportFormat format);

    // The payload as strict UTF-8 text, or as padded Base64 (true) when the
    // bytes are not valid UTF-8.
    static std::pair<QString, bool> payloadText(const RecordedMessage& message);

    static void _messageJson(std::string& out, const RecordedMessage& message, qint64 rel, std::string_view time,
                             std::string_view topic);
    static void _csvLine(std::string& out, const RecordedMessage& message, qint64 rel, std::string_view time,
                         std::string_view topic, const QList<JsonPath>& columns);
    static void _csv(std::string& out, std::string_view cell);
};
