#pragma once

#include "app/common/utils/json_qt.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/tools/compare_options.h"
#include "app/recorder/tools/compare_result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class JsonPath;
class RecordingLibrary;

// Tells whether two recordings carry the same traffic, topic by topic:
// message counts, median intervals and payloads in order, each within its
// tolerance. B is streamed; A's payloads are held while comparing them.
class RecordingComparer {
public:
    using Progress = std::function<void(double)>;
    // Normalised texts of the JSON paths left out of payload comparisons.
    using IgnoreSet = QSet<QString>;

    explicit RecordingComparer(RecordingLibrary& library, Progress progress = {})
        : _library(&library), _progress(std::move(progress)) {}

    // Progress runs 0 to 0.5 while A is read, 0.5 to 1 while B is, and ends
    // with exactly 1. Opening or reading failures reach the caller.
    QCoro::Task<CompareResult> compare(RecordingInfo a, RecordingInfo b, CompareOptions options);

    // None when the payloads are the same, the empty text when they differ
    // as a whole, else the path of the first differing JSON value.
    static std::optional<QString> _differs(const QByteArray& a, const QByteArray& b, double numberTolerance,
                                           const IgnoreSet& ignore);
    // None when the values agree, else the path of the first difference.
    static std::optional<QString> _jsonDiff(const ordered_json& a, const ordered_json& b, const JsonPath& path,
                                            double numberTolerance, const IgnoreSet& ignore);
    // The upper of the two middle elements for an even count; none when empty.
    static std::optional<qint64> _median(std::vector<qint64> intervals);
    // Strict UTF-8 as text, anything else as base64.
    static QString _payloadText(const QByteArray& payload);
    static IgnoreSet _ignoreSetOf(const QStringList& paths);

private:
    struct TopicData {
        qint64 count = 0;
        qint64 lastOffset = -1;
        std::vector<qint64> intervals;
        QList<QByteArray> payloads;
        std::vector<qint64> offsets;

        void _count(qint64 offset);
    };
    struct State;

    QCoro::Task<> _read(RecordingInfo info, bool isB, qint64 from, qint64 to, State& state);

    RecordingLibrary* _library;
    Progress _progress;
};
