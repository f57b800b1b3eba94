#pragma once

#include "app/common/utils/json_qt.h"
#include "app/protocol/interpreted_row.h"
#include "app/protocol/interpreted_value.h"

#include <QString>
#include <variant>
#include <vector>

// What every block of an interpretation has: an id that stays the same
// across messages (the viewer remembers per id whether the user collapsed
// the block) and a heading.
struct InterpretedSection {
    QString id;
    QString title;
};

// Labels and values, shown as two columns.
struct KeyValueSection : InterpretedSection {
    std::vector<InterpretedValue> values;
};

// A table with headings.
struct TableSection : InterpretedSection {
    std::vector<QString> columns;
    std::vector<InterpretedRow> rows;
};

// The message fields no other section shows, shown as indented JSON.
struct RawSection : InterpretedSection {
    ordered_json data = ordered_json::object();
};

// One section of any kind.
using AnyInterpretedSection = std::variant<KeyValueSection, TableSection, RawSection>;

inline const InterpretedSection& sectionHeading(const AnyInterpretedSection& section) {
    return std::visit([](const auto& s) -> const InterpretedSection& { return s; }, section);
}
