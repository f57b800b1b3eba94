#pragma once

#include <QColor>
#include <QString>

// The colour roles that the library's controls read from the toolkit's
// theme. Roles that a scheme may lack are invalid colours; readers then use
// the role's fallback (surface for bright surface, and so on).
struct VlmColorScheme {
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor surface;
    QColor onSurface;
    // Secondary text on surface (captions, hints, placeholders): lighter
    // than onSurface, still at least 4.5 : 1 on every surface of the scheme.
    QColor onSurfaceVariant;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerHighest;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor outline;
    QColor disabled;

    static VlmColorScheme lightScheme();
    static VlmColorScheme darkScheme();
    static VlmColorScheme forDark(bool isDark) { return isDark ? darkScheme() : lightScheme(); }

    // The colour of a role by its name ("surfaceBright"), invalid when the
    // scheme lacks it or the name is unknown.
    QColor role(const QString& name) const;

    bool operator==(const VlmColorScheme&) const = default;
};
