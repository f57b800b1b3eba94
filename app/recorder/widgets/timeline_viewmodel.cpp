/*
 * Holds the recording on display with its visible span, selected range and analysis, and derives
 * from them what the timeline shows. Calling show sets the state and waits for the analysis if
 * none is cached; view and range changes are clamped to the duration and then announced to
 * listeners. Bookmark edits go through one locked save path that replaces the held recording with
 * the saved one. Coroutines can outlive the object, so after waiting they check a shared flag
 * before they touch members. The methods at the end wrap the typed ones for the screens with plain
 * numbers, strings and lists.
 */
#include "app/recorder/widgets/timeline_viewmodel.h"

#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recording_player.h"
#include "app/model/recording/recorder_rules.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/recorder_format.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QColor>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

qint64 timelineRound(double value) { return std::llround(value); }

// The stable sort keeps bookmarks at the same offset in their stored order, so equal offsets do
// not swap places between calls.
QList<Bookmark> bookmarksByOffset(QList<Bookmark> bookmarks) {
    std::stable_sort(bookmarks.begin(), bookmarks.end(),
                     [](const Bookmark& a, const Bookmark& b) { return a.offsetMicros < b.offsetMicros; });
    return bookmarks;
}

bool sameRecordingFile(const RecordingInfo& a, const RecordingInfo& b) {
    return a.header.id == b.header.id && a.file == b.file;
}

}  // namespace

TimelineViewmodel::TimelineViewmodel(QObject* parent) : TimelineViewmodel(Dependencies{}, parent) {}

// Dependencies that are passed in win, and the others come from the registry. When a playhead
// function is given without a playback service, the registry is not asked and the playback pointer
// stays null, so later uses must check it.
TimelineViewmodel::TimelineViewmodel(Dependencies dependencies, QObject* parent)
    : VlmChangeNotifier(parent),
      _analysisService(dependencies.analysis ? dependencies.analysis
                                             : &ServiceRegistry::instance().get<RecordingAnalysisService>()),
      _library(dependencies.library ? dependencies.library : &ServiceRegistry::instance().get<RecordingLibrary>()),
      _playback(dependencies.playback || dependencies.playhead ? dependencies.playback
                                                                : ServiceRegistry::instance().find<PlaybackService>()),
      _playhead(std::move(dependencies.playhead)) {
    _connections << connect(_analysisService, &RecordingAnalysisService::changedEvent, this, &TimelineViewmodel::_onChanged);
    if (_playback) {
        _connections << connect(_playback, &PlaybackService::changedEvent, this, &TimelineViewmodel::_onChanged);
    }
}

// Waiting coroutines hold their own reference to this flag, so they can still read it after the
// object is gone.
TimelineViewmodel::~TimelineViewmodel() { *_alive = false; }

void TimelineViewmodel::dispose() {
    if (disposed()) return;
    *_alive = false;
    for (const auto& connection : std::as_const(_connections)) disconnect(connection);
    _connections.clear();
    VlmChangeNotifier::dispose();
}

void TimelineViewmodel::_onChanged() {
    if (!disposed()) notifyListeners();
}

void TimelineViewmodel::_detach(QCoro::Task<> task) {
    // The task is a parameter and not a capture because parameters live in the coroutine's frame,
    // while a capture would die with the temporary lambda at the first suspension. Nobody awaits
    // the result, so exceptions end here in the log.
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            qWarning("Timeline: %s", e.what());
        }
    }(std::move(task));
}

// --- The recording ---

QCoro::Task<> TimelineViewmodel::show(RecordingInfo recording, std::optional<qint64> rangeStart,
                                      std::optional<qint64> rangeEnd) {
    // Must be worked out before the member is overwritten. Showing the same file again takes over
    // the new details and range but keeps the zoom and the analysis.
    const bool another = !_recording || !sameRecordingFile(*_recording, recording);
    _recording = recording;
    _rangeStart = rangeStart;
    _rangeEnd = rangeEnd;
    if (another) {
        _viewStart = 0;
        _viewEnd = duration();
        _analysis = _analysisService->cached(recording);
    }
    if (_analysis) {
        notifyListeners();
        co_return;
    }
    // Copied while the object certainly exists, since after the wait the member itself may be
    // gone.
    const std::shared_ptr<bool> alive = _alive;
    // QCoro tasks start at once, so the request is under way before listeners read isAnalyzing and
    // analysisFailed, which differ only in whether the service is running.
    QCoro::Task<std::shared_ptr<const RecordingAnalysis>> analysing = _analysisService->analysisOf(recording);
    notifyListeners();
    std::shared_ptr<const RecordingAnalysis> result = co_await std::move(analysing);
    // The flag comes first because disposed() already reads the object.
    if (!*alive || disposed()) co_return;
    // Another recording may have been opened during the wait, and a late result must not be drawn
    // over it.
    if (!_recording || _recording->header.id != recording.header.id) co_return;
    _analysis = std::move(result);
    notifyListeners();
}

qint64 TimelineViewmodel::duration() const {
    if (!_recording) return 1;
    // At least 1, even with no recording or an empty one, so that the view can always span
    // something.
    return std::max<qint64>(1, _recording->footer.durationMicros);
}

// --- Derived values ---

QStringList TimelineViewmodel::topics() const {
    if (!_recording) return {};
    QStringList topics = _recording->footer.topics;
    // The lanes follow this order. QString compares by character code, so "B" comes before "a".
    std::sort(topics.begin(), topics.end());
    return topics;
}

TopicColor TimelineViewmodel::colorOf(const QString& topic) const {
    if (!_recording) return TopicColor();
    const std::vector<RecorderFilter> filters(_recording->header.filters.begin(), _recording->header.filters.end());
    const std::optional<RecorderFilter> filter = RecorderRules::colorFilterOf(topic, filters);
    // A topic without a matching filter, or whose filter has no colour, gets the default.
    if (!filter || !filter->color) return TopicColor();
    return *filter->color;
}

QColor TimelineViewmodel::colorOfTopic(const QString& topic) const { return QColor::fromRgba(colorOf(topic).color); }

QList<Bookmark> TimelineViewmodel::bookmarks() const {
    if (!_recording) return {};
    return bookmarksByOffset(_recording->footer.bookmarks);
}

QList<RecordingMarker> TimelineViewmodel::markers() const { return _analysis ? _analysis->markers : QList<RecordingMarker>(); }

std::optional<qint64> TimelineViewmodel::playheadMicros() const {
    // A supplied playhead function takes the place of the playback service altogether. Otherwise
    // the player's position counts only while it plays this same recording, so playing another one
    // shows no playhead here.
    if (_recording && _playhead) return _playhead(_recording->header.id);
    if (!_recording || !_playback || !_playback->player()) return std::nullopt;
    const std::optional<RecordingInfo>& current = _playback->currentRecording();
    if (!current || current->header.id != _recording->header.id) return std::nullopt;
    return _playback->player()->positionMicros();
}

std::optional<qint64> TimelineViewmodel::bookmarkPosition() const {
    // Without a playhead the start of the range is offered, which may itself be empty.
    if (auto playhead = playheadMicros()) return playhead;
    return _rangeStart;
}

bool TimelineViewmodel::isCoarse() const { return _analysis && !_analysis->hasExactOffsets(); }

bool TimelineViewmodel::isAnalyzing() const {
    return _recording && !_analysis && _analysisService->isRunning(*_recording);
}

bool TimelineViewmodel::analysisFailed() const {
    // No failure is stored: a recording without an analysis counts as failed as soon as the
    // service is not running on it. This and isAnalyzing therefore exclude each other.
    return _recording && !_analysis && !_analysisService->isRunning(*_recording);
}

double TimelineViewmodel::progress() const { return _analysisService->progress(); }

std::optional<std::chrono::microseconds> TimelineViewmodel::gapThreshold() const { return _analysisService->gapThreshold(); }

int TimelineViewmodel::gapThresholdSeconds() const {
    const auto threshold = gapThreshold();
    if (!threshold) return -1;
    // Fractions are cut off, so 2.7 s reads as 2. The -1 above stands for no threshold and matches
    // what setGapThresholdSeconds accepts.
    return int(std::chrono::duration_cast<std::chrono::seconds>(*threshold).count());
}

QList<RecordingGap> TimelineViewmodel::gapsOf(const QString& topic) const {
    if (!_recording) return {};
    return _analysisService->gapsOf(*_recording, topic).value_or(QList<RecordingGap>());
}

QList<RecordingGap> TimelineViewmodel::gaps() const {
    QList<RecordingGap> all;
    for (const QString& topic : topics()) all.append(gapsOf(topic));
    // Gaps were appended topic by topic, and the stable sort keeps that topic order among gaps
    // with the same start.
    std::stable_sort(all.begin(), all.end(),
                     [](const RecordingGap& a, const RecordingGap& b) { return a.startMicros < b.startMicros; });
    return all;
}

QList<TopicDuplicates> TimelineViewmodel::duplicates() const {
    QList<TopicDuplicates> out;
    if (!_recording) return out;
    for (const QString& topic : topics()) {
        // The two counts have different sources: consecutive duplicates come from the recording's
        // footer, those within 100 ms from the analysis. Until the analysis arrives the second
        // stays 0, so a topic can join the list later.
        TopicDuplicates line{topic, 0, 0};
        if (const TopicSummary* summary = _recording->footer.summary.perTopic.find(topic)) {
            line.consecutive = summary->consecutiveDuplicates;
        }
        if (_analysis) {
            if (const TopicAnalysis* analysis = _analysis->topics.find(topic)) line.within100ms = analysis->within100ms;
        }
        if (line.consecutive > 0 || line.within100ms > 0) out.append(line);
    }
    return out;
}

DateTime TimelineViewmodel::timeAt(qint64 offsetMicros) const {
    // Callers must make sure that a recording is shown, because there is no start time to count
    // from otherwise.
    if (!_recording) throw StateError(QStringLiteral("No recording is shown"));
    return DateTime::fromMicrosecondsSinceEpoch(_recording->header.startedAt.microsecondsSinceEpoch() + offsetMicros,
                                                _recording->header.startedAt.isUtc());
}

// --- The view and the range ---

void TimelineViewmodel::_setView(qint64 start, qint64 span) {
    const qint64 length = duration();
    qint64 first = std::max<qint64>(0, start);
    // Moves a view that would run past the end back instead of shrinking it: with a length of 100,
    // a start of 95 and a span of 20, the view becomes 80 to 100. The outer maximum covers a span
    // longer than the recording, where length - span is negative.
    first = std::max<qint64>(0, std::min(first, length - span));
    _viewStart = first;
    _viewEnd = std::min(length, first + span);
    // The view must not be empty, so it gets at least one microsecond.
    if (_viewEnd <= _viewStart) _viewEnd = std::min(length, _viewStart + 1);
    notifyListeners();
}

void TimelineViewmodel::zoom(double factor, std::optional<qint64> aroundMicros) {
    const qint64 span = _viewEnd - _viewStart;
    const qint64 anchor = aroundMicros.value_or(_viewStart + span / 2);
    qint64 newSpan = timelineRound(double(span) * factor);
    // The minimum is applied before the duration, so a recording shorter than the minimum is shown
    // whole and not overrun.
    newSpan = std::max(newSpan, kMinSpanMicros);
    newSpan = std::min(newSpan, duration());
    // The anchor's relative place in the view is kept. Zooming a view of 0 to 100 s by 0.5 around
    // 25 s gives a place of 0.25 and a new start of 25 - 12.5 = 12.5 s, where 25 s again lies a
    // quarter of the way in.
    const double place = span == 0 ? 0.5 : double(anchor - _viewStart) / double(span);
    _setView(anchor - timelineRound(double(newSpan) * place), newSpan);
}

// The span is passed on unchanged, so panning against either end stops there without zooming.
void TimelineViewmodel::pan(qint64 shiftMicros) { _setView(_viewStart + shiftMicros, _viewEnd - _viewStart); }

void TimelineViewmodel::showAll() { _setView(0, duration()); }

void TimelineViewmodel::reveal(qint64 startMicros, qint64 endMicros) {
    const qint64 length = std::max(endMicros - startMicros, kMinSpanMicros);
    qint64 span = _viewEnd - _viewStart;
    // In whole numbers, this asks whether the view is less than 1.2 times the stretch to reveal.
    // If so, it widens to three times the stretch, which then fills the middle third; otherwise
    // the zoom stays. For 40 to 50 s in an 11 s view, 55 < 60 holds and the view becomes 30 to 60
    // s, given a long enough recording.
    if (span * 5 < length * 6) span = 3 * length;
    span = std::min(std::max(span, kMinSpanMicros), duration());
    _setView(startMicros + length / 2 - span / 2, span);
}

void TimelineViewmodel::selectRange(qint64 a, qint64 b) {
    const qint64 from = std::max<qint64>(0, std::min(a, b));
    const qint64 to = std::min(std::max(a, b), duration());
    // The ends may come in either order and are cut to the recording first. What is then shorter
    // than the minimum is ignored, and the earlier range stays.
    if (to - from < kMinSpanMicros) return;
    _rangeStart = from;
    _rangeEnd = to;
    notifyListeners();
    if (_onRangeChanged) _onRangeChanged(from, to);
}

void TimelineViewmodel::clearRange() {
    _rangeStart.reset();
    _rangeEnd.reset();
    notifyListeners();
    // Two empty values tell the callback that the range is gone; listeners are notified before it,
    // as in selectRange.
    if (_onRangeChanged) _onRangeChanged(std::nullopt, std::nullopt);
}

void TimelineViewmodel::setGapThreshold(std::optional<std::chrono::microseconds> threshold) {
    _analysisService->setGapThreshold(threshold);
}

// --- Bookmarks ---

QCoro::Task<> TimelineViewmodel::addBookmark(qint64 offsetMicros) {
    // The label's number is taken inside the change, which runs once the lock is held, so an edit
    // that waited counts the bookmarks saved before it.
    QCoro::Task<> saving = _saveBookmarks([offsetMicros](QList<Bookmark> list) {
        const QString label = VlmTranslator::instance().tr(QStringLiteral("recorder.bookmark.label"),
                                                           QStringList{QString::number(list.size() + 1)});
        list.append(Bookmark{offsetMicros, label});
        return bookmarksByOffset(std::move(list));
    });
    co_await std::move(saving);
}

QCoro::Task<> TimelineViewmodel::renameBookmark(Bookmark bookmark, QString label) {
    QCoro::Task<> saving = _saveBookmarks([bookmark, label](QList<Bookmark> list) {
        for (Bookmark& b : list) {
            // Bookmarks have no id here and are matched by value, so every equal one is renamed,
            // while deleteBookmark removes just the first.
            if (b == bookmark) b = Bookmark{bookmark.offsetMicros, label};
        }
        return list;
    });
    co_await std::move(saving);
}

QCoro::Task<> TimelineViewmodel::deleteBookmark(Bookmark bookmark) {
    QCoro::Task<> saving = _saveBookmarks([bookmark](QList<Bookmark> list) {
        const qsizetype index = list.indexOf(bookmark);
        // When nothing matches, the list goes back unchanged and is still saved.
        if (index >= 0) list.removeAt(index);
        return list;
    });
    co_await std::move(saving);
}

QCoro::Task<> TimelineViewmodel::_saveBookmarks(std::function<QList<Bookmark>(QList<Bookmark>)> change) {
    // Each edit starts from the list that the edit before it saved, so that
    // two edits made before the first save finished both hold.
    const std::shared_ptr<AsyncLock> lock = _bookmarkLock;
    // The lock and the flag are copied into the coroutine so that both outlive the view model if
    // it is destroyed during a wait.
    const std::shared_ptr<bool> alive = _alive;
    auto guard = co_await lock->acquire();
    // Waiting for the lock may have taken a while, so both conditions are tested after it and not
    // before.
    if (!*alive || !_recording) co_return;
    const RecordingInfo shown = *_recording;
    const QList<Bookmark> list = change(bookmarks());
    RecordingLibrary::MetadataChange metadata;
    metadata.bookmarks = list;
    std::optional<RecordingInfo> saved;
    try {
        QCoro::Task<RecordingInfo> updating = _library->updateMetadata(shown, metadata);
        saved = co_await std::move(updating);
    } catch (const VlmError& e) {
        // The error callback belongs to the object, so the flag is tested here too. Exceptions
        // other than VlmError pass on to whoever awaits the edit.
        if (!*alive) co_return;
        if (_onError) {
            _onError(VlmTranslator::instance().tr(QStringLiteral("timeline.bookmark.error"), QStringList{e.message()}));
        }
        co_return;
    }
    if (!*alive || disposed()) co_return;
    // The saved details are taken over only if the same file is still shown. This happens while
    // the lock is held, so the next edit starts from them.
    if (_recording && sameRecordingFile(*_recording, *saved)) _recording = *saved;
    notifyListeners();
}

// --- For the screens ---

void TimelineViewmodel::zoomBy(double factor, double aroundMicros) {
    // A negative anchor means none, and zoom then uses the middle of the view.
    zoom(factor, aroundMicros < 0 ? std::nullopt : std::optional<qint64>(timelineRound(aroundMicros)));
}

// Offsets cross to QML as doubles, which hold whole microseconds exactly up to 2^53, about 285
// years.
void TimelineViewmodel::panBy(double shiftMicros) { pan(timelineRound(shiftMicros)); }

void TimelineViewmodel::revealSpan(double startMicros, double endMicros) {
    reveal(timelineRound(startMicros), timelineRound(endMicros));
}

void TimelineViewmodel::selectSpan(double a, double b) { selectRange(timelineRound(a), timelineRound(b)); }

void TimelineViewmodel::setGapThresholdSeconds(int seconds) {
    setGapThreshold(seconds < 0 ? std::nullopt : std::optional<std::chrono::microseconds>(std::chrono::seconds(seconds)));
}

void TimelineViewmodel::addBookmarkAt(double offsetMicros) { _detach(addBookmark(timelineRound(offsetMicros))); }

void TimelineViewmodel::renameBookmarkAt(double offsetMicros, const QString& label, const QString& newLabel) {
    // The offset and the old label together identify the bookmark, so both must be passed as
    // bookmarkList gave them.
    _detach(renameBookmark(Bookmark{timelineRound(offsetMicros), label}, newLabel));
}

void TimelineViewmodel::deleteBookmarkAt(double offsetMicros, const QString& label) {
    _detach(deleteBookmark(Bookmark{timelineRound(offsetMicros), label}));
}

QVariantList TimelineViewmodel::bookmarkList() const {
    QVariantList out;
    for (const Bookmark& b : bookmarks()) {
        out.append(QVariantMap{{QStringLiteral("offset"), double(b.offsetMicros)}, {QStringLiteral("label"), b.label}});
    }
    return out;
}

QVariantList TimelineViewmodel::gapList(int limit) const {
    QVariantList out;
    const QList<RecordingGap> all = gaps();
    // The gaps are already sorted, so the limit keeps the earliest ones. A limit of 0 or less
    // gives an empty list.
    for (qsizetype i = 0; i < all.size() && i < limit; ++i) {
        const RecordingGap& g = all[i];
        out.append(QVariantMap{{QStringLiteral("topic"), g.topic},
                               {QStringLiteral("start"), double(g.startMicros)},
                               {QStringLiteral("length"), double(g.lengthMicros)},
                               {QStringLiteral("connectionLoss"), g.connectionLoss}});
    }
    return out;
}

QVariantList TimelineViewmodel::duplicateList() const {
    QVariantList out;
    for (const TopicDuplicates& d : duplicates()) {
        // The counts are handed over as formatted text, unlike the numbers in gapList, so a screen
        // can show them but not calculate with them.
        out.append(QVariantMap{{QStringLiteral("topic"), d.topic},
                               {QStringLiteral("consecutive"), RecorderFormat::count(d.consecutive)},
                               {QStringLiteral("within100ms"), RecorderFormat::count(d.within100ms)}});
    }
    return out;
}

QString TimelineViewmodel::clockText(double micros) const {
    return RecorderFormat::clock(std::chrono::microseconds(timelineRound(micros)));
}

QString TimelineViewmodel::durationText(double micros) const {
    return RecorderFormat::duration(std::chrono::microseconds(timelineRound(micros)));
}

QString TimelineViewmodel::rangeText() const {
    VlmTranslator& t = VlmTranslator::instance();
    if (!hasRange()) return t.tr(QStringLiteral("timeline.norange.label"));
    // An open side is filled with the start or the end of the recording, as in the drawn
    // selection, so that text and band agree.
    const qint64 from = _rangeStart.value_or(0);
    const qint64 to = _rangeEnd.value_or(duration());
    return t.tr(QStringLiteral("timeline.range.label"),
                QStringList{RecorderFormat::clock(std::chrono::microseconds(from)),
                            RecorderFormat::clock(std::chrono::microseconds(to)),
                            RecorderFormat::duration(std::chrono::microseconds(to - from))});
}
