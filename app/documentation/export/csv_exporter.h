#pragma once

// Comma-separated text of the documented topics and of a check's findings,
// for spreadsheet programs: every field is quoted as needed, and a field a
// spreadsheet would take for a formula gets an apostrophe in front.

#include "app/documentation/engine/finding.h"
#include "app/model/documentation/topic_documentation.h"

#include <QString>
#include <vector>

class CsvExporter {
public:
    // One line per node with a topic description, in the order given.
    static QString write(const std::vector<DocNodePtr>& nodes);
    // One line per finding, in the order given.
    static QString findings(const std::vector<Finding>& findings);
    // One field ready for its line: guarded against formulas, then quoted when
    // it holds a quote, comma, CR or LF or has white space at either end.
    static QString field(const QString& text);
};
