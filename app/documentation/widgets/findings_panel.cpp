/*
 * Maps a finding's severity to its mark colour, and derives from that a text colour readable on
 * the given background.
 */
#include "app/documentation/widgets/findings_panel.h"

QColor FindingsPanel::colorOf(FindingSeverity severity) {
    return severity == FindingSeverity::error ? QColor::fromRgba(CustomTheme::kError) : ThemeDataEx::custom().warning;
}

QColor FindingsPanel::textColorOf(FindingSeverity severity, const QColor& background) {
    return ThemeDataEx::readableOn(colorOf(severity), background, 4.5);
}
