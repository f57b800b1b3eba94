#include "app/recorder/tools/recording_export.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/utf8_text.h"
#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/recorded_properties.h"
#include "app/recorder/format/recording_reader.h"
#include "vlm_kit/src/service/errors.h"

namespace {

void appendText(std::string& out, const QString& text) { out += text.toUtf8().toStdString(); }

void appendQuotedText(std::string& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    CompactJson::appendQuoted(out, std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// Milliseconds with exactly three decimals, from microseconds.
void appendMillis(std::string& out, qint64 micros) {
    if (micros < 0) {
        out.push_back('-');
        micros = -micros;
    }
    out += std::to_string(micros / 1000);
    out.push_back('.');
    const int frac = int(micros % 1000);
    out.push_back(char('0' + frac / 100));
    out.push_back(char('0' + frac / 10 % 10));
    out.push_back(char('0' + frac % 10));
}

std::string columnCell(const ordered_json* value) {
    if (!value) return {};
    switch (value->type()) {
    case ordered_json::value_t::string:
        return value->get_ref<const std::string&>();
    case ordered_json::value_t::boolean:
        return value->get<bool>() ? "true" : "false";
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
    case ordered_json::value_t::number_float:
        return CompactJson::numberText(*value);
    case ordered_json::value_t::array:
    case ordered_json::value_t::object:
        return CompactJson::write(*value);
    default:
        return {};
    }
}

}  // namespace

std::pair<QString, bool> RecordingExport::payloadText(const RecordedMessage& message) {
    if (Utf8Text::isValid(QByteArrayView(message.payload))) return {QString::fromUtf8(message.payload), false};
    return {QString::fromLatin1(message.payload.toBase64()), true};
}

void RecordingExport::_csv(std::string& out, std::string_view cell) {
    bool quote = false;
    for (char c : cell) {
        if (c == '"' || c == ',' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote && !cell.empty()) {
        quote = Utf8Text::skipLeadingWhitespace(cell) != 0 || Utf8Text::lengthWithoutTrailingWhitespace(cell) != cell.size();
    }
    if (!quote) {
        out += cell;
        return;
    }
    out.push_back('"');
    for (char c : cell) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void RecordingExport::_messageJson(std::string& out, const RecordedMessage& message, qint64 rel, const QString& time) {
    out += "{\"t\":";
    out += std::to_string(rel);
    out += ",\"time\":";
    appendQuotedText(out, time);
    out += ",\"topic\":";
    appendQuotedText(out, message.topic);
    out += ",\"qos\":";
    out.push_back(char('0' + int(message.qos)));
    out += message.retain ? ",\"retain\":true" : ",\"retain\":false";
    if (message.snapshot) out += ",\"snapshot\":true";
    const std::string_view bytes(message.payload.constData(), std::size_t(message.payload.size()));
    if (Utf8Text::isValid(bytes)) {
        out += ",\"payload\":";
        CompactJson::appendQuoted(out, bytes);
    } else {
        out += ",\"payloadBase64\":\"";
        out += message.payload.toBase64().toStdString();
        out.push_back('"');
    }
    if (message.truncated) {
        out += ",\"truncated\":true,\"payloadLength\":";
        out += std::to_string(message.payloadLength);
    }
    if (RecordedProperties::hasContent(message.properties)) {
        out += ",\"properties\":";
        CompactJson::write(out, RecordedProperties::toJson(*message.properties));
    }
    out.push_back('}');
}

void RecordingExport::_csvLine(std::string& out, const RecordedMessage& message, qint64 rel, const QString& time,
                               const QList<JsonPath>& columns) {
    const auto [text, isBase64] = payloadText(message);
    std::optional<ordered_json> parsed;
    if (!columns.isEmpty() && !isBase64) {
        parsed = JsonTextParser::parse(std::string_view(message.payload.constData(), std::size_t(message.payload.size())));
    }
    _csv(out, time.toStdString());
    out.push_back(',');
    appendMillis(out, rel);
    out.push_back(',');
    _csv(out, message.topic.toStdString());
    out.push_back(',');
    out.push_back(char('0' + int(message.qos)));
    out += message.retain ? ",true," : ",false,";
    if (isBase64) {
        out += text.toStdString();  // Base64 never needs quoting
    } else {
        _csv(out, std::string_view(message.payload.constData(), std::size_t(message.payload.size())));
    }
    out += isBase64 ? ",base64" : ",text";
    for (const JsonPath& path : columns) {
        out.push_back(',');
        _csv(out, columnCell(parsed ? path.evaluate(*parsed) : nullptr));
    }
}

QCoro::Task<qint64> RecordingExport::writeText(const RecordingReader& reader, LineSink sink, QList<JsonPath> columns,
                                               ExportFormat format, std::optional<qint64> from, std::optional<qint64> to,
                                               std::optional<QSet<QString>> topics) {
    if (!reader.footer()) throw StateError(QStringLiteral("%1 has no footer to export from").arg(reader.file().name()));
    const RecordingFooter& footer = *reader.footer();
    const qint64 first = from.value_or(0);
    const qint64 last = to.value_or(footer.durationMicros);
    const DateTime start = reader.header().startedAt;
    const bool json = format == ExportFormat::jsonLines;

    std::string line;
    if (json) {
        ordered_json headerJson = reader.header().toJson();
        headerJson["startedAt"] = start.addMicroseconds(first).toIso8601String().toStdString();
        ordered_json bookmarks = ordered_json::array();
        for (const Bookmark& b : footer.bookmarks) {
            if (b.offsetMicros < first || b.offsetMicros > last) continue;
            ordered_json o = ordered_json::object();
            o["t"] = b.offsetMicros - first;
            o["label"] = b.label.toStdString();
            bookmarks.push_back(std::move(o));
        }
        ordered_json head = ordered_json::object();
        head["format"] = "ombrix-recording";
        head["version"] = 1;
        head["header"] = std::move(headerJson);
        head["name"] = footer.name.toStdString();
        head["notes"] = footer.notes.toStdString();
        head["durationMicros"] = last - first;
        head["bookmarks"] = std::move(bookmarks);
        CompactJson::write(line, head);
    } else {
        const char* fixed[] = {"time", "offset_ms", "topic", "qos", "retain", "payload", "payload_encoding"};
        for (std::size_t i = 0; i < std::size(fixed); ++i) {
            if (i > 0) line.push_back(',');
            _csv(line, fixed[i]);
        }
        for (const JsonPath& path : columns) {
            line.push_back(',');
            _csv(line, path.toString().toStdString());
        }
    }
    line.push_back('\n');
    sink(line);

    const std::optional<SeekEntry> seek = reader.seekEntryFor(first);
    RecordingCursor cursor = reader.cursor(seek ? std::optional<qint64>(seek->position) : std::nullopt);
    qint64 count = 0;
    YieldCounter every(kYieldInterval);
    for (;;) {
        QCoro::Task<std::optional<RecordingEntry>> reading = cursor.next();
        std::optional<RecordingEntry> entry = co_await std::move(reading);
        if (!entry) break;
        const auto* m = std::get_if<MessageEntry>(&*entry);
        const qint64 offset = m ? m->message.offsetMicros : std::get<MarkerEntry>(*entry).marker.offsetMicros;
        if (offset > last) break;
        if (offset >= first) {
            const qint64 rel = offset - first;
            if (m) {
                if (!topics || topics->contains(m->message.topic)) {
                    const QString time = start.addMicroseconds(offset).toIso8601String();
                    line.clear();
                    if (json) {
                        _messageJson(line, m->message, rel, time);
                    } else {
                        _csvLine(line, m->message, rel, time, columns);
                    }
                    line.push_back('\n');
                    sink(line);
                    ++count;
                }
            } else if (json) {
                ordered_json o = ordered_json::object();
                o["t"] = rel;
                o["time"] = start.addMicroseconds(offset).toIso8601String().toStdString();
                o["marker"] = std::get<MarkerEntry>(*entry).marker.kind.toStdString();
                line.clear();
                CompactJson::write(line, o);
                line.push_back('\n');
                sink(line);
            }
        }
        if (every.tick()) co_await yieldToLoop();
    }
    co_return count;
}
