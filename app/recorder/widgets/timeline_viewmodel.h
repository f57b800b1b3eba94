#pragma once

#include "app/common/utils/async_lock.h"
#include "app/common/utils/date_time.h"
#include "app/messages/topic_color.h"
#include "app/recorder/analysis/recording_analysis.h"
#include "app/recorder/format/bookmark.h"
#include "app/recorder/storage/recording_info.h"
#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PlaybackService;
class RecordingAnalysisService;
class RecordingLibrary;

// One line of the repeated payloads list of the timeline.
struct TopicDuplicates {
    QString topic;
    qint64 consecutive = 0;
    qint64 within100ms = 0;

    bool operator==(const TopicDuplicates&) const = default;
};

// The state behind a recording's timeline: the stretch of the recording in
// view, the selected range (which the tabs hand on as the playback range),
// the bookmarks with their edits, the recording's analysis with its gaps,
// markers and repeats, and the playhead of a playback of this recording.
// Offsets are microseconds from the recording's start; the view always lies
// within [0, duration] and spans at least 1 µs.
class TimelineViewmodel : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the recording tabs")
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY changed)
    Q_PROPERTY(double viewStartMicros READ viewStartValue NOTIFY changed)
    Q_PROPERTY(double viewEndMicros READ viewEndValue NOTIFY changed)
    Q_PROPERTY(double durationMicros READ durationValue NOTIFY changed)
    Q_PROPERTY(bool hasRange READ hasRange NOTIFY changed)
    // The range with its missing ends filled in (0 and the duration).
    Q_PROPERTY(double rangeFromMicros READ rangeFromValue NOTIFY changed)
    Q_PROPERTY(double rangeToMicros READ rangeToValue NOTIFY changed)
    Q_PROPERTY(QStringList topics READ topics NOTIFY changed)
    Q_PROPERTY(bool hasBookmarkPosition READ hasBookmarkPosition NOTIFY changed)
    Q_PROPERTY(double bookmarkPositionMicros READ bookmarkPositionValue NOTIFY changed)
    Q_PROPERTY(bool isCoarse READ isCoarse NOTIFY changed)
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY changed)
    Q_PROPERTY(bool analysisFailed READ analysisFailed NOTIFY changed)
    Q_PROPERTY(bool hasAnalysis READ hasAnalysis NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // Whole seconds of the chosen gap threshold; -1 for each topic's default.
    Q_PROPERTY(int gapThresholdSeconds READ gapThresholdSeconds NOTIFY changed)

public:
    static constexpr qint64 kMinSpanMicros = 10'000;

    // What the view model works with; each one left out is taken from the
    // service registry (a playback service only when one is registered).
    struct Dependencies {
        RecordingAnalysisService* analysis = nullptr;
        RecordingLibrary* library = nullptr;
        PlaybackService* playback = nullptr;
        // Where the playhead of a recording (by header id) stands, when
        // something other than the playback service plays it; none when it
        // does not play.
        std::function<std::optional<qint64>(const QString&)> playhead;
    };

    using RangeChanged = std::function<void(std::optional<qint64>, std::optional<qint64>)>;
    using ErrorShown = std::function<void(const QString&)>;

    explicit TimelineViewmodel(QObject* parent = nullptr);
    explicit TimelineViewmodel(Dependencies dependencies, QObject* parent = nullptr);
    ~TimelineViewmodel() override;

    void dispose() override;

    // --- The recording and its range ---
    QCoro::Task<> show(RecordingInfo recording, std::optional<qint64> rangeStart, std::optional<qint64> rangeEnd);
    const std::optional<RecordingInfo>& recording() const { return _recording; }
    bool hasRecording() const { return _recording.has_value(); }
    const std::shared_ptr<const RecordingAnalysis>& analysis() const { return _analysis; }
    bool hasAnalysis() const { return _analysis != nullptr; }
    // The footer's duration, at least 1.
    qint64 duration() const;
    qint64 viewStartMicros() const { return _viewStart; }
    qint64 viewEndMicros() const { return _viewEnd; }
    const std::optional<qint64>& rangeStartMicros() const { return _rangeStart; }
    const std::optional<qint64>& rangeEndMicros() const { return _rangeEnd; }
    bool hasRange() const { return _rangeStart || _rangeEnd; }
    void setOnRangeChanged(RangeChanged callback) { _onRangeChanged = std::move(callback); }
    void setOnError(ErrorShown callback) { _onError = std::move(callback); }

    // --- Derived values ---
    QStringList topics() const;
    TopicColor colorOf(const QString& topic) const;
    Q_INVOKABLE QColor colorOfTopic(const QString& topic) const;
    QList<Bookmark> bookmarks() const;
    QList<RecordingMarker> markers() const;
    std::optional<qint64> playheadMicros() const;
    std::optional<qint64> bookmarkPosition() const;
    bool isCoarse() const;
    bool isAnalyzing() const;
    bool analysisFailed() const;
    double progress() const;
    std::optional<std::chrono::microseconds> gapThreshold() const;
    int gapThresholdSeconds() const;
    // Every topic's gaps, by start.
    QList<RecordingGap> gaps() const;
    QList<TopicDuplicates> duplicates() const;
    QList<RecordingGap> gapsOf(const QString& topic) const;
    // The header's start time plus the offset; StateError without a recording.
    DateTime timeAt(qint64 offsetMicros) const;

    // --- The view and the range ---
    void zoom(double factor, std::optional<qint64> aroundMicros = std::nullopt);
    void pan(qint64 shiftMicros);
    Q_INVOKABLE void showAll();
    void reveal(qint64 startMicros, qint64 endMicros);
    void selectRange(qint64 a, qint64 b);
    Q_INVOKABLE void clearRange();
    void setGapThreshold(std::optional<std::chrono::microseconds> threshold);

    // --- Bookmarks, saved in the recording's footer ---
    QCoro::Task<> addBookmark(qint64 offsetMicros);
    QCoro::Task<> renameBookmark(Bookmark bookmark, QString label);
    QCoro::Task<> deleteBookmark(Bookmark bookmark);

    // --- For the screens (offsets as numbers; a negative anchor means none) ---
    Q_INVOKABLE void zoomBy(double factor, double aroundMicros = -1);
    Q_INVOKABLE void panBy(double shiftMicros);
    Q_INVOKABLE void revealSpan(double startMicros, double endMicros);
    Q_INVOKABLE void selectSpan(double a, double b);
    // Seconds, or a negative number for each topic's default.
    Q_INVOKABLE void setGapThresholdSeconds(int seconds);
    Q_INVOKABLE void addBookmarkAt(double offsetMicros);
    Q_INVOKABLE void renameBookmarkAt(double offsetMicros, const QString& label, const QString& newLabel);
    Q_INVOKABLE void deleteBookmarkAt(double offsetMicros, const QString& label);
    // [{offset, label}] by offset.
    Q_INVOKABLE QVariantList bookmarkList() const;
    // The first `limit` gaps [{topic, start, length, connectionLoss}].
    Q_INVOKABLE QVariantList gapList(int limit) const;
    Q_INVOKABLE int gapCount() const { return int(gaps().size()); }
    // [{topic, consecutive, within100ms}] with the counts as texts.
    Q_INVOKABLE QVariantList duplicateList() const;
    // Offsets and lengths as the recorder screens write them.
    Q_INVOKABLE QString clockText(double micros) const;
    Q_INVOKABLE QString durationText(double micros) const;
    // The toolbar's range display; the no-range text without a range.
    Q_INVOKABLE QString rangeText() const;

    double viewStartValue() const { return double(_viewStart); }
    double viewEndValue() const { return double(_viewEnd); }
    double durationValue() const { return double(duration()); }
    double rangeFromValue() const { return double(_rangeStart.value_or(0)); }
    double rangeToValue() const { return double(_rangeEnd.value_or(duration())); }
    bool hasBookmarkPosition() const { return bookmarkPosition().has_value(); }
    double bookmarkPositionValue() const { return double(bookmarkPosition().value_or(0)); }

    // The one step behind every change of the view.
    void _setView(qint64 start, qint64 span);

private:
    QCoro::Task<> _saveBookmarks(std::function<QList<Bookmark>(QList<Bookmark>)> change);
    void _onChanged();
    void _detach(QCoro::Task<> task);

    RecordingAnalysisService* _analysisService;
    RecordingLibrary* _library;
    PlaybackService* _playback;
    std::function<std::optional<qint64>(const QString&)> _playhead;
    std::optional<RecordingInfo> _recording;
    std::shared_ptr<const RecordingAnalysis> _analysis;
    qint64 _viewStart = 0;
    qint64 _viewEnd = 1;
    std::optional<qint64> _rangeStart;
    std::optional<qint64> _rangeEnd;
    RangeChanged _onRangeChanged;
    ErrorShown _onError;
    // Bookmark edits run one after another, each on the list the last one saved.
    std::shared_ptr<AsyncLock> _bookmarkLock = std::make_shared<AsyncLock>();
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    QList<QMetaObject::Connection> _connections;
};
