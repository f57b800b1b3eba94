#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include <QtGlobal>

// The base look of the library's controls. Its defaults depend on the brightness.
struct VlmBaseThemeData {
    bool dense{};

    static VlmBaseThemeData defaults(bool dark) {
        VlmBaseThemeData t;
        t.dense = false;
        Q_UNUSED(dark);
        return t;
    }
    bool operator==(const VlmBaseThemeData&) const = default;
};
