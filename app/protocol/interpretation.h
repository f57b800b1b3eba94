#pragma once

#include "app/protocol/interpretation_level.h"

#include <QString>
#include <utility>
#include <vector>

// What a protocol profile made of one payload. The sections that the
// interpreted-payload view draws join with the profiles that fill them.
struct Interpretation {
    QString version;
    QString summary;
    InterpretationLevel level = InterpretationLevel::none;
    // Numbers worth charting, by series name, in the payload's order.
    std::vector<std::pair<QString, double>> chartValues;
};
