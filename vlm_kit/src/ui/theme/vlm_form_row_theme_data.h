#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include <QString>

// The grid size of a form row.
struct VlmFormRowThemeData {
    QString gridSize{};

    static VlmFormRowThemeData defaults() {
        VlmFormRowThemeData t;
        t.gridSize = QStringLiteral("form");
        return t;
    }
    bool operator==(const VlmFormRowThemeData&) const = default;
};
