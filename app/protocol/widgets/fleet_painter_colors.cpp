#include "app/protocol/widgets/fleet_painter_colors.h"

#include "app/protocol/widgets/fleet_style.h"
#include "vlm_kit/src/ui/theme/vlm_color_scheme.h"

FleetPainterColors FleetPainterColors::of() {
    const VlmColorScheme scheme = VlmColorScheme::lightScheme();
    FleetPainterColors colors;
    colors.grid = QColor::fromRgba(0x1F000000);     // divider
    colors.text = QColor::fromRgba(0xDD000000);     // black at 87 %
    colors.muted = QColor::fromRgba(0x8A000000);    // hint
    colors.primary = scheme.primary;
    colors.secondary = QColor::fromRgba(0xFFFF5252);  // the red accent
    colors.outline = QColor::fromRgba(0x8A000000);  // black at 54 %
    colors.statusColor = [](VehicleStatus status) { return FleetStyle::colorOf(status); };
    colors.zoneColor = [](const QString& type) { return FleetStyle::zoneColorOf(type); };
    return colors;
}
