/*
 * Holds the padding, alignment and sizes of a form's footer as one comparable value; a bare
 * instance has zero sizes and an empty alignment, so a changed look should start from defaults().
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include <QString>

// The look of a form's footer.
struct VlmFormFooterThemeData {
    VlmInsets padding{};
    QString wrapAlignment{};
    double height{};
    double dividerThickness{};
    double iconSize{};
    double spacing{};

    static VlmFormFooterThemeData defaults() {
        VlmFormFooterThemeData t;
        t.padding = VlmInsets::symmetric(8, 0);
        t.wrapAlignment = QStringLiteral("start");
        t.height = 24;
        t.dividerThickness = 2;
        t.iconSize = 18;
        t.spacing = 8;
        return t;
    }
    bool operator==(const VlmFormFooterThemeData&) const = default;
};
