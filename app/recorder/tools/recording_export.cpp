/*
 * Turns a recording into JSON lines or CSV, one text line per sink call. The export writes a head
 * line, then walks the entries from a seek point, drops those outside the time range or topic set,
 * and formats the rest into one reused string buffer. Offsets in the output count from the start
 * of the exported range, and the JSON head moves the start time by the same amount, so start plus
 * offset still gives the true time. The formatting helpers append to the caller's buffer, so the
 * order of the calls is the order of the fields.
 */
#include "app/recorder/tools/recording_export.h"

#include "app/common/utils/compact_json.h"
#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/utf8_text.h"
#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/recorded_properties.h"
#include "app/recorder/format/recording_reader.h"
#include "vlm_kit/src/service/errors.h"

#include <QHash>

namespace {

// Milliseconds with exactly three decimals, from microseconds.
void appendMillis(std::string& out, qint64 micros) {
    // The sign is written by hand because the whole part can be zero: -500 gives "-0.500", where
    // -500 / 1000 alone would lose the minus. 1234567 gives "1234.567".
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

// Time texts of the entries, the date and time of day made once a second.
class TimeTexts {
public:
    explicit TimeTexts(DateTime start) : _start(start) {}

    // Returns a reference to a buffer that the next call overwrites, so use or copy it before
    // calling again. The fraction has three digits, or six when the microseconds are not a
    // multiple of 1,000: 250000 gives ".250" and 250400 gives ".250400".
    const std::string& at(qint64 offset) {
        const qint64 micros = _start.microsecondsSinceEpoch() + offset;
        qint64 second = micros / 1'000'000;
        // Division truncates toward zero, so a time before the epoch needs one step down to keep
        // the fraction in 0 to 999,999: -1 gives second -1 and fraction 999,999.
        if (micros % 1'000'000 < 0) --second;
        const int fraction = int(micros - second * 1'000'000);
        // The flag covers the first call, when the initial second 0 could match a real one
        // although no prefix has been made yet.
        if (!_valid || second != _second) {
            _valid = true;
            _second = second;
            const QString full = DateTime::fromMicrosecondsSinceEpoch(second * 1'000'000, _start.isUtc()).toIso8601String();
            // Cuts off the fraction and what follows it; the fraction is added below, and so is
            // the Z of a UTC time.
            _prefix = full.left(full.lastIndexOf(u'.')).toStdString();
        }
        _text = _prefix;
        _text.push_back('.');
        const int ms = fraction / 1000, us = fraction % 1000;
        _text.push_back(char('0' + ms / 100));
        _text.push_back(char('0' + ms / 10 % 10));
        _text.push_back(char('0' + ms % 10));
        if (us != 0) {
            _text.push_back(char('0' + us / 100));
            _text.push_back(char('0' + us / 10 % 10));
            _text.push_back(char('0' + us % 10));
        }
        if (_start.isUtc()) _text.push_back('Z');
        return _text;
    }

private:
    DateTime _start;
    bool _valid = false;
    qint64 _second = 0;
    std::string _prefix;
    std::string _text;
};

// A path that finds nothing and one that finds JSON null both give an empty cell. Strings go out
// without JSON quotes, while arrays and objects stay compact JSON within one cell.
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
    // Validity is checked first because fromUtf8 would put replacement characters in place of bad
    // bytes without reporting it.
    if (Utf8Text::isValid(QByteArrayView(message.payload))) return {QString::fromUtf8(message.payload), false};
    return {QString::fromLatin1(message.payload.toBase64()), true};
}

// Appends one cell, quoted only where needed: a"b becomes "a""b", with the inner quote doubled.
void RecordingExport::_csv(std::string& out, std::string_view cell) {
    bool quote = false;
    for (char c : cell) {
        if (c == '"' || c == ',' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    // Outer whitespace also calls for quotes, so that a reader which trims bare cells keeps it. An
    // empty cell stays bare.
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

// Builds the object by hand in a fixed key order. Optional keys are written only when they carry
// something; RecordingImport reads an absent snapshot or truncated as false.
void RecordingExport::_messageJson(std::string& out, const RecordedMessage& message, qint64 rel, std::string_view time,
                                   std::string_view topic) {
    out += "{\"t\":";
    out += std::to_string(rel);
    out += ",\"time\":";
    CompactJson::appendQuoted(out, time);
    out += ",\"topic\":";
    CompactJson::appendQuoted(out, topic);
    out += ",\"qos\":";
    // MQTT levels run from 0 to 2, so one digit is enough.
    out.push_back(char('0' + int(message.qos)));
    out += message.retain ? ",\"retain\":true" : ",\"retain\":false";
    if (message.snapshot) out += ",\"snapshot\":true";
    const std::string_view bytes(message.payload.constData(), std::size_t(message.payload.size()));
    if (Utf8Text::isValid(bytes)) {
        out += ",\"payload\":";
        CompactJson::appendQuoted(out, bytes);
    } else {
        // The key tells the importer which decoding to use. The Base64 alphabet holds nothing that
        // JSON must escape, so the text is appended as it is.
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

// The cells must follow the order of the fixed names in writeText, then one cell per extra column.
void RecordingExport::_csvLine(std::string& out, const RecordedMessage& message, qint64 rel, std::string_view time,
                               std::string_view topic, const QList<JsonPath>& columns) {
    const std::string_view bytes(message.payload.constData(), std::size_t(message.payload.size()));
    const bool isBase64 = !Utf8Text::isValid(bytes);
    std::optional<ordered_json> parsed;
    // Parsed only when a column asks for it. If the payload is not JSON, the extra cells are empty
    // but their commas are still written, so that rows keep the width of the head.
    if (!columns.isEmpty() && !isBase64) parsed = JsonTextParser::parse(bytes);
    _csv(out, time);
    out.push_back(',');
    appendMillis(out, rel);
    out.push_back(',');
    _csv(out, topic);
    out.push_back(',');
    out.push_back(char('0' + int(message.qos)));
    out += message.retain ? ",true," : ",false,";
    if (isBase64) {
        out += message.payload.toBase64().toStdString();  // Base64 never needs quoting
    } else {
        _csv(out, bytes);
    }
    out += isBase64 ? ",base64" : ",text";
    for (const JsonPath& path : columns) {
        out.push_back(',');
        _csv(out, columnCell(parsed ? path.evaluate(*parsed) : nullptr));
    }
}

QCoro::Task<qint64> RecordingExport::writeText(const RecordingReader& reader, LineSink sink, QList<JsonPath> columns,
                                               ExportFormat format, std::optional<qint64> from, std::optional<qint64> to,
                                               std::optional<QSet<QString>> topics, std::optional<RecordsDamage>* damage) {
    if (!reader.footer()) throw StateError(QStringLiteral("%1 has no footer to export from").arg(reader.file().name()));
    const RecordingFooter& footer = *reader.footer();
    // Both ends of the range are included, in microseconds from the recording's start.
    const qint64 first = from.value_or(0);
    const qint64 last = to.value_or(footer.durationMicros);
    const DateTime start = reader.header().startedAt;
    // Anything but jsonLines takes the CSV path below.
    const bool json = format == ExportFormat::jsonLines;

    std::string line;
    if (json) {
        ordered_json headerJson = reader.header().toJson();
        // With from = 2,000,000 the start moves on by two seconds and a message at offset
        // 3,500,000 gets t = 1,500,000. The importer adds the two up again, so both must shift
        // together.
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

    // The seek position can lie before the range, so the loop still has to drop entries with an
    // offset below `first`.
    const std::optional<SeekEntry> seek = reader.seekEntryFor(first);
    RecordingCursor cursor = reader.cursor(seek ? std::optional<qint64>(seek->position) : std::nullopt);
    qint64 count = 0;
    YieldCounter every(kYieldInterval);
    TimeTexts times(start);
    // Each distinct topic is converted to UTF-8 once, however many messages carry it.
    QHash<QString, std::string> topicTexts;
    for (;;) {
        QCoro::Task<std::optional<RecordingEntry>> reading = cursor.next();
        std::optional<RecordingEntry> entry = co_await std::move(reading);
        if (!entry) break;
        const auto* m = std::get_if<MessageEntry>(&*entry);
        const qint64 offset = m ? m->message.offsetMicros : std::get<MarkerEntry>(*entry).marker.offsetMicros;
        // Stopping here counts on the entries lying in offset order. Records after the range are
        // not read, so damage there goes unreported.
        if (offset > last) break;
        if (offset >= first) {
            const qint64 rel = offset - first;
            if (m) {
                // The topic set applies to messages alone: markers in the range go into JSON
                // whatever the set holds, and CSV leaves them out.
                if (!topics || topics->contains(m->message.topic)) {
                    auto topic = topicTexts.constFind(m->message.topic);
                    if (topic == topicTexts.constEnd()) topic = topicTexts.insert(m->message.topic, m->message.topic.toStdString());
                    const std::string& time = times.at(offset);
                    line.clear();
                    if (json) {
                        _messageJson(line, m->message, rel, time, *topic);
                    } else {
                        _csvLine(line, m->message, rel, time, *topic, columns);
                    }
                    line.push_back('\n');
                    sink(line);
                    ++count;
                }
            } else if (json) {
                ordered_json o = ordered_json::object();
                o["t"] = rel;
                o["time"] = times.at(offset);
                o["marker"] = std::get<MarkerEntry>(*entry).marker.kind.toStdString();
                line.clear();
                CompactJson::write(line, o);
                line.push_back('\n');
                sink(line);
            }
        }
        // Entries dropped by the filters tick too, so a long skipped stretch still gives the event
        // loop its turns.
        if (every.tick()) co_await yieldToLoop();
    }
    // Reached only when the loop ended normally; if the sink throws, the caller's value stays as
    // it was.
    if (damage) *damage = cursor.damage();
    co_return count;
}

QString RecordingExport::extensionOf(ExportFormat format) {
    switch (format) {
    case ExportFormat::mqttrec: return QStringLiteral("mqttrec");
    case ExportFormat::csv: return QStringLiteral("csv");
    case ExportFormat::jsonLines: break;
    }
    return QStringLiteral("jsonl");
}

QString RecordingExport::fileNameFor(const QString& name, ExportFormat format) {
    constexpr qsizetype kMaxFileNameBytes = 255;
    QString base;
    for (const QChar c : name) {
        // Each unsafe character becomes one underscore, so a/b gives a_b.
        const bool unsafe = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f ||
                            (c.unicode() >= 0x80 && c.unicode() < 0xa0);
        base += unsafe ? QLatin1Char('_') : c;
    }
    if (base.isEmpty()) base = QStringLiteral("recording");
    if (base.startsWith(QLatin1Char('.'))) base[0] = QLatin1Char('_');
    const QString suffix = QLatin1Char('.') + extensionOf(format);
    // The limit counts UTF-8 bytes, not characters: ".jsonl" leaves 249 bytes for the base, which
    // is room for 124 two-byte letters.
    while (!base.isEmpty() && (base + suffix).toUtf8().size() > kMaxFileNameBytes) {
        // A surrogate pair is removed whole, since half of one is not a valid character.
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return base + suffix;
}
