/*
 * Holds the spacing, insets and alignment of a group of form rows as one value that is compared
 * member by member.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include <QString>

// The look of a group of form rows.
struct VlmFormGroupThemeData {
    double spacing{};
    VlmInsets padding{};
    VlmInsets margin{};
    VlmInsets titlePadding{};
    QString crossAxisAlignment{};

    static VlmFormGroupThemeData defaults() {
        VlmFormGroupThemeData t;
        t.spacing = 0;
        // Left, top, right, bottom: the only space is 16 at the lower edge.
        t.padding = VlmInsets{0, 0, 0, 16};
        t.margin = VlmInsets{};
        t.titlePadding = VlmInsets{};
        t.crossAxisAlignment = QStringLiteral("start");
        return t;
    }
    bool operator==(const VlmFormGroupThemeData&) const = default;
};
