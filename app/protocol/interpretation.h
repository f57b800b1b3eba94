#pragma once

#include "app/common/utils/interpretation_level.h"
#include "app/protocol/interpreted_section.h"

#include <QString>
#include <utility>
#include <vector>

// What a protocol profile made of one payload; built by the profile and not
// changed afterwards (callers keep it per message).
struct Interpretation {
    // "B" for Sparkplug B; the message header's version for VDA 5050.
    QString version;
    // One line that says what the message is.
    QString summary;
    // The worst level found in the message.
    InterpretationLevel level = InterpretationLevel::none;
    // The blocks of the interpreted-payload view, in display order.
    std::vector<AnyInterpretedSection> sections;
    // Numbers worth charting, by series name, in the payload's order (each
    // name once).
    std::vector<std::pair<QString, double>> chartValues;

    // What the interpreted view shows, as one JSON object to compare two
    // messages by: "summary", then each section under its id (a title for a
    // section without one): a key-value section as an object of its labels,
    // a table as an array of rows, each an object of its columns, raw data
    // as it is.
    ordered_json shownForm() const;
};
