/*
 * Turns an interpretation into one JSON object for comparing messages. `shownForm` visits each
 * section with `SectionForm`, which picks the JSON shape by section type; levels, actions and
 * muted marks are left out, so they make no difference to a comparison.
 */
#include "app/protocol/interpretation.h"

namespace {

struct SectionForm {
    ordered_json operator()(const KeyValueSection& section) const {
        ordered_json values = ordered_json::object();
        for (const InterpretedValue& value : section.values) values[value.label.toStdString()] = value.value;
        return values;
    }
    ordered_json operator()(const TableSection& section) const {
        ordered_json rows = ordered_json::array();
        for (const InterpretedRow& row : section.rows) {
            ordered_json cells = ordered_json::object();
            for (std::size_t i = 0; i < row.cells.size(); ++i) {
                // Cells beyond the headings are named by position from 1: with two columns, the
                // third cell gets the key "3". A short row simply lacks the keys.
                const QString column = i < section.columns.size() ? section.columns[i] : QString::number(i + 1);
                cells[column.toStdString()] = row.cells[i];
            }
            rows.push_back(std::move(cells));
        }
        return rows;
    }
    ordered_json operator()(const RawSection& section) const { return section.data; }
};

}  // namespace

ordered_json Interpretation::shownForm() const {
    ordered_json form = ordered_json::object();
    form["summary"] = summary;
    for (const AnyInterpretedSection& section : sections) {
        const InterpretedSection& heading = sectionHeading(section);
        const QString& key = heading.id.isEmpty() ? heading.title : heading.id;
        // Sections with the same key share one entry, and the later one's content stays.
        form[key.toStdString()] = std::visit(SectionForm{}, section);
    }
    return form;
}
