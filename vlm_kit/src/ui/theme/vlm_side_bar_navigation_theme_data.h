/*
 * Holds the measures, offsets and hover colour of a side navigation bar as one comparable value.
 * The brightness is stored and compared but selects none of the other defaults. A bare instance
 * has a width of 0, so a visible bar starts from defaults().
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include <QColor>

// The look of a side navigation bar. Its defaults depend on the brightness.
struct VlmSideBarNavigationThemeData {
    VlmInsets itemPadding{};
    double elevation{};
    double hoverOffset{};
    double width{};
    double iconSize{};
    double trailingIconSize{};
    double leadingSize{};
    double trailingSize{};
    double indent{};
    double borderRadius{};
    QColor hoverColor{};
    double dividerThickness{};
    int selectedFontWeight{};
    bool dark{};

    static VlmSideBarNavigationThemeData defaults(bool dark) {
        VlmSideBarNavigationThemeData t;
        t.itemPadding = VlmInsets::symmetric(12, 6);
        t.elevation = 0;
        t.hoverOffset = -4;
        t.width = 180;
        t.iconSize = 24;
        t.trailingIconSize = 20;
        t.leadingSize = 24;
        t.trailingSize = 20;
        t.indent = 0;
        t.borderRadius = 4;
        t.hoverColor = QColor(0xFEDCDCDCu);
        t.dividerThickness = 1;
        t.selectedFontWeight = 700;
        t.dark = dark;
        return t;
    }
    bool operator==(const VlmSideBarNavigationThemeData&) const = default;
};
