#pragma once

#include "app/common/utils/date_time.h"
#include "app/common/utils/enum_names.h"
#include "app/recorder/format/bookmark.h"
#include "app/recorder/format/recorded_message.h"
#include "app/recorder/format/recording_header.h"
#include "app/recorder/storage/recording_info.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QByteArrayView>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class RecordingLibrary;

enum class ImportFormat { mqttrec, jsonLines, csv, mosquittoTimed, mosquittoVerbose };

inline constexpr EnumNames<ImportFormat, 5> kImportFormatNames({{
    {ImportFormat::mqttrec, "mqttrec"},
    {ImportFormat::jsonLines, "jsonLines"},
    {ImportFormat::csv, "csv"},
    {ImportFormat::mosquittoTimed, "mosquittoTimed"},
    {ImportFormat::mosquittoVerbose, "mosquittoVerbose"},
}});

// Cuts CSV text into rows of cells: quotes may stand anywhere in a cell,
// quoted cells may span lines, cells are never trimmed.
struct CsvReader {
    static std::vector<QStringList> rows(const QList<QByteArrayView>& lines);
};

// Turns text that other tools wrote (JSON lines, CSV, mosquitto_sub output)
// into a new recording of the library. Unreadable lines are counted in
// `skipped` and passed over; the import fails only when no message at all
// can be read, and then leaves no file behind.
class RecordingImport {
public:
    using Progress = std::function<void(double)>;
    static constexpr int kProgressInterval = 2000;

    // The outcome of parsing. Messages are held compactly (a million lines
    // of input must fit in a few times the input's size): their payload
    // bytes in one buffer, their topics once each.
    struct Parsed {
        struct Message {
            qint64 time = 0;  // absolute, µs since the epoch
            qint64 payloadAt = 0;
            qint64 payloadLength = 0;
            qint32 payloadSize = 0;
            qint32 topic = 0;
            qint32 properties = -1;
            MqttQos qos = MqttQos::atMostOnce;
            bool retain = false;
            bool snapshot = false;
            bool truncated = false;
        };

        std::optional<RecordingHeader> header;
        QString notes;
        QList<Bookmark> bookmarks;
        std::vector<Message> messages;
        std::vector<std::pair<qint64, QString>> markers;  // absolute time, kind
        QByteArray payloads;
        QStringList topics;
        QHash<QString, qint32> topicIndex;
        std::vector<MqttMessageProperties> properties;

        // Takes the message (its offset is not used) at the absolute time.
        void add(qint64 time, const RecordedMessage& message);
        // The message at offset 0.
        RecordedMessage message(const Message& m) const;
    };

    explicit RecordingImport(RecordingLibrary& library) : _library(&library) {}

    // Lines (CSV: rows) the last import passed over.
    qint64 skipped = 0;
    // mosquitto_sub output: messages of the last import whose payload may
    // have gone on past a line feed, which the output cannot tell from the
    // end of a message (an empty or unreadable line follows them).
    qint64 possibleLineBreaks = 0;

    // Throws ArgumentError for mqttrec, FormatException "The file holds no
    // messages that can be read" when nothing could be read, the CSV columns
    // message, or the write failure (after deleting the new file).
    QCoro::Task<RecordingInfo> importText(QString text, ImportFormat format,
                                          std::optional<std::chrono::microseconds> interval, QString name,
                                          Progress onProgress = {});
    // The same from the file's bytes as they are: mosquitto_sub output is
    // taken byte for byte (payloads need not be UTF-8), cut at line feeds
    // only, and "(null)", which `mosquitto_sub -v` prints for an empty
    // payload, is read as the empty payload.
    QCoro::Task<RecordingInfo> importBytes(QByteArray bytes, ImportFormat format,
                                           std::optional<std::chrono::microseconds> interval, QString name,
                                           Progress onProgress = {});

    // The format guessed from a file name and the file's first line.
    static std::optional<ImportFormat> formatOf(const QString& fileName, const QString& text);

    // The lines of UTF-8 text, cut at LF, CR LF and lone CR.
    static QList<QByteArrayView> _lines(const QByteArray& utf8);
    // The lines of bytes, cut at LF alone.
    static QList<QByteArrayView> _lineFeedLines(const QByteArray& bytes);
    // A topic a broker would accept in a PUBLISH: not empty, no wildcard, no NUL.
    static bool _validTopic(const QString& topic);

    QCoro::Task<Parsed> _jsonLines(const QList<QByteArrayView>& lines);
    QCoro::Task<Parsed> _csvLines(const QList<QByteArrayView>& lines);
    QCoro::Task<Parsed> _mosquitto(const QList<QByteArrayView>& lines, std::optional<std::chrono::microseconds> interval,
                                    bool verbose);
    QCoro::Task<RecordingInfo> _write(QString name, Parsed parsed);
    QCoro::Task<> _progress(qsizetype index, qsizetype count);

private:
    RecordingLibrary* _library;
    Progress _onProgress;
};
