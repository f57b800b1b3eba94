/*
 * Holds the place, size and visibility of a badge over an icon button as one comparable value; a
 * bare instance is invisible and has size 0, which defaults() changes.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include <QString>

// The look of a badge over an icon button.
struct VlmIconButtonOverlayThemeData {
    VlmInsets padding{};
    QString alignment{};
    double size{};
    bool visible{};

    static VlmIconButtonOverlayThemeData defaults() {
        VlmIconButtonOverlayThemeData t;
        t.padding = VlmInsets::all(8);
        t.alignment = QStringLiteral("topRight");
        t.size = 8;
        t.visible = true;
        return t;
    }
    bool operator==(const VlmIconButtonOverlayThemeData&) const = default;
};
