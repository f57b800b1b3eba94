/*
 * Holds a form's gaps as comparable plain values; a default-constructed object has 0 for both,
 * while defaults() gives 16 and 8.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"

// Spacing of a form.
struct VlmBaseFormThemeData {
    double fieldSpacing{};
    double labelSpacing{};

    static VlmBaseFormThemeData defaults() {
        VlmBaseFormThemeData t;
        t.fieldSpacing = 16;
        t.labelSpacing = 8;
        return t;
    }
    bool operator==(const VlmBaseFormThemeData&) const = default;
};
