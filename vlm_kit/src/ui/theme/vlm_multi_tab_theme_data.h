/*
 * Holds the measures, offsets and text style of a tab strip as one comparable value. The
 * brightness is stored and compared but changes no other default.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include "vlm_kit/src/ui/theme/vlm_text_style.h"

// The look of a tab strip. Its defaults depend on the brightness.
struct VlmMultiTabThemeData {
    VlmInsets tabPadding{};
    double selectedOffset{};
    double hoverOffset{};
    double maxTabWidth{};
    double iconSize{};
    double closeIconSize{};
    double leadingSize{};
    double trailingSize{};
    double elevation{};
    VlmTextStyle textStyle{};
    double borderRadius{};
    double dividerThickness{};
    int selectedFontWeight{};
    bool dark{};

    static VlmMultiTabThemeData defaults(bool dark) {
        VlmMultiTabThemeData t;
        t.tabPadding = VlmInsets::symmetric(12, 6);
        // Both offsets are negative, and a hovered tab's is twice that of the selected one, -4
        // against -2.
        t.selectedOffset = -2;
        t.hoverOffset = -4;
        t.maxTabWidth = 250;
        t.iconSize = 24;
        t.closeIconSize = 20;
        t.leadingSize = 24;
        t.trailingSize = 20;
        t.elevation = 0;
        t.textStyle = VlmTextStyle{16, 400, QStringLiteral("Roboto")};
        t.borderRadius = 4;
        t.dividerThickness = 1;
        // The ordinary weight, 400, is part of textStyle; the selected tab has only this number
        // and no style of its own.
        t.selectedFontWeight = 700;
        t.dark = dark;
        return t;
    }
    bool operator==(const VlmMultiTabThemeData&) const = default;
};
