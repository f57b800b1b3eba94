/*
 * Holds what the charts tab shows and turns each choice into one read of the recording. The
 * setters store a choice and await _load, which reads through a RecordingReader from the library
 * and fills either _series or _track; the derived getters then compute texts, axis ranges, bars
 * and map points from these fields whenever they are asked. Loads are told apart by loadKey, a
 * text of all choices: _loadingKey names the read in progress and _loadedKey the one whose result
 * is held. The analysis service runs beside this and supplies numeric JSON paths and exact
 * intervals once it has them, so defaults are picked again when it reports a change. The choose
 * methods take list indexes from the screen and start the setters without waiting.
 */
#include "app/recorder/widgets/recording_charts_viewmodel.h"

#include "app/recorder/analysis/recording_analysis_service.h"
#include "app/recorder/analysis/recording_values.h"
#include "app/recorder/format/recording_reader.h"
#include "app/model/recording/recorder_rules.h"
#include "app/recorder/storage/recording_library.h"
#include "app/recorder/widgets/recorder_format.h"
#include "vlm_kit/src/models/forms/form_control.h"
#include "vlm_kit/src/models/forms/validators.h"
#include "vlm_kit/src/service/errors.h"
#include "vlm_kit/src/service/service_registry.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QLocale>
#include <QPointF>
#include <QVariantMap>
#include <QtCharts/QXYSeries>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

const QString kChartPath = QStringLiteral("path");
// Stands both for "no path chosen" at index 0 of pathTexts and for a figure that has no value.
const QString kChartNone = QStringLiteral("–");

// A missing bound must differ from a bound of 0 in the load key, so it is written as "null" rather
// than as a number.
QString chartBoundText(const std::optional<qint64>& bound) { return bound ? QString::number(*bound) : QStringLiteral("null"); }

// A missing summary and a kind the summary doesn't list both count as 0, so callers can pass the
// result of a lookup unchecked.
qint64 chartKindCount(const TopicSummary* summary, const QString& kind) {
    if (!summary) return 0;
    const qint64* count = summary->kinds.find(kind);
    return count ? *count : 0;
}

}  // namespace

RecordingChartsViewmodel::RecordingChartsViewmodel(QObject* parent) : RecordingChartsViewmodel(Dependencies{}, parent) {}

// A dependency left null is taken from the service registry, so a caller can supply one and leave
// the other out. The form is a child of this object and is deleted with it.
RecordingChartsViewmodel::RecordingChartsViewmodel(Dependencies dependencies, QObject* parent)
    : VlmChangeNotifier(parent),
      _library(dependencies.library ? dependencies.library : &ServiceRegistry::instance().get<RecordingLibrary>()),
      _analysisService(dependencies.analysis ? dependencies.analysis
                                             : &ServiceRegistry::instance().get<RecordingAnalysisService>()),
      _form(new FormGroup(this)),
      _selector(ValueSelector::payload()) {
    // Empty or blank text passes the check, so an untouched field shows no error; applyPath
    // therefore has to test for empty text itself.
    auto* path = new FormControl(QString(), {Validators::predicate(QStringLiteral("jsonpath"), [](const QVariant& v) {
        const QString text = v.isNull() ? QString() : v.toString().trimmed();
        return !text.isEmpty() && !JsonPath::tryParse(text);
    })});
    path->setValidationMessage(QStringLiteral("jsonpath"), QStringLiteral("recordingcharts.path.error"));
    _form->addControl(kChartPath, path);
    _analysisConnection = connect(_analysisService, &RecordingAnalysisService::changedEvent, this,
                                  &RecordingChartsViewmodel::_onAnalysisChanged);
}

// A suspended _load holds its own share of this flag and reads it before it touches any member,
// which is how it learns that the object is gone.
RecordingChartsViewmodel::~RecordingChartsViewmodel() { *_alive = false; }

// Clearing _loadingKey makes the cancelled check of a running load true, since its key no longer
// matches. The second call returns early.
void RecordingChartsViewmodel::dispose() {
    if (disposed()) return;
    _loadingKey.reset();
    disconnect(_analysisConnection);
    VlmChangeNotifier::dispose();
}

// Runs a task that nobody awaits. The wrapper takes the task as a parameter, which lives in the
// coroutine's frame; a lambda capture would be destroyed with the temporary lambda at the first
// suspension. A standard exception ends here as a log line, as there is no caller left to receive
// it.
void RecordingChartsViewmodel::_detach(QCoro::Task<> task) {
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            qWarning("Recording charts: %s", e.what());
        }
    }(std::move(task));
}

// --- Choices ---

QCoro::Task<> RecordingChartsViewmodel::show(RecordingInfo recording, std::optional<qint64> rangeStart,
                                             std::optional<qint64> rangeEnd) {
    // The same recording can be shown again with only another range. Topic, selector and paths
    // then stay as chosen, and the new bounds alone change the key and cause a load.
    const bool changed = !_recording || _recording->header.id != recording.header.id || _recording->file != recording.file;
    _recording = recording;
    _rangeStart = rangeStart;
    _rangeEnd = rangeEnd;
    if (changed) {
        // The order matters: _pickDefaults looks up numbers and paths for _topic, so the topic has
        // to be set first, and it fills the coordinate paths only when both are empty.
        _topic = _defaultTopic();
        _selector = ValueSelector::payload();
        _latitude.reset();
        _longitude.reset();
        _series.reset();
        _track.reset();
        // The load key carries the recording's id but not its file, so without this reset the same
        // id in another file could count as already loaded.
        _loadedKey.reset();
        _pickDefaults();
        // Its end arrives through the service's changed event.
        _detach([](RecordingAnalysisService* service, RecordingInfo info) -> QCoro::Task<> {
            QCoro::Task<std::shared_ptr<const RecordingAnalysis>> analysing = service->analysisOf(std::move(info));
            co_await std::move(analysing);
        }(_analysisService, recording));
    }
    QCoro::Task<> loading = _load();
    co_await std::move(loading);
}

// Value and coordinate choices belong to a topic's payload, so they are reset before the new
// topic's defaults are picked. The series or track already held stays until the load replaces it.
QCoro::Task<> RecordingChartsViewmodel::setTopic(QString topic) {
    _topic = topic;
    _selector = ValueSelector::payload();
    _latitude.reset();
    _longitude.reset();
    _pickDefaults();
    QCoro::Task<> loading = _load();
    co_await std::move(loading);
}

QCoro::Task<> RecordingChartsViewmodel::setMode(ChartMode mode) {
    _mode = mode;
    QCoro::Task<> loading = _load();
    co_await std::move(loading);
}

QCoro::Task<> RecordingChartsViewmodel::setSelector(ValueSelector selector) {
    _selector = std::move(selector);
    QCoro::Task<> loading = _load();
    co_await std::move(loading);
}

QCoro::Task<> RecordingChartsViewmodel::setLatitude(std::optional<JsonPath> path) {
    _latitude = std::move(path);
    QCoro::Task<> loading = _load();
    co_await std::move(loading);
}

QCoro::Task<> RecordingChartsViewmodel::setLongitude(std::optional<JsonPath> path) {
    _longitude = std::move(path);
    QCoro::Task<> loading = _load();
    co_await std::move(loading);
}

// Marks the control as touched before judging it. Invalid or empty text leaves the selector as it
// is and only notifies; otherwise the parse works on the same trimmed text that the validator has
// accepted.
QCoro::Task<> RecordingChartsViewmodel::applyPath() {
    AbstractControl* control = _form->control(kChartPath);
    control->markAsTouched();
    const QVariant value = control->value();
    const QString text = value.isNull() ? QString() : value.toString().trimmed();
    if (!control->valid() || text.isEmpty()) {
        notifyListeners();
        co_return;
    }
    QCoro::Task<> setting = setSelector(ValueSelector::json(JsonPath::parse(text)));
    co_await std::move(setting);
}

// Works on the sorted topic list, so the choice doesn't depend on the order in the footer. With
// "a" holding JSON and "b" holding numbers, "b" is returned, because the whole list is searched
// for numbers before JSON is considered. Needs _recording to be set once the list has entries,
// which topics() ensures.
std::optional<QString> RecordingChartsViewmodel::_defaultTopic() const {
    const QStringList all = topics();
    for (const QString& t : all) {
        if (chartKindCount(_recording->footer.summary.perTopic.find(t), QStringLiteral("Number")) > 0) return t;
    }
    for (const QString& t : all) {
        if (chartKindCount(_recording->footer.summary.perTopic.find(t), QStringLiteral("Json")) > 0) return t;
    }
    if (all.isEmpty()) return std::nullopt;
    return all.first();
}

// Only a path that ends in a member name gives a text; one that ends in an array index holds no
// string in its last segment and yields an empty result, which matches none of the coordinate
// prefixes.
QString RecordingChartsViewmodel::_lastName(const JsonPath& path) {
    if (path.segments().empty()) return {};
    const auto* name = std::get_if<std::string>(&path.segments().back());
    if (!name) return {};
    return QString::fromStdString(*name).toLower();
}

// Depends on the analysis being cached: before that jsonPaths is empty and nothing changes here,
// which is why _onAnalysisChanged calls it again. The whole payload stays selected when it is
// numeric itself.
void RecordingChartsViewmodel::_pickDefaults() {
    const std::vector<JsonPath> paths = jsonPaths();
    if (!topicHasNumbers() && !paths.empty()) _selector = ValueSelector::json(paths.front());
    // One path already set is enough to leave both alone, so a choice made by hand isn't
    // overwritten. Otherwise the first match in path order wins for each coordinate; a last name
    // of "Lng" is lower-cased and taken as the longitude.
    if (!_latitude && !_longitude) {
        for (const JsonPath& p : paths) {
            if (_lastName(p).startsWith(QStringLiteral("lat"))) {
                _latitude = p;
                break;
            }
        }
        for (const JsonPath& p : paths) {
            const QString last = _lastName(p);
            if (last.startsWith(QStringLiteral("lon")) || last == QStringLiteral("lng")) {
                _longitude = p;
                break;
            }
        }
    }
}

// The event carries no recording here, so the cache is asked whether the shown one is done.
// Defaults are picked again only while the selector is still the payload of a topic without
// numbers. Once a JSON path is selected, later events just notify, so that the path list and the
// exact bars are read anew.
void RecordingChartsViewmodel::_onAnalysisChanged() {
    if (disposed() || !_recording || !_analysisService->cached(*_recording)) return;
    if (_selector == ValueSelector::payload() && !topicHasNumbers() && !jsonPaths().empty()) {
        _pickDefaults();
        _detach(_load());
    } else {
        notifyListeners();
    }
}

// --- Loading ---

QString RecordingChartsViewmodel::loadKey() const {
    return QStringList{_recording ? _recording->header.id : QStringLiteral("null"),
                       _topic.value_or(QStringLiteral("null")),
                       _mode == ChartMode::numbers ? QStringLiteral("numbers") : QStringLiteral("positions"),
                       _selector.toString(),
                       _latitude ? _latitude->toString() : QStringLiteral("null"),
                       _longitude ? _longitude->toString() : QStringLiteral("null"),
                       chartBoundText(_rangeStart),
                       chartBoundText(_rangeEnd)}
        .join(QLatin1Char('|'));
}

// Reads the values for the current choices. It suspends several times, and any member may change
// meanwhile, so it works on copies and compares keys before it stores a result.
QCoro::Task<> RecordingChartsViewmodel::_load() {
    if (!_recording || !_topic) {
        notifyListeners();
        co_return;
    }
    const QString key = loadKey();
    // The choice is already held or being read, so another read would bring nothing new; listeners
    // are still told, because a setter may have changed what the getters return.
    if (key == _loadedKey || key == _loadingKey) {
        notifyListeners();
        co_return;
    }
    // Replacing the key also cancels an older load, whose own key no longer matches. Listeners are
    // notified after this so that they see loading() as true.
    _loadingKey = key;
    ++_loadsStarted;
    notifyListeners();

    // The copies are taken without a suspension since loadKey was called, so they describe exactly
    // the choices that the key names.
    const std::shared_ptr<bool> alive = _alive;
    const RecordingInfo recording = *_recording;
    const QString topic = *_topic;
    const ChartMode mode = _mode;
    const ValueSelector selector = _selector;
    const bool coordinates = topicHasCoordinates();
    const bool trackable = canShowTrack();
    // Payloads that are coordinates themselves need no paths, so chosen paths are withheld from
    // the reader for such a topic.
    const std::optional<JsonPath> latitude = coordinates ? std::nullopt : _latitude;
    const std::optional<JsonPath> longitude = coordinates ? std::nullopt : _longitude;
    const std::optional<qint64> from = _rangeStart;
    const std::optional<qint64> to = _rangeEnd;
    // The flag is tested first because _loadingKey is a member and may only be read while the
    // object exists. The lambda holds its own share of the flag for that reason.
    auto cancelled = [this, alive, key] { return !*alive || _loadingKey != key; };

    bool finished = false;
    std::optional<ValueSeries> series;
    std::optional<QList<MapPosition>> track;
    // Declared outside the try block so that it can still be closed after a failed read.
    std::unique_ptr<RecordingReader> reader;
    try {
        QCoro::Task<std::unique_ptr<RecordingReader>> opening = _library->open(recording);
        reader = co_await std::move(opening);
        if (mode == ChartMode::numbers) {
            QCoro::Task<std::optional<ValueSeries>> loading = RecordingValues::load(*reader, topic, selector, from, to, cancelled);
            series = co_await std::move(loading);
            finished = series.has_value();
        } else if (!trackable) {
            // Without coordinates or both paths there is nothing to read, yet the load counts as
            // finished, so an empty track is stored and the key isn't tried again.
            finished = true;
        } else {
            QCoro::Task<std::optional<QList<MapPosition>>> loading =
                RecordingValues::track(*reader, topic, from, to, cancelled, latitude, longitude);
            track = co_await std::move(loading);
            finished = track.has_value();
        }
    } catch (const VlmError&) {
        // An unreadable recording shows as one without values.
        finished = true;
        series.reset();
        track.reset();
    }
    // Closing comes after the handler because co_await isn't allowed inside a catch block. It also
    // runs for a cancelled load, and a VlmError on closing is dropped so that values already read
    // are kept.
    if (reader) {
        try {
            QCoro::Task<> closing = reader->close();
            co_await std::move(closing);
        } catch (const VlmError&) {
        }
    }
    // The flag has to be tested before disposed(), which is a call on the object itself. After
    // that, a key that differs means that another load or a disposal took over, and this result is
    // dropped without touching _loadingKey.
    if (!*alive || disposed()) co_return;
    if (_loadingKey != key) co_return;
    _loadingKey.reset();
    // An unfinished read leaves the former result and _loadedKey in place, so the same choice can
    // be loaded again. A finished one sets the field of its mode and empties the other, so a
    // series and a track are never held together.
    if (finished) {
        _loadedKey = key;
        _series = mode == ChartMode::numbers ? std::move(series) : std::nullopt;
        _track = mode == ChartMode::positions ? std::move(track) : std::nullopt;
    }
    notifyListeners();
}

// --- Derived values ---

QStringList RecordingChartsViewmodel::topics() const {
    if (!_recording) return {};
    QStringList all = _recording->footer.topics;
    std::sort(all.begin(), all.end());
    return all;
}

// The pointer leads into _recording's footer, so it must not be kept across a call to show, which
// replaces the recording. A non-null result also proves that _recording and _topic are set;
// intervalBins relies on that.
const TopicSummary* RecordingChartsViewmodel::topicSummary() const {
    if (!_recording || !_topic) return nullptr;
    return _recording->footer.summary.perTopic.find(*_topic);
}

bool RecordingChartsViewmodel::topicHasNumbers() const { return chartKindCount(topicSummary(), QStringLiteral("Number")) > 0; }

bool RecordingChartsViewmodel::topicHasCoordinates() const {
    return chartKindCount(topicSummary(), QStringLiteral("GnssCoordinates")) > 0;
}

bool RecordingChartsViewmodel::canShowTrack() const { return topicHasCoordinates() || (_latitude && _longitude); }

// Only asks for an analysis that is already cached and starts none. An empty list can therefore
// mean "not analysed yet" as well as "no numeric paths".
std::vector<JsonPath> RecordingChartsViewmodel::jsonPaths() const {
    if (!_recording || !_topic) return {};
    const std::shared_ptr<const RecordingAnalysis> analysis = _analysisService->cached(*_recording);
    if (!analysis) return {};
    const TopicAnalysis* topic = analysis->topics.find(*_topic);
    return topic ? topic->numericPaths : std::vector<JsonPath>();
}

QList<ValueSelector> RecordingChartsViewmodel::selectors() const {
    QList<ValueSelector> out;
    const std::vector<JsonPath> paths = jsonPaths();
    // The payload is offered for a numeric topic, or when there are no paths to offer instead, so
    // the list is never empty.
    if (topicHasNumbers() || paths.empty()) out.append(ValueSelector::payload());
    for (const JsonPath& p : paths) out.append(ValueSelector::json(p));
    // A path typed by hand may not be among the analysed ones. Adding it keeps the current
    // selector in the list, so selectorIndex always finds it.
    if (!out.contains(_selector)) out.append(_selector);
    return out;
}

QList<qint64> RecordingChartsViewmodel::histogram() const {
    const TopicSummary* summary = topicSummary();
    return summary ? summary->histogram : QList<qint64>();
}

TopicColor RecordingChartsViewmodel::colorOf(const QString& topic) const {
    if (!_recording) return TopicColor();
    const std::vector<RecorderFilter> filters(_recording->header.filters.begin(), _recording->header.filters.end());
    const std::optional<RecorderFilter> filter = RecorderRules::colorFilterOf(topic, filters);
    return filter && filter->color ? *filter->color : TopicColor();
}

// Offsets count from the start of the recording in microseconds. There is no time to return
// without a recording, so callers have to make sure that one is shown.
DateTime RecordingChartsViewmodel::timeAt(qint64 offsetMicros) const {
    if (!_recording) throw StateError(QStringLiteral("No recording is shown"));
    return _recording->header.startedAt.addMicroseconds(offsetMicros).toLocal();
}

// Formats with three decimals and then cuts the trailing zeros: 1234.5 goes from "1,234.500" to
// "1,234.5", and 100 from "100.000" over "100." to "100". Without the test for a point, zeros of a
// whole number could be cut as well.
QString RecordingChartsViewmodel::numberText(double value) {
    QString text = QLocale(QLocale::English).toString(value, 'f', 3);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    // A tiny negative value rounds to a signed zero: -0.0001 becomes "-0.000", is cut to "-0" and
    // loses its sign here.
    if (text == QStringLiteral("-0")) text = QStringLiteral("0");
    return text;
}

// --- For the screens ---

QStringList RecordingChartsViewmodel::selectorTexts() const {
    QStringList out;
    for (const ValueSelector& s : selectors()) {
        out.append(s.path() ? s.path()->toString() : VlmTranslator::instance().tr(QStringLiteral("recordingcharts.payload.label")));
    }
    return out;
}

int RecordingChartsViewmodel::selectorIndex() const { return int(selectors().indexOf(_selector)); }

QStringList RecordingChartsViewmodel::pathTexts() const {
    QStringList out{kChartNone};
    for (const JsonPath& p : jsonPaths()) out.append(p.toString());
    return out;
}

// Positions count the leading dash, so the first path has index 1. No path, or one that isn't in
// the list, gives 0.
int RecordingChartsViewmodel::latitudeIndex() const {
    if (!_latitude) return 0;
    const qsizetype at = pathTexts().indexOf(_latitude->toString());
    return at < 0 ? 0 : int(at);
}

int RecordingChartsViewmodel::longitudeIndex() const {
    if (!_longitude) return 0;
    const qsizetype at = pathTexts().indexOf(_longitude->toString());
    return at < 0 ? 0 : int(at);
}

void RecordingChartsViewmodel::chooseTopic(const QString& topic) { _detach(setTopic(topic)); }

void RecordingChartsViewmodel::choosePositions(bool positions) {
    _detach(setMode(positions ? ChartMode::positions : ChartMode::numbers));
}

// The list is built afresh, so the index is checked against its present size; one outside it is
// ignored and the selector stays.
void RecordingChartsViewmodel::chooseSelector(int index) {
    const QList<ValueSelector> all = selectors();
    if (index >= 0 && index < all.size()) _detach(setSelector(all[index]));
}

// Undoes the shift by the leading dash: index 2 means paths[1]. Index 0 and any index outside the
// list clear the path.
void RecordingChartsViewmodel::chooseLatitude(int index) {
    const std::vector<JsonPath> paths = jsonPaths();
    _detach(setLatitude(index >= 1 && std::size_t(index) <= paths.size() ? std::optional<JsonPath>(paths[index - 1])
                                                                          : std::nullopt));
}

void RecordingChartsViewmodel::chooseLongitude(int index) {
    const std::vector<JsonPath> paths = jsonPaths();
    _detach(setLongitude(index >= 1 && std::size_t(index) <= paths.size() ? std::optional<JsonPath>(paths[index - 1])
                                                                           : std::nullopt));
}

void RecordingChartsViewmodel::applyTypedPath() { _detach(applyPath()); }

// An object that isn't an XY series is left alone. With no values loaded, the empty list clears
// the points of the former choice.
void RecordingChartsViewmodel::fillSeries(QObject* series) const {
    auto* xy = qobject_cast<QXYSeries*>(series);
    if (!xy || !_recording) return;
    QList<QPointF> points;
    if (_series) {
        points.reserve(_series->points.size());
        const qint64 startMs = _recording->header.startedAt.microsecondsSinceEpoch();
        for (const ValuePoint& p : _series->points) {
            // Start and offset are both microseconds; dividing by 1000.0 gives the milliseconds of
            // the time axis and keeps the fraction, so 1500 becomes 1.5.
            points.append(QPointF(double(startMs + p.offsetMicros) / 1000.0, p.value));
        }
    }
    xy->replace(points);
}

// An empty map means that no series is loaded. A loaded series without values still gives a count,
// with a dash for each figure it can't supply.
QVariantMap RecordingChartsViewmodel::figures() const {
    if (!_series) return {};
    const ValueSeries& s = *_series;
    auto orDash = [](const std::optional<double>& v) { return v ? numberText(*v) : kChartNone; };
    return QVariantMap{
        {QStringLiteral("count"), RecorderFormat::count(s.count)},
        {QStringLiteral("min"), orDash(s.min)},
        {QStringLiteral("max"), orDash(s.max)},
        {QStringLiteral("avg"), orDash(s.mean())},
        {QStringLiteral("skipped"), s.invalid > 0 ? VlmTranslator::instance().plural(QStringLiteral("recordingcharts.skipped.label"), double(s.invalid),
                                                                                     QStringList{RecorderFormat::count(s.invalid)})
                                                  : QString()},
    };
}

// The chart needs plain numbers, so a missing figure becomes 0 here, whereas figures() shows it as
// a dash.
double RecordingChartsViewmodel::valueMin() const { return _series && _series->min ? *_series->min : 0; }
double RecordingChartsViewmodel::valueMax() const { return _series && _series->max ? *_series->max : 0; }
double RecordingChartsViewmodel::valueMean() const { return _series ? _series->mean().value_or(0) : 0; }

// Leaves a margin of 5 % of the span below the lowest value: 10 to 30 gives 9, and axisMax gives
// 31. Equal values have no span, so 1 is used instead and a constant 5 is drawn between 4 and 6.
double RecordingChartsViewmodel::axisMin() const {
    const double span = valueMax() - valueMin();
    return valueMin() - (span > 0 ? span * 0.05 : 1);
}

double RecordingChartsViewmodel::axisMax() const {
    const double span = valueMax() - valueMin();
    return valueMax() + (span > 0 ? span * 0.05 : 1);
}

QDateTime RecordingChartsViewmodel::timeMin() const {
    if (!hasSeries()) return {};
    return timeAt(_series->points.first().offsetMicros).toQDateTime();
}

QDateTime RecordingChartsViewmodel::timeMax() const {
    if (!hasSeries()) return {};
    qint64 last = _series->points.last().offsetMicros;
    // A single point, or points at one offset, would give a time axis without length, so the end
    // is moved one second on.
    if (last == _series->points.first().offsetMicros) last += 1'000'000;
    return timeAt(last).toQDateTime();
}

// Chooses the label by the distance between ticks, a quarter of the time covered. Four hours give
// ticks one hour apart and "HH:mm", four minutes give "HH:mm:ss", and 92 hours reach the 23-hour
// limit for dates. Below one minute the result is empty.
QString RecordingChartsViewmodel::timeFormat() const {
    if (!hasSeries()) return {};
    // The chart kit's date axis places five ticks.
    const qint64 spacing = (_series->points.last().offsetMicros - _series->points.first().offsetMicros) / 4;
    if (spacing >= 23LL * 3'600'000'000LL) return QStringLiteral("dd.MM.");
    if (spacing >= 3'600'000'000LL) return QStringLiteral("HH:mm");
    if (spacing >= 60'000'000LL) return QStringLiteral("HH:mm:ss");
    return {};
}

QColor RecordingChartsViewmodel::topicColor() const {
    return _topic ? QColor::fromRgba(colorOf(*_topic).color) : QColor(Qt::black);
}

// Called by histogramBars and histogramMax, so both describe the same bars. Dereferencing
// _recording and _topic needs the summary check above it.
QList<IntervalBin> RecordingChartsViewmodel::intervalBins() const {
    const TopicSummary* summary = topicSummary();
    if (!summary) return {};
    // The exact intervals where the analysis kept every offset of the topic:
    // the summary's buckets are each 1.72 times as wide as the one before,
    // too coarse to tell 460 ms from 680 ms.
    if (const std::shared_ptr<const RecordingAnalysis> analysis = _analysisService->cached(*_recording)) {
        // Comparing pointers is enough to spot a new analysis: the cached entry shares ownership
        // of its analysis, so that address can't be reused by another one while the entry exists.
        if (_exactBins && _exactBins->analysis == analysis && _exactBins->topic == *_topic) return _exactBins->bins;
        const TopicAnalysis* topic = analysis->topics.find(*_topic);
        if (topic && topic->offsets) {
            _exactBins = ExactBins{analysis, *_topic, IntervalBins::ofOffsets(*topic->offsets)};
            return _exactBins->bins;
        }
    }
    // Reached while no analysis is cached and also when the analysis kept no offsets for this
    // topic.
    return IntervalBins::ofHistogram(summary->histogram, summary->intervalMinMicros, summary->intervalMaxMicros);
}

QVariantList RecordingChartsViewmodel::histogramBars() const {
    QVariantList out;
    for (const IntervalBin& bin : intervalBins()) {
        out.append(QVariantMap{{QStringLiteral("label"), bin.label},
                               {QStringLiteral("count"), double(bin.count)},
                               {QStringLiteral("span"), bin.span}});
    }
    return out;
}

// Adds up the summary's buckets, not the exact bars, and counts a negative bucket as 0. Buckets of
// 3, -1 and 2 give 5.
QString RecordingChartsViewmodel::histogramCaption() const {
    const TopicSummary* summary = topicSummary();
    if (!summary || !summary->intervalMinMicros || !summary->intervalMaxMicros) return {};
    qint64 count = 0;
    for (const qint64 c : summary->histogram) count += std::max<qint64>(0, c);
    if (count <= 0) return {};
    return VlmTranslator::instance().plural(
        QStringLiteral("recordingcharts.intervals.caption"), double(count),
        QStringList{RecorderFormat::count(count), IntervalBins::durationText(*summary->intervalMinMicros),
                    IntervalBins::durationText(*summary->intervalMaxMicros)});
}

double RecordingChartsViewmodel::histogramMax() const {
    double most = 0;
    for (const IntervalBin& bin : intervalBins()) most = std::max(most, double(bin.count));
    return most;
}

QVariantList RecordingChartsViewmodel::trackPositions() const {
    QVariantList out;
    if (!_track) return out;
    for (const MapPosition& p : *_track) {
        out.append(QVariantMap{{QStringLiteral("latitude"), p.latitude}, {QStringLiteral("longitude"), p.longitude}});
    }
    return out;
}

// Joins topic, number of positions and first position, as in "gps|120|47.5,8.25". Seventeen
// significant digits are enough to tell any two different doubles apart, so a slightly moved start
// gives another key.
QString RecordingChartsViewmodel::trackKey() const {
    if (!_track || _track->isEmpty()) return {};
    return QStringLiteral("%1|%2|%3,%4")
        .arg(_topic.value_or(QString()))
        .arg(_track->size())
        .arg(_track->first().latitude, 0, 'g', 17)
        .arg(_track->first().longitude, 0, 'g', 17);
}
