/*
 * Holds the paddings, sizes and text styles of a card as one value that is compared member by
 * member. A bare instance has zero paddings and no divider, so start from defaults() and then
 * change members.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include "vlm_kit/src/ui/theme/vlm_text_style.h"
#include <QString>

// The look of a card.
struct VlmCardThemeData {
    VlmInsets padding{};
    VlmInsets margin{};
    VlmInsets headerPadding{};
    VlmInsets contentPadding{};
    QString crossAxisAlignment{};
    double borderRadius{};
    VlmTextStyle titleStyle{};
    VlmTextStyle subtitleStyle{};
    bool showDivider{};
    double iconSize{};

    static VlmCardThemeData defaults() {
        VlmCardThemeData t;
        t.padding = VlmInsets::all(16);
        t.margin = VlmInsets{};
        // Insets run left, top, right, bottom, so this leaves 12 below the header and nothing on
        // the other sides.
        t.headerPadding = VlmInsets{0, 0, 0, 12};
        t.contentPadding = VlmInsets{48, 0, 48, 16};
        t.crossAxisAlignment = QStringLiteral("start");
        t.borderRadius = 8;
        t.titleStyle = VlmTextStyle{14, 600, {}};
        t.subtitleStyle = VlmTextStyle{14, 600, {}};
        t.showDivider = true;
        t.iconSize = 12;
        return t;
    }
    bool operator==(const VlmCardThemeData&) const = default;
};
