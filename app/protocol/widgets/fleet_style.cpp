/*
 * Chooses colours for a vehicle's status, a zone's type and a connection state. These are plain
 * lookups without state of their own, and values they do not recognise get a neutral fallback
 * instead of failing.
 */
#include "app/protocol/widgets/fleet_style.h"

#include "app/widgets/custom_theme.h"

QColor FleetStyle::colorOf(VehicleStatus status) {
    const CustomColors custom = ThemeDataEx::custom();
    switch (status) {
    case VehicleStatus::offline:
    case VehicleStatus::connectionBroken: return custom.danger;
    case VehicleStatus::error: return QColor::fromRgba(CustomTheme::kError);
    case VehicleStatus::warning: return custom.warning;
    case VehicleStatus::driving: return custom.success;
    case VehicleStatus::hibernating:
    case VehicleStatus::idle:
    // Leaves the switch for the shared inactive colour, which also covers a value outside the
    // enum.
    case VehicleStatus::unknown: break;
    }
    return custom.inactive;
}

QColor FleetStyle::zoneColorOf(const QString& zoneType) {
    // Matches exact text including case, so "blocked" would get the primary colour.
    if (zoneType == QLatin1String("BLOCKED")) return QColor::fromRgba(CustomTheme::kError);
    if (zoneType == QLatin1String("SPEED_LIMIT")) return ThemeDataEx::custom().warning;
    return QColor::fromRgba(CustomTheme::kPrimary);
}

QColor FleetStyle::connectionColorOf(const std::optional<QString>& connectionState) {
    const CustomColors custom = ThemeDataEx::custom();
    // An absent state looks the same as an unrecognised one.
    if (!connectionState) return custom.inactive;
    if (*connectionState == QLatin1String("ONLINE")) return custom.success;
    if (*connectionState == QLatin1String("OFFLINE") || *connectionState == QLatin1String("CONNECTION_BROKEN"))
        return custom.danger;
    return custom.inactive;
}
