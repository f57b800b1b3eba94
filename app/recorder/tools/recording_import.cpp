/*
 * Reads JSON lines, CSV or mosquitto_sub output and writes it as a new recording. importBytes
 * splits the bytes into line views, hands them to a parser for the format, and passes the
 * collected Parsed to _write, which sorts by time and interleaves messages and markers. A line
 * that cannot be read is counted in `skipped` and the rest goes on, while missing CSV columns or a
 * file without messages end the import with an error. The parsers hold absolute microseconds since
 * the epoch; _write turns them into offsets. The counters and the progress callback are members,
 * so one object runs one import at a time.
 */
#include "app/recorder/tools/recording_import.h"

#include "app/common/utils/double_text.h"
#include "app/common/utils/json_text_parser.h"
#include "app/common/utils/utf8_text.h"
#include "app/common/utils/yield_to_loop.h"
#include "app/recorder/format/recorded_properties.h"
#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/new_recording.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/storage/recording_store.h"
#include "vlm_kit/src/service/errors.h"

#include <QHash>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

namespace {

// Thrown inside the line parsers for a line that cannot be read.
struct Unreadable {};

const QString kNoMessages = QStringLiteral("The file holds no messages that can be read");

// Times are kept within ±4e18 µs (about ±126,000 years), so that the
// offsets between any two of them fit in 64 bits.
constexpr double kTimeLimit = 4e18;

// The range test comes before the rounding because llround has no specified result for a value
// that 64 bits cannot hold.
qint64 checkedTime(double micros) {
    if (!std::isfinite(micros) || std::fabs(micros) > kTimeLimit) throw Unreadable{};
    return qint64(std::llround(micros));
}

qint64 checkedSum(qint64 base, qint64 micros) {
    qint64 sum = 0;
    // The overflow test runs first, so `sum` is compared with the limits only when it is exact.
    if (__builtin_add_overflow(base, micros, &sum) || sum > qint64(kTimeLimit) || sum < -qint64(kTimeLimit)) throw Unreadable{};
    return sum;
}

// Gives nullopt instead of throwing; the line parsers turn that into Unreadable.
std::optional<qint64> parseTime(const QString& text) {
    const std::optional<DateTime> t = DateTime::tryParse(text);
    if (!t || std::abs(t->microsecondsSinceEpoch()) > qint64(kTimeLimit)) return std::nullopt;
    return t->microsecondsSinceEpoch();
}

// Treats JSON null like a missing key. The pointer leads into `object` and lasts no longer than it
// does.
const ordered_json* member(const ordered_json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

QString jsonTextOf(const ordered_json& value) {
    if (!value.is_string()) throw Unreadable{};
    const std::string& s = value.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Absent or null means false, but a value of another type, such as the string "true", makes the
// line unreadable.
bool boolOf(const ordered_json& object, const char* name) {
    const ordered_json* v = member(object, name);
    if (!v) return false;
    if (!v->is_boolean()) throw Unreadable{};
    return v->get<bool>();
}

qint64 jsonIntegerOf(const ordered_json& value) {
    // Unsigned goes first because is_number_integer also answers true for it, and
    // 9223372036854775808 would then turn into a negative number. Floats are refused, even 1.0.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) throw Unreadable{};
        return qint64(u);
    }
    if (!value.is_number_integer()) throw Unreadable{};
    return value.get<qint64>();
}

// Levels out of range are pulled in, not refused: 7 becomes 2 and -1 becomes 0.
MqttQos qosOf(qint64 q) { return MqttQos(int(std::clamp<qint64>(q, 0, 2))); }

}  // namespace

// Stores the message as a small record that refers to shared lists: each topic is kept once, and
// the payloads lie end to end in one buffer. Sorting then moves only the records.
void RecordingImport::Parsed::add(qint64 time, const RecordedMessage& m) {
    Message out;
    out.time = time;
    auto it = topicIndex.constFind(m.topic);
    if (it == topicIndex.constEnd()) {
        it = topicIndex.insert(m.topic, qint32(topics.size()));
        topics.append(m.topic);
    }
    out.topic = *it;
    // Taken before the append, while the buffer's size is still the place where this payload will
    // begin: with 10 bytes held, a 4-byte payload gets position 10 and size 4. A position stays
    // right when the buffer grows, which a pointer would not.
    out.payloadAt = payloads.size();
    out.payloadSize = qint32(m.payload.size());
    payloads.append(m.payload);
    out.payloadLength = m.payloadLength;
    if (m.properties) {
        out.properties = qint32(properties.size());
        properties.push_back(*m.properties);
    }
    out.qos = m.qos;
    out.retain = m.retain;
    out.snapshot = m.snapshot;
    out.truncated = m.truncated;
    messages.push_back(out);
}

// Undoes add(). mid() copies the bytes out, so the result does not depend on the shared buffer.
// The offset is not set here; _write does that.
RecordedMessage RecordingImport::Parsed::message(const Message& m) const {
    RecordedMessage out;
    out.topic = topics[m.topic];
    out.payload = payloads.mid(m.payloadAt, m.payloadSize);
    out.payloadLength = m.payloadLength;
    out.qos = m.qos;
    out.retain = m.retain;
    out.snapshot = m.snapshot;
    out.truncated = m.truncated;
    // A negative index stands for a message without properties.
    if (m.properties >= 0) out.properties = properties[std::size_t(m.properties)];
    return out;
}

// A topic that a message was published to is not empty and holds neither the filter wildcards +
// and # nor a null character.
bool RecordingImport::_validTopic(const QString& topic) {
    if (topic.isEmpty()) return false;
    for (QChar c : topic) {
        if (c == u'+' || c == u'#' || c == QChar(0)) return false;
    }
    return true;
}

// The views point into `utf8`, which must outlive them unchanged. "a\r\nb\n" gives a and b: the
// pair counts as one break, and a final break adds no empty line. Empty lines in between are kept.
QList<QByteArrayView> RecordingImport::_lines(const QByteArray& utf8) {
    QList<QByteArrayView> lines;
    const QByteArrayView all(utf8);
    qsizetype begin = 0;
    const qsizetype n = all.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = all[i];
        if (c == '\n' || c == '\r') {
            lines.append(all.sliced(begin, i - begin));
            if (c == '\r' && i + 1 < n && all[i + 1] == '\n') ++i;
            begin = i + 1;
        }
    }
    if (begin < n) lines.append(all.sliced(begin));
    return lines;
}

// Breaks at line feeds alone, so "x\r\n" gives "x\r". Empty lines are kept because _mosquitto
// takes them as a sign of a payload that went on.
QList<QByteArrayView> RecordingImport::_lineFeedLines(const QByteArray& bytes) {
    QList<QByteArrayView> lines;
    const QByteArrayView all(bytes);
    qsizetype begin = 0;
    for (;;) {
        const qsizetype end = all.indexOf('\n', begin);
        if (end < 0) break;
        lines.append(all.sliced(begin, end - begin));
        begin = end + 1;
    }
    if (begin < all.size()) lines.append(all.sliced(begin));
    return lines;
}

// The first match wins, so the order decides. Text that begins with { is taken as JSON lines even
// in a .csv file, and other non-blank text that matches nothing falls through to the verbose
// format. Nullopt is left for blank text under an unknown extension.
std::optional<ImportFormat> RecordingImport::formatOf(const QString& fileName, const QString& text) {
    if (fileName.endsWith(QStringLiteral(".mqttrec"), Qt::CaseInsensitive)) return ImportFormat::mqttrec;
    if (fileName.endsWith(QStringLiteral(".jsonl"), Qt::CaseInsensitive)) return ImportFormat::jsonLines;
    if (fileName.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) return ImportFormat::jsonLines;
    const QString lead = text.trimmed();
    if (lead.startsWith(u'{')) return ImportFormat::jsonLines;
    if (fileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) return ImportFormat::csv;
    if (text.startsWith(QStringLiteral("time,"))) return ImportFormat::csv;
    // "1700000000.25 home/t 21" matches: at least nine digits, an optional fraction, one space,
    // then text. The match looks at the untrimmed start of the text.
    static const QRegularExpression timed(QStringLiteral("^\\d{9,}(\\.\\d+)? \\S"));
    if (timed.match(text).hasMatch()) return ImportFormat::mosquittoTimed;
    if (!lead.isEmpty()) return ImportFormat::mosquittoVerbose;
    return std::nullopt;
}

// Acts only when the index is a multiple of kProgressInterval. It yields there even without a
// callback, so the event loop keeps running during a long parse.
QCoro::Task<> RecordingImport::_progress(qsizetype index, qsizetype count) {
    if (index % kProgressInterval != 0) co_return;
    if (_onProgress) _onProgress(double(index) / double(std::max<qsizetype>(count, 1)));
    co_await yieldToLoop();
}

QCoro::Task<RecordingInfo> RecordingImport::importText(QString text, ImportFormat format,
                                                       std::optional<std::chrono::microseconds> interval, QString name,
                                                       Progress onProgress) {
    // Parsing works on the UTF-8 bytes, half the size of the text.
    QByteArray utf8 = text.toUtf8();
    // Lets go of the UTF-16 text before parsing starts; the memory is freed unless the caller
    // still shares it.
    text = QString();
    QCoro::Task<RecordingInfo> importing = importBytes(std::move(utf8), format, interval, std::move(name), std::move(onProgress));
    co_return co_await std::move(importing);
}

QCoro::Task<RecordingInfo> RecordingImport::importBytes(QByteArray utf8, ImportFormat format,
                                                        std::optional<std::chrono::microseconds> interval, QString name,
                                                        Progress onProgress) {
    // Reset for each run, so that the counts afterwards describe the last import alone.
    skipped = 0;
    possibleLineBreaks = 0;
    _onProgress = std::move(onProgress);
    if (format == ImportFormat::mqttrec) {
        throw ArgumentError(QStringLiteral(".mqttrec files are imported with RecordingLibrary.importFile"));
    }
    const bool mosquitto = format == ImportFormat::mosquittoTimed || format == ImportFormat::mosquittoVerbose;
    Parsed parsed;
    {
        // mosquitto_sub ends each message with a line feed and nothing else:
        // a carriage return belongs to the payload.
        const QList<QByteArrayView> lines = mosquitto ? _lineFeedLines(utf8) : _lines(utf8);
        // The views in `lines` point into `utf8`, a parameter kept in this coroutine's frame, so
        // they stay valid while a parser is suspended.
        switch (format) {
        case ImportFormat::jsonLines: {
            QCoro::Task<Parsed> parsing = _jsonLines(lines);
            parsed = co_await std::move(parsing);
            break;
        }
        case ImportFormat::csv: {
            QCoro::Task<Parsed> parsing = _csvLines(lines);
            parsed = co_await std::move(parsing);
            break;
        }
        case ImportFormat::mosquittoTimed: {
            // Passing no interval makes _mosquitto read a time from the head of each line.
            QCoro::Task<Parsed> parsing = _mosquitto(lines, std::nullopt, false);
            parsed = co_await std::move(parsing);
            break;
        }
        default: {
            // With an interval the lines hold no time and are spaced by it. An empty interval
            // would make _mosquitto expect a time field here too.
            QCoro::Task<Parsed> parsing = _mosquitto(lines, interval, true);
            parsed = co_await std::move(parsing);
            break;
        }
        }
    }
    // _write takes its start from the first message, so it must not be reached with an empty list.
    // Markers alone are not enough.
    if (parsed.messages.empty()) throw FormatException(kNoMessages);
    QCoro::Task<RecordingInfo> writing = _write(std::move(name), std::move(parsed));
    co_return co_await std::move(writing);
}

QCoro::Task<RecordingImport::Parsed> RecordingImport::_jsonLines(const QList<QByteArrayView>& lines) {
    Parsed out;
    out.messages.reserve(std::size_t(lines.size()));
    // Set by the head line. Until then a line's t has nothing to count from, and its time text is
    // used instead.
    std::optional<qint64> base;
    const qsizetype count = lines.size();
    for (qsizetype index = 0; index < count; ++index) {
        const std::string_view line = Utf8Text::trimmed(Utf8Text::view(lines[index]));
        // Blank lines are passed over without counting as skipped.
        if (line.empty()) continue;
        bool isMessage = false;
        try {
            const std::optional<ordered_json> json = JsonTextParser::parse(line);
            if (!json || !json->is_object()) throw Unreadable{};
            const ordered_json& o = *json;
            const ordered_json* format = member(o, "format");
            if (format && format->is_string() && format->get_ref<const std::string&>() == "ombrix-recording") {
                const ordered_json* h = member(o, "header");
                if (!h) throw Unreadable{};
                RecordingHeader header = RecordingHeader::fromJson(*h);
                const ordered_json* notes = member(o, "notes");
                const QString notesText = notes ? jsonTextOf(*notes) : QString();
                // Header, start and notes are kept before the bookmarks are read. One bad bookmark
                // drops the whole list and counts the line as skipped, yet later t values still
                // find their base.
                out.header = header;
                base = header.startedAt.microsecondsSinceEpoch();
                out.notes = notesText;
                QList<Bookmark> bookmarks;
                if (const ordered_json* list = member(o, "bookmarks")) {
                    if (!list->is_array()) throw Unreadable{};
                    for (const ordered_json& b : *list) {
                        if (!b.is_object()) throw Unreadable{};
                        const ordered_json* t = member(b, "t");
                        const ordered_json* label = member(b, "label");
                        if (!t || !label) throw Unreadable{};
                        bookmarks.append(Bookmark{jsonIntegerOf(*t), jsonTextOf(*label)});
                    }
                }
                out.bookmarks = bookmarks;
                continue;
            }
            qint64 time = 0;
            const ordered_json* t = member(o, "t");
            // An integer t wins over the time text: a start of 1,700,000,000,000,000 and a t of
            // 1,500,000 give 1,700,000,001,500,000. Any other kind of t falls back to the text.
            if (base && t && (t->is_number_integer() || t->is_number_unsigned())) {
                time = checkedSum(*base, jsonIntegerOf(*t));
            } else {
                const ordered_json* timeText = member(o, "time");
                if (!timeText) throw Unreadable{};
                const std::optional<qint64> parsedTime = parseTime(jsonTextOf(*timeText));
                if (!parsedTime) throw Unreadable{};
                time = *parsedTime;
            }
            // Unlike member(), find() also hits a null marker, so such a line is refused as
            // unreadable instead of being taken for a message.
            if (auto it = o.find("marker"); it != o.end()) {
                out.markers.emplace_back(time, jsonTextOf(*it));
                continue;
            }
            isMessage = true;
            RecordedMessage m;
            // payloadBase64 wins when both keys are present, and with neither the payload is
            // empty. A bad Base64 character refuses the line instead of being passed over.
            if (const ordered_json* b64 = member(o, "payloadBase64")) {
                const QString text = jsonTextOf(*b64);
                auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded) throw Unreadable{};
                m.payload = *decoded;
            } else if (const ordered_json* p = member(o, "payload")) {
                m.payload = jsonTextOf(*p).toUtf8();
            }
            const ordered_json* topic = member(o, "topic");
            if (!topic) throw Unreadable{};
            const QString topicText = jsonTextOf(*topic);
            if (!_validTopic(topicText)) throw Unreadable{};
            m.topic = topicText;
            if (const ordered_json* length = member(o, "payloadLength")) {
                m.payloadLength = jsonIntegerOf(*length);
                // The stated length may exceed the bytes present, as with a truncated payload, but
                // may not fall below them.
                if (m.payloadLength < m.payload.size()) throw Unreadable{};
            } else {
                m.payloadLength = m.payload.size();
            }
            if (const ordered_json* q = member(o, "qos")) m.qos = qosOf(jsonIntegerOf(*q));
            m.retain = boolOf(o, "retain");
            m.snapshot = boolOf(o, "snapshot");
            m.truncated = boolOf(o, "truncated");
            if (const ordered_json* props = member(o, "properties")) {
                if (!props->is_object()) throw Unreadable{};
                m.properties = RecordedProperties::fromJson(*props);
            }
            // Added last, so a message line that throws on the way leaves nothing behind.
            out.add(time, m);
        } catch (...) {
            // The flag makes bad lines report progress as well. The report itself waits until
            // after the handler because C++ allows no co_await inside a catch block.
            ++skipped;
            isMessage = true;
        }
        if (isMessage) {
            QCoro::Task<> reporting = _progress(index, count);
            co_await std::move(reporting);
        }
    }
    co_return out;
}

// A small state machine over bytes: `quoted`, `cell` and `row` carry over from one line to the
// next. A cell is decoded only once it is complete, so multi-byte characters stay whole.
std::vector<QStringList> CsvReader::rows(const QList<QByteArrayView>& lines) {
    std::vector<QStringList> rows;
    QStringList row;
    QByteArray cell;
    bool quoted = false;
    for (const QByteArrayView line : lines) {
        const qsizetype n = line.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char c = line[i];
            if (quoted) {
                if (c == '"') {
                    // Within quotes, a doubled quote stands for one quote character, while a
                    // single one ends the quoted part.
                    if (i + 1 < n && line[i + 1] == '"') {
                        cell.append('"');
                        ++i;
                    } else {
                        quoted = false;
                    }
                } else {
                    cell.append(c);
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                row.append(QString::fromUtf8(cell));
                cell.clear();
            } else {
                cell.append(c);
            }
        }
        // The line ended inside quotes, so the cell goes on: the lines "a and b",c give one row
        // whose first cell is a, a line feed and b. The break comes back as a line feed whatever
        // it was in the file.
        if (quoted) {
            cell.append('\n');
            continue;
        }
        row.append(QString::fromUtf8(cell));
        cell.clear();
        // A blank line yields one empty cell and is dropped. The append above guarantees at least
        // one cell, so first() is valid.
        if (row.size() >= 2 || !row.first().isEmpty()) rows.push_back(row);
        row.clear();
    }
    return rows;
}

QCoro::Task<RecordingImport::Parsed> RecordingImport::_csvLines(const QList<QByteArrayView>& lines) {
    Parsed out;
    const std::vector<QStringList> rows = CsvReader::rows(lines);
    if (rows.empty()) co_return out;
    const QStringList& head = rows.front();
    // Columns are found by exact name, so their order is free. -1 marks a missing one, and extra
    // columns are ignored.
    auto column = [&head](const char* name) -> qsizetype { return head.indexOf(QLatin1String(name)); };
    const qsizetype cTime = column("time"), cOffset = column("offset_ms"), cTopic = column("topic"), cQos = column("qos"),
                    cRetain = column("retain"), cPayload = column("payload"), cEncoding = column("payload_encoding");
    // Thrown outside the per-row try, so this ends the import instead of counting as a skipped
    // row.
    if (cTopic < 0 || cPayload < 0 || (cTime < 0 && cOffset < 0)) {
        throw FormatException(QStringLiteral("A CSV import needs the columns topic, payload and time or offset_ms"));
    }
    // One instant serves all rows that have only an offset, which keeps the distances between
    // them.
    const qint64 importStart = DateTime::nowUtc().microsecondsSinceEpoch();
    const qsizetype count = qsizetype(rows.size());
    for (qsizetype index = 1; index < count; ++index) {
        const QStringList& row = rows[std::size_t(index)];
        // A missing column and a row that is too short both read as an empty cell.
        auto cell = [&row](qsizetype c) -> QString { return c >= 0 && c < row.size() ? row[c] : QString(); };
        try {
            qint64 time = 0;
            const QString timeCell = cell(cTime);
            // A filled time cell decides alone: if it cannot be parsed the row is skipped, and the
            // offset is not tried.
            if (!timeCell.isEmpty()) {
                const std::optional<qint64> t = parseTime(timeCell);
                if (!t) throw Unreadable{};
                time = *t;
            } else {
                const QByteArray ms = cell(cOffset).toUtf8();
                const std::optional<double> v = DoubleText::parse(std::string_view(ms.constData(), std::size_t(ms.size())));
                if (!v || !std::isfinite(*v)) throw Unreadable{};
                // Milliseconds become microseconds: 1500.25 gives 1,500,250.
                time = checkedSum(importStart, checkedTime(*v * 1000.0));
            }
            RecordedMessage m;
            if (cell(cEncoding) == QLatin1String("base64")) {
                auto decoded = QByteArray::fromBase64Encoding(cell(cPayload).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded) throw Unreadable{};
                m.payload = *decoded;
            } else {
                m.payload = cell(cPayload).toUtf8();
            }
            const QString topic = cell(cTopic);
            if (!_validTopic(topic)) throw Unreadable{};
            m.topic = topic;
            bool ok = false;
            const qint64 q = cell(cQos).toLongLong(&ok);
            // An unreadable level falls back to 0 here, whereas in JSON lines a level that is not
            // an integer refuses the line.
            m.qos = qosOf(ok ? q : 0);
            m.retain = cell(cRetain) == QLatin1String("true");
            m.payloadLength = m.payload.size();
            out.add(time, m);
        } catch (...) {
            ++skipped;
        }
        QCoro::Task<> reporting = _progress(index, count);
        co_await std::move(reporting);
    }
    co_return out;
}

QCoro::Task<RecordingImport::Parsed> RecordingImport::_mosquitto(const QList<QByteArrayView>& lines,
                                                                  std::optional<std::chrono::microseconds> interval, bool verbose) {
    Parsed out;
    out.messages.reserve(std::size_t(lines.size()));
    const qint64 importStart = DateTime::nowUtc().microsecondsSinceEpoch();
    // Counts messages read, not lines, so skipped lines leave no gap: at an interval of one second
    // the third message lies two seconds after importStart.
    qint64 n = 0;
    // The last message read, until a line of it is suspected to follow.
    bool openMessage = false;
    const qsizetype count = lines.size();
    for (qsizetype index = 0; index < count; ++index) {
        const QByteArrayView line = lines[index];
        if (line.isEmpty()) {
            // mosquitto_sub never writes an empty line of its own: a payload
            // went on past a line feed here.
            if (openMessage) ++possibleLineBreaks;
            // Cleared so that a run of empty lines after one message counts once.
            openMessage = false;
            continue;
        }
        // Lines of whitespace alone are ignored and leave openMessage as it is.
        if (Utf8Text::trimmed(Utf8Text::view(line)).empty()) continue;
        try {
            qint64 time = 0;
            QByteArrayView rest = line;
            if (interval) {
                qint64 step = 0;
                if (__builtin_mul_overflow(n, qint64(interval->count()), &step)) throw Unreadable{};
                time = checkedSum(importStart, step);
            } else {
                const qsizetype space = line.indexOf(' ');
                if (space < 0) throw Unreadable{};
                const std::string_view field = Utf8Text::view(line.first(space));
                const std::optional<double> seconds = DoubleText::parse(field);
                // The field must be a bare number; one with whitespace around it, such as a tab,
                // is refused.
                if (!seconds || !std::isfinite(*seconds) || Utf8Text::trimmed(field).size() != field.size()) throw Unreadable{};
                // 1700000000.5 seconds becomes 1,700,000,000,500,000 microseconds.
                time = checkedTime(*seconds * 1e6);
                rest = line.sliced(space + 1);
            }
            // The topic ends at the first space and the payload is everything after it, further
            // spaces included. Without a space the payload is empty.
            const qsizetype space = rest.indexOf(' ');
            const QByteArrayView topic = space < 0 ? rest : rest.first(space);
            // Only the topic has to be valid UTF-8; the payload bytes are kept as they are.
            if (topic.isEmpty() || !Utf8Text::isValid(Utf8Text::view(topic))) throw Unreadable{};
            RecordedMessage m;
            m.topic = QString::fromUtf8(topic);
            if (!_validTopic(m.topic)) throw Unreadable{};
            if (space >= 0) m.payload = rest.sliced(space + 1).toByteArray();
            // mosquitto_sub prints (null) for an empty payload in its verbose output.
            if (verbose && m.payload == "(null)") m.payload = QByteArray();
            m.payloadLength = m.payload.size();
            out.add(time, m);
            ++n;
            openMessage = true;
        } catch (...) {
            ++skipped;
            // An unreadable line right after a message may be the rest of its payload. Clearing
            // the flag means further ones are not counted until another message has been read.
            if (openMessage) ++possibleLineBreaks;
            openMessage = false;
        }
        QCoro::Task<> reporting = _progress(index, count);
        co_await std::move(reporting);
    }
    co_return out;
}

QCoro::Task<RecordingInfo> RecordingImport::_write(QString name, Parsed parsed) {
    // Stable sorting keeps the file order of entries with equal times. Afterwards the front
    // message is the earliest one.
    std::stable_sort(parsed.messages.begin(), parsed.messages.end(),
                     [](const Parsed::Message& a, const Parsed::Message& b) { return a.time < b.time; });
    std::stable_sort(parsed.markers.begin(), parsed.markers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    qint64 startMicros = parsed.messages.front().time;
    // An earlier header start keeps the quiet lead-in: a start of 10:00:00 and a first message at
    // 10:00:02 give offset 2,000,000. A later header start gives way to the message, so message
    // offsets are never negative.
    if (parsed.header) startMicros = std::min(startMicros, parsed.header->startedAt.microsecondsSinceEpoch());
    const DateTime start = DateTime::fromMicrosecondsSinceEpoch(startMicros, true);

    RecordingHeader header;
    if (parsed.header) {
        header = parsed.header->copy();
    } else {
        // Message properties exist only from MQTT 5 on, so one message that has them settles the
        // version.
        const bool v5 = !parsed.properties.empty();
        header.broker = QStringLiteral("import");
        header.filters = {RecorderFilter{QStringLiteral("#"), false, MqttQos::exactlyOnce, {}}};
        header.protocol = v5 ? MqttProtocolVersion::v5 : MqttProtocolVersion::v311;
        header.projectName = std::nullopt;
    }
    // Id, start and origin are replaced even in a copied header, so importing one file twice gives
    // two recordings with different ids.
    header.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    header.startedAt = start;
    header.origin = RecordingOrigin::import;

    // The duration starts at 0; the fill step sets it once it knows the last offset.
    NewRecording::Ending ending{0, parsed.bookmarks, parsed.notes, std::nullopt};
    // `parsed` is captured by reference, which holds because this coroutine keeps it in its frame
    // until the write has been awaited.
    NewRecording::Fill fill = [&parsed, startMicros](RecordingWriter& writer, NewRecording::Ending& end) -> QCoro::Task<> {
        // Messages and markers merged by time; at equal times messages first.
        std::size_t mi = 0, ki = 0;
        qint64 last = 0;
        while (mi < parsed.messages.size() || ki < parsed.markers.size()) {
            const bool takeMessage =
                ki >= parsed.markers.size() || (mi < parsed.messages.size() && parsed.messages[mi].time <= parsed.markers[ki].first);
            if (takeMessage) {
                // Full messages are rebuilt one at a time, so the payloads are not all held twice.
                RecordedMessage m = parsed.message(parsed.messages[mi]);
                m.offsetMicros = parsed.messages[mi].time - startMicros;
                writer.addMessage(m);
                last = m.offsetMicros;
                ++mi;
            } else {
                // Markers before the start (hand-made files only) move to 0.
                const qint64 offset = std::max<qint64>(parsed.markers[ki].first - startMicros, 0);
                writer.addMarker(RecordingMarker{offset, parsed.markers[ki].second});
                last = offset;
                ++ki;
            }
            // Flushing whenever the writer asks keeps its buffer from growing with the size of the
            // import.
            if (writer.needsFlush()) {
                QCoro::Task<> flushing = writer.flush();
                co_await std::move(flushing);
            }
        }
        // Both lists are in time order, so the last offset written is also the largest. A duration
        // in an imported head line is not used.
        end.durationMicros = last;
    };
    QCoro::Task<RecordingInfo> writing = NewRecording::write(*_library, name, start, std::move(header), std::move(ending), fill);
    co_return co_await std::move(writing);
}
