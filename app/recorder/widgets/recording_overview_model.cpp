/*
 * Turns the state of the recorder view model into one row of finished text per topic and into the
 * texts around the table. A notification of the view model runs refresh, which picks the live or
 * the stored recording, builds the rows through rowOf, hands them to setRows and then emits
 * changed. The property getters hold no copies but read the view model when called; several also
 * test _mode, which refresh alone reassigns, so they fit the table once a refresh has run. The two
 * input handlers start work on the view model and leave the rows alone.
 */
#include "app/recorder/widgets/recording_overview_model.h"

#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/engine/playback_service.h"
#include "app/recorder/engine/recording_player.h"
#include "app/recorder/format/recording_reader.h"
#include "app/model/recording/recorder_filter.h"
#include "app/model/recording/recorder_rules.h"
#include "app/recorder/storage/recording_info.h"
#include "app/recorder/widgets/recorder_format.h"
#include "app/recorder/widgets/recorder_tasks.h"
#include "app/recorder/widgets/recorder_viewmodel.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QColor>
#include <QElapsedTimer>
#include <algorithm>

namespace {

// Stands for a value that is not there. A retained count of 0 shows it too, while the other counts
// show their 0.
const QString kOverviewDash = QStringLiteral("–");

// Sorts its own copy, so the caller's list keeps its order. QString compares by character code, so
// upper case comes before lower case: "Zone" before "area".
QStringList alphabetical(QStringList topics) {
    std::sort(topics.begin(), topics.end());
    return topics;
}

}  // namespace

// The view model is kept as a plain pointer and not owned, so it must outlive the calls made on
// this model.
RecordingOverviewModel::RecordingOverviewModel(RecorderViewmodel& viewModel, QObject* parent)
    : KeyedListModel<OverviewTopicRow>(parent), _viewModel(&viewModel) {
    connect(&viewModel, &VlmChangeNotifier::changed, this, &RecordingOverviewModel::refresh);
    // The signal tells of later changes only; this call fills the table with what is there
    // already.
    refresh();
}

std::optional<QString> RecordingOverviewModel::mainKind(const TopicSummary& summary) {
    std::optional<QString> best;
    qint64 bestCount = 0;
    for (const auto& [kind, count] : summary.kinds) {
        // The strict comparison with a start of 0 settles both special cases: with counts 0, 3 and
        // 3 the first never wins, the second does, and the third does not exceed it.
        if (count > bestCount) {
            best = kind;
            bestCount = count;
        }
    }
    return best;
}

// Formats everything up front, so data() only hands out fields. As the row holds finished text,
// two summaries that format alike give equal rows.
OverviewTopicRow RecordingOverviewModel::rowOf(const QString& topic, const TopicSummary& summary,
                                               std::optional<quint32> color, std::chrono::microseconds duration,
                                               bool played, std::optional<int> gaps) {
    using std::chrono::microseconds;
    const auto& tr = VlmTranslator::instance();
    OverviewTopicRow row;
    row.key = topic;
    // Without a filter colour the topic is opaque black, in the alpha-first order that data()
    // passes to QColor::fromRgba.
    row.color = color.value_or(0xFF000000u);
    row.played = played;
    row.messages = RecorderFormat::count(summary.count);
    // The duration is in microseconds, hence the factor: 300 messages in 60,000,000 µs give 300 *
    // 1e6 / 6e7 = 5 per second. A duration of 0 has no rate and must not become a divisor.
    row.rate = duration.count() > 0 ? RecorderFormat::messagesPerSecond(double(summary.count) * 1e6 / double(duration.count()))
                                    : kOverviewDash;
    const auto median = summary.medianInterval();
    row.interval = median ? RecorderFormat::duration(*median) : kOverviewDash;
    // Needs both ends. The test is for presence, so a shortest interval of 0 still counts as
    // known.
    row.range = summary.intervalMinMicros && summary.intervalMaxMicros
                    ? RecorderFormat::duration(microseconds(*summary.intervalMinMicros)) + QStringLiteral(" – ") +
                          RecorderFormat::duration(microseconds(*summary.intervalMaxMicros))
                    : kOverviewDash;
    const auto kind = mainKind(summary);
    // The key of the text is put together from the kind, so a new kind needs a translation under
    // this prefix.
    row.payload = kind ? tr.tr(QStringLiteral("recorder.kind.") + *kind) : kOverviewDash;
    // The mean payload: 1,000 bytes in 4 messages give 250. A topic without messages gives 0
    // instead of a division by zero.
    row.size = RecorderFormat::bytes(summary.count > 0 ? summary.payloadTotal / summary.count : 0);
    row.duplicates = RecorderFormat::count(summary.consecutiveDuplicates);
    // Three cases: no value is unknown and shows the dash, 0 is known and no error, 3 is known and
    // an error. A missing value must not be turned into 0, or the first two would look the same.
    row.gapsUnknown = !gaps.has_value();
    row.gapsAreError = gaps && *gaps > 0;
    row.gaps = gaps ? QString::number(*gaps) : kOverviewDash;
    // Snapshots go first: a topic with 1 snapshot and 5 retained messages shows the snapshot text,
    // not 5.
    row.retained = summary.snapshotCount > 0  ? tr.tr(QStringLiteral("recorder.retained.snapshot"))
                   : summary.retainedCount == 0 ? kOverviewDash
                                                : RecorderFormat::count(summary.retainedCount);
    return row;
}

// Collects the rows in a local vector and sets _mode on the way, so the views get the finished
// table in one step.
void RecordingOverviewModel::refresh() {
    QElapsedTimer took;
    took.start();
    std::vector<OverviewTopicRow> next;
    // Stands in for topics that the footer lists without a summary, so they still get a row with
    // counts of 0.
    const TopicSummary empty;
    // Both conditions are needed: when the live entry is selected but nothing is being recorded,
    // the choice falls through to the stored recording.
    if (_viewModel->liveSelected() && _viewModel->isRecording()) {
        // Set before the summary is asked for, so a recording that has none yet counts as live
        // with an empty table.
        _mode = QStringLiteral("live");
        if (const auto summary = _viewModel->liveSummary()) {
            QStringList topics;
            topics.reserve(summary->perTopic.size());
            for (const auto& entry : summary->perTopic) topics << entry.first;
            // Read once before the loop, so all rates of this pass rest on the same duration.
            const auto elapsed = _viewModel->liveElapsed();
            next.reserve(std::size_t(topics.size()));
            for (const QString& topic : alphabetical(topics)) {
                const auto color = _viewModel->liveColorOf(topic);
                // The lookup finds its entry because the topics were collected from this same
                // summary. The live table has no playback choice and no gap analysis, hence false
                // and none.
                next.push_back(rowOf(topic, *summary->perTopic.find(topic),
                                     color ? std::optional<quint32>(color->color) : std::nullopt, elapsed, false,
                                     std::nullopt));
            }
        }
    } else if (const auto recording = _viewModel->selected()) {
        _mode = QStringLiteral("stored");
        // Copied once ahead of the loop, as the colour lookup is made for each topic with the same
        // filters.
        const std::vector<RecorderFilter> filters(recording->header.filters.begin(), recording->header.filters.end());
        const auto& perTopic = recording->footer.summary.perTopic;
        next.reserve(std::size_t(recording->footer.topics.size()));
        // Goes by the topic list of the footer and not by the summary's entries, so a topic
        // without an entry is not lost.
        for (const QString& topic : alphabetical(recording->footer.topics)) {
            const TopicSummary* summary = perTopic.find(topic);
            const auto filter = RecorderRules::colorFilterOf(topic, filters);
            // The filter found for the topic may carry no colour; that gives none here and black
            // in rowOf.
            const std::optional<quint32> color =
                filter && filter->color ? std::optional<quint32>(filter->color->color) : std::nullopt;
            next.push_back(rowOf(topic, summary ? *summary : empty, color, recording->footer.duration(),
                                 _viewModel->isTopicSelected(topic), _viewModel->gapCountOf(topic)));
        }
    } else {
        _mode = QStringLiteral("none");
    }
    // In mode "none" the vector is still empty, which clears the table.
    setRows(std::move(next));
    // Comes after both _mode and the rows are in place, because directly connected readers call
    // the getters during the emit.
    Q_EMIT changed();
    _lastRefreshNanos = took.nsecsElapsed();
}

// Serves the named roles only; a standard role such as Qt::DisplayRole gets an empty value.
QVariant RecordingOverviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    const OverviewTopicRow& row = _rows[std::size_t(index.row())];
    switch (role) {
        case TopicRole: return row.key;
        // The row keeps the plain number, and the QColor is made on each request.
        case ColorRole: return QColor::fromRgba(row.color);
        case PlayedRole: return row.played;
        case MessagesRole: return row.messages;
        case RateRole: return row.rate;
        case IntervalRole: return row.interval;
        case RangeRole: return row.range;
        case PayloadRole: return row.payload;
        case SizeRole: return row.size;
        case DuplicatesRole: return row.duplicates;
        case GapsRole: return row.gaps;
        case GapsErrorRole: return row.gapsAreError;
        case GapsUnknownRole: return row.gapsUnknown;
        case RetainedRole: return row.retained;
        default: return {};
    }
}

// QML delegates bind to these names. A new role needs an entry here, a case in data() and a field
// in the row.
QHash<int, QByteArray> RecordingOverviewModel::roleNames() const {
    return {{TopicRole, "topic"},       {ColorRole, "topicColor"},   {PlayedRole, "played"},
            {MessagesRole, "messages"}, {RateRole, "rate"},          {IntervalRole, "interval"},
            {RangeRole, "range"},       {PayloadRole, "payload"},    {SizeRole, "size"},
            {DuplicatesRole, "duplicates"}, {GapsRole, "gaps"},     {GapsErrorRole, "gapsAreError"},
            {GapsUnknownRole, "gapsUnknown"}, {RetainedRole, "retained"}};
}

// With 5 topics, 0 played is unchecked, 2 is partial and 5 is checked. Outside the stored mode it
// is unchecked.
int RecordingOverviewModel::headerCheckState() const {
    const auto recording = _viewModel->selected();
    if (!recording || _mode != QStringLiteral("stored")) return Qt::Unchecked;
    const int played = _viewModel->selectedTopicCount();
    // Must come before the comparison below: a recording without topics would otherwise match 0
    // with 0 and show as checked.
    if (played == 0) return Qt::Unchecked;
    return played == int(recording->footer.topics.size()) ? Qt::Checked : Qt::PartiallyChecked;
}

// Builds the facts in display order. Snapshot topics and connection losses are listed even when 0,
// while damage, bookmarks and notes appear only when there are some.
QVariantList RecordingOverviewModel::facts() const {
    const auto recording = _viewModel->selected();
    if (!recording || _mode != QStringLiteral("stored")) return {};
    const auto& tr = VlmTranslator::instance();
    auto fact = [](const QString& label, const QString& value, bool error = false) {
        return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("error"), error}};
    };
    const auto& summary = recording->footer.summary;
    QVariantList out;
    // A damaged file is said first: what the table counts was not all read.
    const auto analysis = _viewModel->analysis().cached(*recording);
    // Without an analysis the fact is left out as well, so its absence does not prove that the
    // file was read whole.
    if (analysis && analysis->damage) {
        out << fact(tr.tr(QStringLiteral("recorder.damaged.label")),
                    tr.tr(QStringLiteral("recorder.damaged.value"),
                          QStringList{RecorderFormat::count(analysis->messagesRead), RecorderFormat::count(summary.messages),
                                      QString::number(analysis->damage->position), QString::number(analysis->damage->end)}),
                    true);
    }
    int snapshotTopics = 0;
    for (const auto& entry : summary.perTopic) {
        // Counts topics, not messages: a topic with 4 snapshots adds 1.
        if (entry.second.snapshotCount > 0) ++snapshotTopics;
    }
    // A recording without such a marker has no entry, which is shown as 0. The key must equal the
    // name under which the marker was counted.
    const qint64* losses = summary.markers.find(QStringLiteral("connectionLost"));
    out << fact(tr.tr(QStringLiteral("recorder.snapshot.label")),
                tr.plural(QStringLiteral("recorder.topics.count"), snapshotTopics, QStringList{QString::number(snapshotTopics)}))
        << fact(tr.tr(QStringLiteral("recorder.connectiongaps.label")), QString::number(losses ? *losses : 0));
    if (!recording->footer.bookmarks.isEmpty()) {
        QStringList marks;
        for (const auto& bookmark : recording->footer.bookmarks) {
            marks << bookmark.label + QLatin1Char(' ') + RecorderFormat::clock(bookmark.offset());
        }
        out << fact(tr.tr(QStringLiteral("recorder.bookmarks.label")), marks.join(QStringLiteral(" · ")));
    }
    if (!recording->footer.notes.isEmpty()) out << fact(tr.tr(QStringLiteral("recorder.notes.label")), recording->footer.notes);
    return out;
}

// The plural form follows the total, not the selected count. Without a recording the total is 0.
QString RecordingOverviewModel::selectedTopicsText() const {
    const auto recording = _viewModel->selected();
    const int topics = recording ? int(recording->footer.topics.size()) : 0;
    return VlmTranslator::instance().plural(QStringLiteral("recorder.selectedtopics.label"), topics,
                                            QStringList{QString::number(_viewModel->selectedTopicCount()), QString::number(topics)});
}

// The estimate gives the peak first, but the text takes average, speed, peak, so the order of the
// arguments matters.
QString RecordingOverviewModel::estimateText() const {
    const auto [peak, average] = _viewModel->estimate();
    return VlmTranslator::instance().tr(QStringLiteral("recorder.estimate.label"),
                                        {RecorderFormat::rate(average), RecorderFormat::speed(_viewModel->options().speed),
                                         RecorderFormat::rate(peak)});
}

// A paused playback still counts as in progress.
bool RecordingOverviewModel::progressShown() const {
    return _viewModel->player() && _viewModel->playbackState() != PlaybackState::stopped;
}

// Any state but paused reads as playing, so the text only makes sense while progressShown is true.
QString RecordingOverviewModel::progressState() const {
    return VlmTranslator::instance().tr(_viewModel->playbackState() == PlaybackState::paused
                                            ? QStringLiteral("recorder.paused.label")
                                            : QStringLiteral("recorder.playing.label"));
}

// The share of the chosen range that is played, not of the whole recording: with a range from 10 s
// to 30 s, position 15 s gives 5 / 20 = 0.25.
double RecordingOverviewModel::progressValue() const {
    RecordingPlayer* player = _viewModel->player();
    if (!player) return 0;
    const auto& options = _viewModel->options();
    const qint64 start = options.rangeStartMicros.value_or(0);
    // Stays 0 when there is neither a range end nor a footer, and the check below then returns 0.
    qint64 end = 0;
    if (options.rangeEndMicros) {
        end = *options.rangeEndMicros;
    } else if (const auto& footer = player->reader().footer()) {
        end = footer->durationMicros;
    }
    // Keeps an empty or reversed range from dividing by zero or by a negative length.
    if (end <= start) return 0;
    // The position can lie outside the range, so the share is held between 0 and 1.
    return std::clamp(double(player->positionMicros() - start) / double(end - start), 0.0, 1.0);
}

// The plural form follows the loop count, which is also the last argument; without a player the
// text is empty.
QString RecordingOverviewModel::progressText() const {
    RecordingPlayer* player = _viewModel->player();
    if (!player) return {};
    return VlmTranslator::instance().plural(
        QStringLiteral("recorder.progress.label"), double(player->loopCount()),
        QStringList{RecorderFormat::clock(std::chrono::microseconds(player->positionMicros())),
         RecorderFormat::count(player->publishedCount()),
         RecorderFormat::duration(std::chrono::microseconds(player->lagMicros())), QString::number(player->loopCount())});
}

// Keeps the order of the filters. RecordingTabsState::head uses it too, so both heads get chips of
// the same shape.
QVariantList RecordingOverviewModel::filterChips(const QList<RecorderFilter>& filters) {
    QVariantList out;
    for (const RecorderFilter& filter : filters) {
        out << QVariantMap{{QStringLiteral("filter"), filter.filter},
                           {QStringLiteral("color"), QColor::fromRgba(filter.color ? filter.color->color : 0xFF000000u)},
                           {QStringLiteral("exclude"), filter.exclude}};
    }
    return out;
}

// Has the same four keys as RecordingTabsState::head; a live recording leaves the source empty. In
// any other mode the map itself is empty.
QVariantMap RecordingOverviewModel::liveHead() const {
    if (_mode != QStringLiteral("live")) return {};
    const QString facts = VlmTranslator::instance().plural(
        QStringLiteral("recorder.live.meta"), double(_viewModel->liveMessages()),
        QStringList{RecorderFormat::clock(_viewModel->liveElapsed()), RecorderFormat::count(_viewModel->liveMessages()),
         RecorderFormat::bytes(_viewModel->liveBytes()), RecorderFormat::count(_viewModel->liveExcluded())});
    return {{QStringLiteral("title"), _viewModel->liveName()},
            {QStringLiteral("facts"), facts},
            {QStringLiteral("source"), QString()},
            {QStringLiteral("filters"), filterChips(_viewModel->liveFilters())}};
}

void RecordingOverviewModel::toggleTopic(const QString& topic, bool on) { runUnawaited(_viewModel->toggleTopic(topic, on)); }

void RecordingOverviewModel::pressHeaderBox() {
    // Unchecked and partial both select all topics; only a full selection is cleared.
    runUnawaited(_viewModel->setAllTopics(headerCheckState() != Qt::Checked));
}
