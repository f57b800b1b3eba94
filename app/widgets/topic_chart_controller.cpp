/*
 * Turns a list of timed values into what a line chart shows: time ticks with labels, the ranges of
 * both axes and labelled selected points. setValues filters and stores the list, and the ticks and
 * ranges are computed from it anew on each request. A selection is kept as indexes into the list
 * plus copies of the chosen points; the indexes are matched again when the list is replaced, and
 * the labels are read from the copies. applyTo pushes the current points and axes into the chart
 * objects it is given; setValues does not call it, so it has to be called after a change.
 */
#include "app/widgets/topic_chart_controller.h"

#include <QDateTime>
#include <QVariantMap>
#include <QtCharts/QChart>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr qint64 kHourMs = 60LL * 60 * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

QString localText(const DateTime& time, const QString& format) {
    return time.toQDateTime().toLocalTime().toString(format);
}

// Half of the signed time from `first` to `last`, cut toward zero to whole
// milliseconds, in milliseconds.
qint64 halfSpanMs(const DateTime& first, const DateTime& last) {
    // Both divisions cut toward zero, so the sign only mirrors the result: 3001 µs gives 1500 and
    // then 1 ms, -3001 µs gives -1 ms.
    return last.microsecondsSince(first) / 2 / 1000;
}

std::optional<DateTime> timeOf(const QVariant& value) {
    // Dates are taken by type first, because a QVariant holding a date does not convert to a
    // number and would be refused below.
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid()) return std::nullopt;
        return DateTime::fromQDateTime(dt);
    }
    bool ok = false;
    const double ms = value.toDouble(&ok);
    // Whole milliseconds within what a date can hold (±2^53 stays exact).
    if (!ok || !std::isfinite(ms) || std::abs(ms) > 9007199254740992.0) return std::nullopt;
    // The cast drops a fraction of a millisecond, so 1500.7 becomes 1500000 µs. The bound above
    // also keeps the product near 9.007e18 at most, under the qint64 limit of about 9.223e18.
    return DateTime::fromMicrosecondsSinceEpoch(qint64(ms) * 1000);
}

}  // namespace

TopicChartController::TopicChartController(QObject* parent) : QObject(parent) {}

void TopicChartController::setValues(std::vector<ChartPoint> values) {
    // A point that cannot be drawn has no place on either axis.
    std::erase_if(values, [](const ChartPoint& p) { return !std::isfinite(p.second); });
    _values = std::move(values);
    // The points selected before stay selected when they are still there.
    std::vector<std::size_t> kept;
    // Old indexes mean nothing in the new list, so points are matched by time and value. If one
    // point is put in front of a selected point at index 2, the selection becomes index 3 and
    // selectionChanged is emitted although the point is the same.
    for (std::size_t i = 0; i < _values.size(); ++i) {
        const auto& held = _chartValues.values();
        if (std::find(held.begin(), held.end(), _values[i]) != held.end()) kept.push_back(i);
    }
    if (kept.empty()) _chartValues.clear();
    // Has to be compared before `kept` is moved from. Both signals go out after the list and the
    // indexes are stored, so handlers read the new state.
    const bool selectionMoved = kept != _selected;
    _selected = std::move(kept);
    Q_EMIT valuesChanged();
    if (selectionMoved) Q_EMIT selectionChanged();
}

QVariantList TopicChartController::toVariantList(const std::vector<ChartPoint>& values) {
    QVariantList out;
    out.reserve(qsizetype(values.size()));
    for (const auto& [time, value] : values)
        out.append(QVariantMap{{QStringLiteral("time"), time.toQDateTime()}, {QStringLiteral("value"), value}});
    return out;
}

// Takes maps with the two keys or lists of exactly two elements, and skips other entries without
// an error, so the result can be shorter than the input. A missing key yields an invalid QVariant,
// which fails the conversion and drops the entry. A NaN number passes here and is removed by
// setValues.
std::vector<ChartPoint> TopicChartController::fromVariantList(const QVariantList& values) {
    std::vector<ChartPoint> out;
    out.reserve(std::size_t(values.size()));
    for (const QVariant& entry : values) {
        QVariant time, value;
        if (entry.metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap map = entry.toMap();
            time = map.value(QStringLiteral("time"));
            value = map.value(QStringLiteral("value"));
        } else if (entry.canConvert<QVariantList>()) {
            const QVariantList pair = entry.toList();
            if (pair.size() != 2) continue;
            time = pair[0];
            value = pair[1];
        } else {
            continue;
        }
        const auto when = timeOf(time);
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!when || !ok) continue;
        out.emplace_back(*when, number);
    }
    return out;
}

void TopicChartController::setTopicColor(const QColor& color) {
    if (color == _topicColor) return;
    _topicColor = color;
    Q_EMIT colorChanged();
}

QColor TopicChartController::lineColorOf(const QColor& color) {
    QColor opaque = color;
    opaque.setAlpha(255);
    return opaque;
}

// Uses the list's order, not the earliest and latest time: a list running from 12:00:10 back to
// 12:00:00 gives ticks at :10, :05 and :00. A single point gives the same time three times.
std::vector<DateTime> TopicChartController::tickTimesOf(const std::vector<ChartPoint>& values) {
    if (values.empty()) return {};
    const DateTime& first = values.front().first;
    const DateTime& last = values.back().first;
    return {first, first.addMicroseconds(halfSpanMs(first, last) * 1000), last};
}

QString TopicChartController::tickFormatFor(qint64 tickSpacingMs) {
    // The spacing is negative when the list runs backwards; only its size picks the format.
    // 3599999 ms still shows seconds, 3600000 ms shows "HH:mm" and 86400000 ms shows the date.
    const qint64 spacing = tickSpacingMs < 0 ? -tickSpacingMs : tickSpacingMs;
    if (spacing < kHourMs) return QStringLiteral("HH:mm:ss");
    if (spacing < kDayMs) return QStringLiteral("HH:mm");
    return QStringLiteral("dd.MM.");
}

QString TopicChartController::tickFormat() const {
    if (_values.empty()) return tickFormatFor(0);
    // The distance between neighbouring ticks is half the span, so points covering 90 minutes are
    // 45 minutes apart and still get seconds.
    return tickFormatFor(halfSpanMs(_values.front().first, _values.back().first));
}

QStringList TopicChartController::tickLabels() const {
    const QString format = tickFormat();
    QStringList out;
    for (const DateTime& t : tickTimes()) out << localText(t, format);
    return out;
}

std::vector<TopicChartController::AxisTick> TopicChartController::axisTicks() const {
    const std::vector<DateTime> times = tickTimes();
    const QStringList labels = tickLabels();
    std::vector<AxisTick> ticks;
    for (std::size_t i = 0; i < times.size(); ++i) ticks.push_back({times[i].millisecondsSinceEpoch(), labels[qsizetype(i)]});
    // A backwards list gives descending ticks, and std::unique removes only neighbours that are
    // equal, so sorting has to come first.
    std::stable_sort(ticks.begin(), ticks.end(), [](const AxisTick& a, const AxisTick& b) { return a.ms < b.ms; });
    ticks.erase(std::unique(ticks.begin(), ticks.end(), [](const AxisTick& a, const AxisTick& b) { return a.ms == b.ms; }),
                ticks.end());
    // Earlier labels are final when a later one is compared, and each match adds one more space.
    // Three equal texts end with none, one and two spaces: the third matches the first, gains a
    // space, then matches the second and gains another.
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (ticks[j].label == ticks[i].label) ticks[i].label += QChar(0x200B);
        }
    }
    return ticks;
}

// Built from tickTimes rather than axisTicks, so the labels carry no zero-width spaces and keep
// the list's order. Comparing with the previous tick is enough, since the middle one lies between
// the outer two.
QVariantList TopicChartController::axisLabelsAsVariantList() const {
    QVariantList out;
    const std::vector<DateTime> times = tickTimes();
    const QStringList labels = tickLabels();
    for (std::size_t i = 0; i < times.size(); ++i) {
        // Ticks at one instant (a single point) show one label.
        if (i > 0 && times[i].millisecondsSinceEpoch() == times[i - 1].millisecondsSinceEpoch()) continue;
        out.append(QVariantMap{{QStringLiteral("time"), double(times[i].millisecondsSinceEpoch())},
                               {QStringLiteral("label"), labels[qsizetype(i)]}});
    }
    return out;
}

// Scans every point, because the first and last in the list need not be the earliest and latest.
std::pair<qint64, qint64> TopicChartController::timeRange() const {
    if (_values.empty()) return {0, 0};
    qint64 lo = std::numeric_limits<qint64>::max();
    qint64 hi = std::numeric_limits<qint64>::min();
    for (const auto& point : _values) {
        const qint64 ms = point.first.millisecondsSinceEpoch();
        lo = std::min(lo, ms);
        hi = std::max(hi, ms);
    }
    if (lo == hi) return {lo - 1000, hi + 1000};
    return {lo, hi};
}

std::pair<double, double> TopicChartController::valueRange() const {
    if (_values.empty()) return {0.0, 0.0};
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const auto& point : _values) {
        lo = std::min(lo, point.second);
        hi = std::max(hi, point.second);
    }
    if (lo == hi) {
        // A flat line needs a range with some height: 50 gives 45 to 55 and -20 gives -22 to -18.
        // Ten percent of zero would add nothing, so zero gets -1 to 1.
        const double pad = lo == 0.0 ? 1.0 : std::abs(lo) * 0.1;
        return {lo - pad, hi + pad};
    }
    return {lo, hi};
}

QString TopicChartController::pointLabel(const ChartPoint& point) {
    return QString::number(point.second, 'f', 1) + QStringLiteral(" | ") + localText(point.first, QStringLiteral("HH:mm:ss"));
}

void TopicChartController::selectNearest(const DateTime& time) {
    if (_values.empty()) return;
    std::size_t nearest = 0;
    qint64 best = std::numeric_limits<qint64>::max();
    for (std::size_t i = 0; i < _values.size(); ++i) {
        const qint64 d = _values[i].first.microsecondsSince(time);
        const qint64 distance = d < 0 ? -d : d;
        // The strict comparison keeps the earlier index on a tie: for points at 10 s and 20 s and
        // a request for 15 s, the first in the list wins.
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < _values.size(); ++i) {
        if (_values[i].first.isAtSameMomentAs(_values[nearest].first)) indexes.push_back(i);
    }
    select(std::move(indexes));
}

void TopicChartController::selectNearest(double msSinceEpoch) {
    if (!std::isfinite(msSinceEpoch)) return;
    // Clamped well inside what a 64-bit count of microseconds holds.
    const double clamped = std::clamp(msSinceEpoch, -9.0e15, 9.0e15);
    // Microseconds keep a fraction of a millisecond that a chart position may carry: 1500.25
    // becomes 1500250 µs.
    selectNearest(DateTime::fromMicrosecondsSinceEpoch(qint64(std::llround(clamped * 1000.0))));
}

void TopicChartController::clearSelection() { select({}); }

// Picking the same points again returns early and emits nothing. The indexes are used unchecked,
// so they must lie within _values.
void TopicChartController::select(std::vector<std::size_t> indexes) {
    if (indexes == _selected) return;
    _selected = std::move(indexes);
    if (!_selected.empty()) {
        _chartValues.clear();
        for (std::size_t i : _selected) _chartValues.add(_values[i]);
    }
    Q_EMIT selectionChanged();
}

QStringList TopicChartController::selectionLabels() const {
    QStringList out;
    // A label only while a selected point exists; each one shows the
    // selected point at its own position.
    if (_selected.empty()) return out;
    for (const auto& point : _chartValues.values()) out << pointLabel(point);
    return out;
}

QVariantList TopicChartController::selectionAsVariantList() const {
    QVariantList out;
    const QStringList labels = selectionLabels();
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // Labels are made from these same values in the same order, so one index serves both;
        // without a selection there are no labels and the loop does not run.
        const ChartPoint& point = _chartValues.values()[std::size_t(i)];
        out.append(QVariantMap{{QStringLiteral("time"), double(point.first.millisecondsSinceEpoch())},
                               {QStringLiteral("value"), point.second},
                               {QStringLiteral("label"), labels[i]}});
    }
    return out;
}

namespace {

// Makes `wanted` the series' horizontal axis in place of `other`; the one
// not in use is hidden.
void useTimeAxis(QXYSeries& series, QAbstractAxis* wanted, QAbstractAxis* other) {
    QChart* chart = series.chart();
    if (!chart || !wanted) return;
    // Qt Charts attaches an axis to a series only if the chart already holds that axis, so adding
    // comes before attaching. The replaced axis is detached but stays in the chart, ready for the
    // next switch.
    if (!chart->axes(Qt::Horizontal).contains(wanted)) chart->addAxis(wanted, Qt::AlignBottom);
    if (!series.attachedAxes().contains(wanted)) {
        if (other && series.attachedAxes().contains(other)) series.detachAxis(other);
        series.attachAxis(wanted);
    }
    wanted->setVisible(true);
    if (other) other->setVisible(false);
}

}  // namespace

// Each argument is cast by itself, and one that is null or of another type only skips its own
// part.
void TopicChartController::applyTo(QObject* series, QObject* tickAxis, QObject* autoAxis, QObject* valueAxis) const {
    auto* ticks = qobject_cast<QCategoryAxis*>(tickAxis);
    auto* automatic = qobject_cast<QAbstractAxis*>(autoAxis);
    if (auto* xy = qobject_cast<QXYSeries*>(series)) {
        QList<QPointF> points;
        points.reserve(qsizetype(_values.size()));
        for (const auto& [time, value] : _values) points.append(QPointF(double(time.millisecondsSinceEpoch()), value));
        if (_values.empty()) useTimeAxis(*xy, automatic, ticks);
        else useTimeAxis(*xy, ticks, automatic);
        xy->replace(points);
    }
    if (ticks) {
        const QStringList old = ticks->categoriesLabels();
        // Old categories go first, because the axis ignores an appended label it already has. The
        // loop runs over a copy of the labels, as remove changes the axis's own list.
        for (const QString& label : old) ticks->remove(label);
        const std::vector<AxisTick> wanted = axisTicks();
        if (!wanted.empty()) {
            // The first category starts and ends at the first tick and each later one ends at its
            // own tick, which is why axisTicks has to be ascending.
            ticks->setStartValue(double(wanted.front().ms));
            for (const AxisTick& tick : wanted) ticks->append(tick.label, double(tick.ms));
            const auto [lo, hi] = timeRange();
            // Ticks follow the ends of the list while the range follows all points, so an unsorted
            // list still fits. A single instant puts its one tick in the middle of two seconds.
            ticks->setRange(double(lo), double(hi));
        }
    }
    if (auto* axis = qobject_cast<QValueAxis*>(valueAxis); axis && !_values.empty()) {
        const auto [lo, hi] = valueRange();
        axis->setRange(lo, hi);
        // Rounds the range set just before, so the order matters. Without values the axis keeps
        // its previous range.
        axis->applyNiceNumbers();
    }
}
