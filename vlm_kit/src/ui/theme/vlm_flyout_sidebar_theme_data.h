/*
 * Holds the measures, paddings and placeholder icon of a fly-out side bar as one comparable value.
 * A bare instance is all zeros, and defaults() fills every member. The brightness alters none of
 * the sizes and is only stored, yet it is compared too, so the light and dark defaults differ in
 * that one member.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"

// The look of a fly-out side bar. Its defaults depend on the brightness.
struct VlmFlyoutSidebarThemeData {
    double elevation{};
    VlmInsets footerDividerPadding{};
    double footerHeight{};
    VlmInsets groupDividerPadding{};
    VlmInsets headerPadding{};
    int iconModePlaceholderIcon{};
    double iconModeWidth{};
    double itemBorderRadius{};
    VlmInsets itemDividerPadding{};
    double itemHeight{};
    double width{};
    double collapsedBreakpoint{};
    double iconSize{};
    double badgeSize{};
    double spacing{};
    double panelBorderRadius{};
    bool dark{};

    static VlmFlyoutSidebarThemeData defaults(bool dark) {
        VlmFlyoutSidebarThemeData t;
        t.elevation = 1;
        t.footerDividerPadding = VlmInsets::symmetric(8, 0);
        t.footerHeight = 56;
        t.groupDividerPadding = VlmInsets::symmetric(12, 8);
        t.headerPadding = VlmInsets::all(16);
        t.iconModePlaceholderIcon = 0xE5D2;
        t.iconModeWidth = 72;
        // Far above 28, half the item height of 56, the radius at which an item's ends are already
        // fully round.
        t.itemBorderRadius = 100;
        t.itemDividerPadding = VlmInsets::symmetric(16, 4);
        t.itemHeight = 56;
        t.width = 250;
        t.collapsedBreakpoint = 200;
        t.iconSize = 24;
        t.badgeSize = 18;
        t.spacing = 12;
        t.panelBorderRadius = 24;
        t.dark = dark;
        return t;
    }
    bool operator==(const VlmFlyoutSidebarThemeData&) const = default;
};
