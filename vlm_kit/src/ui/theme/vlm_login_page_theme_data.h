/*
 * Holds the sizes, padding and placement names of a login page as one comparable value. Positions
 * and alignments are plain strings that are not checked here, and a bare instance leaves them
 * empty and the sizes at 0, so a usable layout starts from defaults().
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include <QString>

// The layout of a login page.
struct VlmLoginPageThemeData {
    QString imagePosition{};
    QString titleAlignment{};
    double titleSize{};
    double spacing{};
    double logoWidth{};
    double formWidth{};
    double buttonHeight{};
    double imageWidth{};
    double logoHeight{};
    VlmInsets padding{};

    static VlmLoginPageThemeData defaults() {
        VlmLoginPageThemeData t;
        t.imagePosition = QStringLiteral("left");
        t.titleAlignment = QStringLiteral("center");
        t.titleSize = 32;
        t.spacing = 32;
        t.logoWidth = 240;
        t.formWidth = 300;
        t.buttonHeight = 64;
        t.imageWidth = 640;
        t.logoHeight = 120;
        t.padding = VlmInsets::all(48);
        return t;
    }
    bool operator==(const VlmLoginPageThemeData&) const = default;
};
