#pragma once

#include "app/common/utils/interpretation_level.h"

#include <QString>
#include <optional>

// One labelled value of a key-value section.
struct InterpretedValue {
    QString label;
    QString value;
    InterpretationLevel level = InterpretationLevel::none;
    // An action the view offers beside the value ("sparkplug.rebirth"), or none.
    std::optional<QString> action;
};
