/*
 * Builds the two fixed colour schemes and looks up their colours by role name. Both builders start
 * from an empty scheme and fill every role, so neither leaves an invalid colour behind. role()
 * works on whichever scheme it is called on, so one role name can give different colours in light
 * and dark.
 */
#include "vlm_kit/src/ui/theme/vlm_color_scheme.h"

VlmColorScheme VlmColorScheme::lightScheme() {
    VlmColorScheme s;
    s.dark = false;
    s.primary = QColor(0xFF6750A4u);
    s.onPrimary = QColor(0xFFFFFFFFu);
    s.surface = QColor(0xFFFEF7FFu);
    s.onSurface = QColor(0xFF1D1B20u);
    s.onSurfaceVariant = QColor(0xFF49454Fu);
    s.surfaceBright = QColor(0xFFFEF7FFu);
    s.surfaceContainerLowest = QColor(0xFFFFFFFFu);
    s.surfaceContainerHighest = QColor(0xFFE6E0E9u);
    s.error = QColor(0xFFB3261Eu);
    s.onError = QColor(0xFFFFFFFFu);
    s.errorContainer = QColor(0xFFF9DEDCu);
    s.onErrorContainer = QColor(0xFF410E0Bu);
    s.outline = QColor(0xFF79747Eu);
    // This is onSurface at alpha 0x61, 97 of 255 or about 38 percent, so the final shade depends
    // on what lies below.
    s.disabled = QColor::fromRgba(0x611D1B20u);  // QColor(QRgb) would drop the alpha
    return s;
}

VlmColorScheme VlmColorScheme::darkScheme() {
    VlmColorScheme s;
    s.dark = true;
    s.primary = QColor(0xFFD0BCFFu);
    s.onPrimary = QColor(0xFF381E72u);
    s.surface = QColor(0xFF141218u);
    s.onSurface = QColor(0xFFE6E0E9u);
    s.onSurfaceVariant = QColor(0xFFCAC4D0u);
    // Lighter than surface in this scheme, while the light scheme uses one value for both.
    s.surfaceBright = QColor(0xFF3B383Eu);
    s.surfaceContainerLowest = QColor(0xFF0F0D13u);
    s.surfaceContainerHighest = QColor(0xFF36343Bu);
    s.error = QColor(0xFFF2B8B5u);
    s.onError = QColor(0xFF601410u);
    s.errorContainer = QColor(0xFF8C1D18u);
    s.onErrorContainer = QColor(0xFFF9DEDCu);
    s.outline = QColor(0xFF938F99u);
    s.disabled = QColor::fromRgba(0x61E6E0E9u);
    return s;
}

// Compares the name with the known roles one by one and minds the case, so "Primary" finds
// nothing. A new colour member needs its own line here, or a lookup by its name falls through to
// the invalid colour at the end.
QColor VlmColorScheme::role(const QString& name) const {
    if (name == QLatin1String("primary")) return primary;
    if (name == QLatin1String("onPrimary")) return onPrimary;
    if (name == QLatin1String("surface")) return surface;
    if (name == QLatin1String("onSurface")) return onSurface;
    if (name == QLatin1String("onSurfaceVariant")) return onSurfaceVariant;
    if (name == QLatin1String("surfaceBright")) return surfaceBright;
    if (name == QLatin1String("surfaceContainerLowest")) return surfaceContainerLowest;
    if (name == QLatin1String("surfaceContainerHighest")) return surfaceContainerHighest;
    if (name == QLatin1String("error")) return error;
    if (name == QLatin1String("onError")) return onError;
    if (name == QLatin1String("errorContainer")) return errorContainer;
    if (name == QLatin1String("onErrorContainer")) return onErrorContainer;
    if (name == QLatin1String("outline")) return outline;
    if (name == QLatin1String("disabled")) return disabled;
    return {};
}
