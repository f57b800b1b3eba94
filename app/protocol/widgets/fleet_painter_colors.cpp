#include "app/protocol/widgets/fleet_painter_colors.h"

#include "app/widgets/custom_theme.h"
#include "app/protocol/widgets/fleet_style.h"

FleetPainterColors FleetPainterColors::of() {
    FleetPainterColors colors;
    colors.grid = QColor::fromRgba(0x1F000000);     // divider
    colors.text = QColor::fromRgba(0xDD000000);     // black at 87 %
    colors.muted = QColor::fromRgba(CustomTheme::kSecondaryText);  // reads at 4.5 : 1 (the grid's scale, the legend)
    // The window's theme: the grey primary and the red accent.
    colors.primary = QColor::fromRgba(CustomTheme::kPrimary);
    colors.secondary = QColor::fromRgba(CustomTheme::kAccent);
    colors.outline = QColor::fromRgba(0x8A000000);  // black at 54 %
    colors.statusColor = [](VehicleStatus status) { return FleetStyle::colorOf(status); };
    colors.zoneColor = [](const QString& type) { return FleetStyle::zoneColorOf(type); };
    return colors;
}
