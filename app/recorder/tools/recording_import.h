#pragma once

#include "app/common/utils/date_time.h"
#include "app/recorder/format/bookmark.h"
#include "app/recorder/format/recorded_message.h"
#include "app/recorder/format/recording_header.h"
#include "app/recorder/storage/recording_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class RecordingLibrary;

enum class ImportFormat { mqttrec, jsonLines, csv, mosquittoTimed, mosquittoVerbose };

// Cuts CSV text into rows of cells: quotes may stand anywhere in a cell,
// quoted cells may span lines, cells are never trimmed.
struct _CsvReader {
    static std::vector<QStringList> rows(const QList<QStringView>& lines);
};

// Turns text that other tools wrote (JSON lines, CSV, mosquitto_sub output)
// into a new recording of the library. Unreadable lines are counted in
// `skipped` and passed over; the import fails only when no message at all
// can be read, and then leaves no file behind.
class RecordingImport {
public:
    using Progress = std::function<void(double)>;
    static constexpr int kProgressInterval = 2000;

    struct _Parsed {
        std::optional<RecordingHeader> header;
        QString notes;
        QList<Bookmark> bookmarks;
        std::vector<std::pair<qint64, RecordedMessage>> messages;  // absolute time in µs since the epoch
        std::vector<std::pair<qint64, QString>> markers;
    };

    explicit RecordingImport(RecordingLibrary& library) : _library(&library) {}

    // Lines (CSV: rows) the last import passed over.
    qint64 skipped = 0;

    // Throws ArgumentError for mqttrec, FormatException "The file holds no
    // messages that can be read" when nothing could be read, the CSV columns
    // message, or the write failure (after deleting the new file).
    QCoro::Task<RecordingInfo> importText(QString text, ImportFormat format,
                                          std::optional<std::chrono::microseconds> interval, QString name,
                                          Progress onProgress = {});

    // The format guessed from a file name and the file's first line.
    static std::optional<ImportFormat> formatOf(const QString& fileName, const QString& text);

    static QList<QStringView> _lines(const QString& text);
    // A topic a broker would accept in a PUBLISH: not empty, no wildcard, no NUL.
    static bool _validTopic(const QString& topic);

    QCoro::Task<_Parsed> _jsonLines(const QList<QStringView>& lines);
    QCoro::Task<_Parsed> _csvLines(const QList<QStringView>& lines);
    QCoro::Task<_Parsed> _mosquitto(const QList<QStringView>& lines, std::optional<std::chrono::microseconds> interval);
    QCoro::Task<RecordingInfo> _write(QString name, _Parsed parsed);
    QCoro::Task<> _progress(qsizetype index, qsizetype count);

private:
    RecordingLibrary* _library;
    Progress _onProgress;
};
