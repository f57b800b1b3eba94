#include "app/protocol/widgets/fleet_style.h"

#include "app/custom_theme.h"
#include "vlm_kit/src/ui/theme/vlm_color_scheme.h"

QColor FleetStyle::colorOf(VehicleStatus status) {
    const CustomColors custom = ThemeDataEx::custom();
    switch (status) {
    case VehicleStatus::offline:
    case VehicleStatus::connectionBroken: return custom.danger;
    case VehicleStatus::error: return VlmColorScheme::lightScheme().error;
    case VehicleStatus::warning: return custom.warning;
    case VehicleStatus::driving: return custom.success;
    case VehicleStatus::hibernating:
    case VehicleStatus::idle:
    case VehicleStatus::unknown: break;
    }
    return custom.inactive;
}

QColor FleetStyle::zoneColorOf(const QString& zoneType) {
    if (zoneType == QLatin1String("BLOCKED")) return VlmColorScheme::lightScheme().error;
    if (zoneType == QLatin1String("SPEED_LIMIT")) return ThemeDataEx::custom().warning;
    return VlmColorScheme::lightScheme().primary;
}

QColor FleetStyle::connectionColorOf(const std::optional<QString>& connectionState) {
    const CustomColors custom = ThemeDataEx::custom();
    if (!connectionState) return custom.inactive;
    if (*connectionState == QLatin1String("ONLINE")) return custom.success;
    if (*connectionState == QLatin1String("OFFLINE") || *connectionState == QLatin1String("CONNECTION_BROKEN"))
        return custom.danger;
    return custom.inactive;
}
