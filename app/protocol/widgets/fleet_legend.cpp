/*
 * Measures and paints the key of the map, one row for each entry of words(). size() and paint()
 * work out row height and spacing separately with the same sums, so a change to one must be made
 * in the other or the rows no longer fit the box. The samples are drawn by FleetPainter's own
 * functions, so a change to those shows here too.
 */
#include "app/protocol/widgets/fleet_legend.h"

#include "app/protocol/widgets/fleet_painter.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace {

QString text(const QString& key) { return VlmTranslator::instance().t(key); }

QString rowText(const QString& word) { return text(QStringLiteral("fleetview.legend.") + word); }

// The rows before this index are robots; the caption goes in front of the row at it. It has to
// agree with the order of words() and with the cases in paint().
constexpr int kRobotRows = 5;

}  // namespace

QStringList FleetLegend::words() {
    // The position in this list picks the sample in paint(), so a word that is moved or added
    // needs its case there changed as well.
    return {QStringLiteral("driving"), QStringLiteral("standing"), QStringLiteral("warning"),
            QStringLiteral("error"),   QStringLiteral("offline"),  QStringLiteral("trail"),
            QStringLiteral("order"),   QStringLiteral("horizon"),  QStringLiteral("reached"),
            QStringLiteral("ahead"),   QStringLiteral("plannedpath"), QStringLiteral("intermediatepath")};
}

QSizeF FleetLegend::size(const QFont& font) {
    const QFontMetricsF metrics(font);
    // The caption has no sample beside it, so its bare width is the starting value; the rows add
    // the sample and a gap of 8.
    double widest = metrics.horizontalAdvance(text(QStringLiteral("fleetview.legend.selected")));
    for (const QString& word : words())
        widest = std::max(widest, kSampleWidth + 8 + metrics.horizontalAdvance(rowText(word)));
    const double rowHeight = std::max(kSampleHeight, metrics.height()) + 2 * kRowSpace;
    // With a font 13 high, a row is max(14, 13) + 2 * 2 = 18, so twelve rows, the gap of 4 and the
    // caption make 216 + 4 + 13 = 233, and the padding brings the box to 249.
    const double height = rowHeight * double(words().size()) + 4 + metrics.height();
    return QSizeF(std::ceil(widest) + 2 * kPadding, std::ceil(height) + 2 * kPadding);
}

void FleetLegend::paint(QPainter& painter, const QRectF& box, const FleetPainterColors& colors, const QFont& font) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(font);
    QColor background(Qt::white);
    background.setAlphaF(0.9f);
    painter.setPen(QPen(colors.grid, 1));
    painter.setBrush(background);
    // The half pixel inset puts the middle of the one pixel border on pixel centres, which keeps
    // it sharp under antialiasing and inside the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    const QFontMetricsF metrics(font);
    const double rowHeight = std::max(kSampleHeight, metrics.height()) + 2 * kRowSpace;
    double y = box.top() + kPadding;
    const double x = box.left() + kPadding;
    const QStringList all = words();
    for (int i = 0; i < all.size(); ++i) {
        if (i == kRobotRows) {
            y += 4;
            painter.setPen(colors.muted);
            painter.drawText(QPointF(x, y + metrics.ascent()), text(QStringLiteral("fleetview.legend.selected")));
            y += metrics.height();
        }
        // The sample is centred in its row: a row of 18 leaves 2 above and below the 14 of the
        // sample.
        const QRectF sample(x, y + (rowHeight - kSampleHeight) / 2, kSampleWidth, kSampleHeight);
        const QPointF middle = sample.center();
        const std::vector<QPointF> across{QPointF(sample.left() + 2, middle.y()), QPointF(sample.right() - 2, middle.y())};
        // Indexed by the row, so the order must be that of the first five words; "standing" is
        // shown by the idle status.
        static const VehicleStatus robots[] = {VehicleStatus::driving, VehicleStatus::idle, VehicleStatus::warning,
                                               VehicleStatus::error, VehicleStatus::offline};
        switch (i) {
        case 0: case 1: case 2: case 3: case 4:
            FleetPainter::drawRobot(painter, middle, robots[i], colors, 12, 0);
            break;
        case 5: FleetPainter::drawLine(painter, FleetLine::trail, across, colors); break;
        case 6: FleetPainter::drawLine(painter, FleetLine::order, across, colors); break;
        case 7: FleetPainter::drawLine(painter, FleetLine::horizon, across, colors); break;
        case 8: FleetPainter::drawNode(painter, middle, FleetNode::reached, colors); break;
        case 9: FleetPainter::drawNode(painter, middle, FleetNode::ahead, colors); break;
        case 10: FleetPainter::drawLine(painter, FleetLine::plannedPath, across, colors); break;
        case 11: FleetPainter::drawLine(painter, FleetLine::intermediatePath, across, colors); break;
        default: break;
        }
        painter.setPen(colors.text);
        // drawText() takes the baseline, hence the ascent added to the top of the centred text
        // line.
        painter.drawText(QPointF(sample.right() + 8, y + (rowHeight - metrics.height()) / 2 + metrics.ascent()),
                         rowText(all[i]));
        y += rowHeight;
    }
    painter.restore();
}
