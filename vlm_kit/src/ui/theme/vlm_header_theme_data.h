/*
 * Holds the sizes, padding and visibility switches of a page header as one comparable value. In a
 * bare instance the three show flags are false, so one built without defaults() asks for no title,
 * back button or actions. The brightness is only stored and changes no other member.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include <QString>

// The look of a page header. Its defaults depend on the brightness.
struct VlmHeaderThemeData {
    VlmInsets padding{};
    double spacing{};
    double titleWidth{};
    double actionSpacing{};
    double iconSize{};
    double subtitleSize{};
    double titleSize{};
    QString mainAxisAlignment{};
    bool showBackButton{};
    bool showTitle{};
    bool showActions{};
    bool dark{};

    static VlmHeaderThemeData defaults(bool dark) {
        VlmHeaderThemeData t;
        t.padding = VlmInsets::symmetric(18, 0);
        t.spacing = 12;
        t.titleWidth = 180;
        t.actionSpacing = 8;
        t.iconSize = 16;
        t.subtitleSize = 16;
        t.titleSize = 16;
        t.mainAxisAlignment = QStringLiteral("start");
        t.showBackButton = true;
        t.showTitle = true;
        t.showActions = true;
        t.dark = dark;
        return t;
    }
    bool operator==(const VlmHeaderThemeData&) const = default;
};
