/*
 * Holds the measurements and text style of a top bar as plain values that can be copied and
 * compared.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include "vlm_kit/src/ui/theme/vlm_text_style.h"

// The look of a top navigation bar. Its defaults depend on the brightness.
struct VlmTopBarNavigationThemeData {
    VlmInsets padding{};
    double topCornerRadius{};
    double height{};
    VlmTextStyle textStyle{};
    bool dark{};

    static VlmTopBarNavigationThemeData defaults(bool dark) {
        VlmTopBarNavigationThemeData t;
        t.padding = VlmInsets{26, 26, 26, 22};
        t.topCornerRadius = 4;
        t.height = 54;
        t.textStyle = VlmTextStyle{16, 400, QStringLiteral("Roboto")};
        // The one default that differs by brightness; without it the light and dark defaults would
        // compare equal.
        t.dark = dark;
        return t;
    }
    bool operator==(const VlmTopBarNavigationThemeData&) const = default;
};
