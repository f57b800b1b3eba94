#pragma once

#include "vlm_kit/src/ui/theme/vlm_color_scheme.h"

// A colour of a theme, given either as a role of the colour scheme with a
// fallback role for schemes that lack it, or as a fixed colour. Resolved
// against the scheme of the place where it is shown, so it follows the
// toolkit's theme.
struct VlmThemeColor {
    QString role;
    QString fallbackRole;
    QColor fixed;

    static VlmThemeColor ofRole(const QString& role, const QString& fallback = QString()) { return {role, fallback, {}}; }
    static VlmThemeColor ofColor(QColor color) { return {{}, {}, color}; }

    QColor resolve(const VlmColorScheme& scheme) const {
        if (fixed.isValid()) return fixed;
        const QColor c = scheme.role(role);
        return c.isValid() ? c : scheme.role(fallbackRole);
    }
    bool operator==(const VlmThemeColor&) const = default;
};
