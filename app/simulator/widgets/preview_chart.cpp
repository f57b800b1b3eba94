/*
 * Scales a list of sample values to a line across the item and paints it over a baseline. Only the
 * values are stored; each paint works the points out again from the current size, so a resize
 * needs no extra bookkeeping.
 */
#include "app/simulator/widgets/preview_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

PreviewChart::PreviewChart(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &PreviewChart::styleChanged, this, [this] { update(); });
}

QVariantList PreviewChart::numbers() const {
    QVariantList list;
    for (double v : _values) list << v;
    return list;
}

void PreviewChart::setNumbers(const QVariantList& numbers) {
    std::vector<double> values;
    values.reserve(std::size_t(numbers.size()));
    for (const QVariant& n : numbers) values.push_back(n.toDouble());
    setValues(std::move(values));
}

void PreviewChart::setValues(std::vector<double> values) {
    // Equal values return early, so a binding that writes the same list again causes neither a
    // repaint nor a change signal.
    if (values == _values) return;
    _values = std::move(values);
    update();
    Q_EMIT numbersChanged();
}

std::vector<QPointF> PreviewChart::linePoints(const std::vector<double>& values, double width, double height) {
    std::vector<QPointF> points;
    // A single value would make `last` zero and the division below meaningless; an empty list has
    // no minimum to read.
    if (values.size() < 2) return points;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // Equal values would give a range of 0, so 1 stands in and they all land at height - 4.
    // Otherwise, 0, 5, 10 in an area of 100 × 48 give (0, 44), (50, 24) and (100, 4).
    const double range = *hi - *lo == 0 ? 1 : *hi - *lo;
    const double last = double(values.size() - 1);
    points.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        points.emplace_back(double(i) * width / last, (1 - (values[i] - *lo) / range) * (height - 8) + 4);
    return points;
}

void PreviewChart::paint(QPainter* painter) {
    const double w = width();
    const double h = height();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(baselineColor, 1));
    painter->drawLine(QPointF(0, h - 1.5), QPointF(w, h - 1.5));
    const std::vector<QPointF> points = linePoints(_values, w, h);
    if (points.empty()) return;
    QPainterPath path(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    painter->setPen(QPen(lineColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
}
