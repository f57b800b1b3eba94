/*
 * Names six grid sizes and says whether to snap to them, all as one comparable value. In a bare
 * instance every size is 0 by 0, so code that divides by a grid size needs defaults() or sizes of
 * its own.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include "vlm_kit/src/ui/theme/vlm_layout_grid_config.h"

// The sizes of the layout grid.
struct VlmLayoutGridThemeData {
    VlmLayoutGridConfig tiny{};
    VlmLayoutGridConfig small{};
    VlmLayoutGridConfig medium{};
    VlmLayoutGridConfig large{};
    VlmLayoutGridConfig huge{};
    VlmLayoutGridConfig form{};
    bool snapToGrid{};

    static VlmLayoutGridThemeData defaults() {
        VlmLayoutGridThemeData t;
        t.tiny = VlmLayoutGridConfig{8, 8};
        t.small = VlmLayoutGridConfig{16, 16};
        t.medium = VlmLayoutGridConfig{24, 24};
        t.large = VlmLayoutGridConfig{32, 32};
        t.huge = VlmLayoutGridConfig{48, 48};
        // Equal to small by default but stored apart, so changing small leaves form rows alone.
        t.form = VlmLayoutGridConfig{16, 16};
        t.snapToGrid = true;
        return t;
    }
    bool operator==(const VlmLayoutGridThemeData&) const = default;
};
