#pragma once

#include "app/common/utils/interpretation_level.h"

#include <QString>
#include <vector>

// One row of a table section: its cells in column order (a short row shows
// "" in the missing cells).
struct InterpretedRow {
    std::vector<QString> cells;
    InterpretationLevel level = InterpretationLevel::none;
    // Shown subdued (historical metrics, template parameters).
    bool muted = false;
};
