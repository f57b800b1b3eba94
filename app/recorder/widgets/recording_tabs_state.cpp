/*
 * Owns the view models behind the tabs and passes the selected recording and range on to them.
 * showActive is the gate: it builds a key from the recorder view model's selection and options,
 * compares it with the key kept for the current tab and calls tell only when they differ. Choosing
 * a tab runs it directly, but a notification of the recorder view model only emits headChanged
 * here, so the owner has to call showActive afterwards. Once dispose has run, showActive does
 * nothing.
 */
#include "app/recorder/widgets/recording_tabs_state.h"

#include "app/recorder/widgets/compare_viewmodel.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "app/recorder/widgets/recording_charts_viewmodel.h"
#include "app/recorder/widgets/recording_head.h"
#include "app/recorder/widgets/recorder_tasks.h"
#include "app/recorder/widgets/recording_messages_viewmodel.h"
#include "app/recorder/widgets/recording_overview_model.h"
#include "app/recorder/widgets/timeline_viewmodel.h"

#include <QPointer>

namespace {

// An open end is written as "null", so it differs from a bound of 0.
QString tabKeyBound(std::optional<qint64> bound) { return bound ? QString::number(*bound) : QStringLiteral("null"); }

}  // namespace

RecordingTabsState::RecordingTabsState(QObject* parent) : QObject(parent) {}

RecordingTabsState::RecordingTabsState(Dependencies dependencies, QObject* parent) : QObject(parent) { build(dependencies); }

// Makes all four view models together, so _timeline alone tells whether they exist. As children of
// this object they are deleted with it.
void RecordingTabsState::build(Dependencies dependencies) {
    _timeline = new TimelineViewmodel(TimelineViewmodel::Dependencies{dependencies.analysis, dependencies.library}, this);
    _messages = new RecordingMessagesViewmodel(dependencies.library, this);
    _charts = new RecordingChartsViewmodel(RecordingChartsViewmodel::Dependencies{dependencies.library, dependencies.analysis}, this);
    _compare = new CompareViewmodel(dependencies.library, this);
    // The callbacks are kept by the timeline and may run late; the guarded pointer turns null when
    // this object goes.
    QPointer<RecordingTabsState> self(this);
    _timeline->setOnRangeChanged([self](std::optional<qint64> start, std::optional<qint64> end) {
        if (self && self->_recorder && !self->_disposed) runUnawaited(self->_recorder->setRange(start, end));
    });
    _timeline->setOnError([self](const QString& text) {
        if (self) Q_EMIT self->errorShown(text);
    });
}

// Runs while the children still exist; QObject deletes them afterwards.
RecordingTabsState::~RecordingTabsState() { dispose(); }

void RecordingTabsState::dispose() {
    if (_disposed) return;
    // Set before the children are disposed, so a range reported meanwhile is not passed on, and a
    // second call returns at once.
    _disposed = true;
    if (!_timeline) return;
    _timeline->dispose();
    _messages->dispose();
    _charts->dispose();
    _compare->dispose();
}

void RecordingTabsState::setRecorder(RecorderViewmodel* recorder) {
    if (_recorder == recorder) return;
    // Otherwise the former recorder would go on triggering headChanged.
    if (_recorder) disconnect(_recorder, nullptr, this, nullptr);
    _recorder = recorder;
    // Happens once: view models that exist already are kept when another recorder is set.
    if (_recorder && !_timeline && !_disposed) build(Dependencies{&_recorder->library(), &_recorder->analysis()});
    if (_recorder) connect(_recorder, &VlmChangeNotifier::changed, this, &RecordingTabsState::headChanged);
    // Also announces the four view model properties, so it must follow build.
    Q_EMIT recorderChanged();
    Q_EMIT headChanged();
}

void RecordingTabsState::setCurrentIndex(int index) {
    // The range check matters beyond the tabs themselves, as the index is used on the arrays in
    // showActive and tell.
    if (index < 0 || index >= kTabCount || index == _currentIndex) return;
    _currentIndex = index;
    Q_EMIT currentIndexChanged();
    showActive();
}

QVariantMap RecordingTabsState::head() const {
    if (!_recorder) return {};
    const auto recording = _recorder->selected();
    if (!recording) return {};
    const RecordingHead head = RecordingHead::of(*recording);
    return {{QStringLiteral("title"), head.title},
            {QStringLiteral("facts"), head.facts},
            {QStringLiteral("source"), head.source},
            {QStringLiteral("filters"), RecordingOverviewModel::filterChips(head.filters)}};
}

// Joins all that makes a tab's content differ, for example "id|file|2048|1500000:start|null|null"
// for one bookmark and no range. A renamed bookmark or a changed file size therefore gives a new
// key.
QString RecordingTabsState::keyOf(const RecordingInfo& recording, std::optional<qint64> start, std::optional<qint64> end) {
    QStringList bookmarks;
    for (const auto& bookmark : recording.footer.bookmarks) {
        bookmarks << QString::number(bookmark.offsetMicros) + QLatin1Char(':') + bookmark.label;
    }
    return QStringList{recording.header.id, recording.file, QString::number(recording.size), bookmarks.join(QLatin1Char(',')),
                       tabKeyBound(start), tabKeyBound(end)}
        .join(QLatin1Char('|'));
}

void RecordingTabsState::showActive() {
    if (_disposed || !_recorder || !_timeline) return;
    const auto recording = _recorder->selected();
    if (!recording || _recorder->liveSelected()) return;
    const auto& options = _recorder->options();
    const QString key = keyOf(*recording, options.rangeStartMicros, options.rangeEndMicros);
    // A reference, so the assignment below updates the slot. Each tab has its own: going from 1 to
    // 2 and back does not tell tab 1 again.
    auto& shown = _shownKeys[std::size_t(_currentIndex)];
    if (shown == key) return;
    // Stored before telling, so a nested call during tell finds the same key and stops.
    shown = key;
    tell(_currentIndex, *recording, options.rangeStartMicros, options.rangeEndMicros);
}

void RecordingTabsState::tell(int index, const RecordingInfo& recording, std::optional<qint64> start,
                              std::optional<qint64> end) {
    ++_told[std::size_t(index)];
    switch (index) {
        case 1: runUnawaited(_timeline->show(recording, start, end)); break;
        case 2:
            // A new range or bookmark for the same recording shows the messages again without this
            // signal.
            if (_messagesRecording != recording.header.id) {
                _messagesRecording = recording.header.id;
                Q_EMIT messagesRecordingChanged();
            }
            runUnawaited(_messages->show(recording, start, end));
            break;
        case 3: runUnawaited(_charts->show(recording, start, end)); break;
        case 4: runUnawaited(_compare->show(recording, start, end)); break;
        // Tab 0 has no view model here, yet it was counted above.
        default: break;
    }
}
