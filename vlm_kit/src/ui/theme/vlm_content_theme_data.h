/*
 * Holds the insets, elevation and corner radius of a content area as one comparable value; a bare
 * instance is all zeros, while defaults() gives a padding of 16 and a radius of 8.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"

// The look of a content area.
struct VlmContentThemeData {
    VlmInsets padding{};
    VlmInsets margin{};
    double elevation{};
    double borderRadius{};

    static VlmContentThemeData defaults() {
        VlmContentThemeData t;
        t.padding = VlmInsets::all(16);
        t.margin = VlmInsets{};
        t.elevation = 0;
        t.borderRadius = 8;
        return t;
    }
    bool operator==(const VlmContentThemeData&) const = default;
};
