#pragma once

#include "app/protocol/widgets/fleet_painter_colors.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

class QPainter;

// The key to the fleet map's glyphs: five robot states, then, under a
// caption, the lines and nodes drawn for the selected robot. Painted into
// the canvas's lower right corner.
class FleetLegend {
public:
    static constexpr double kPadding = 8;
    static constexpr double kSampleWidth = 32;
    static constexpr double kSampleHeight = 14;
    static constexpr double kRowSpace = 2;

    // The row words in order ("fleetview.legend." + word is the row's text).
    static QStringList words();
    static QSizeF size(const QFont& font);
    static void paint(QPainter& painter, const QRectF& box, const FleetPainterColors& colors, const QFont& font);
};
