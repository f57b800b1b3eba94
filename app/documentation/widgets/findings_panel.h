#pragma once

// The colours of finding severities, shared by the findings panel and the
// documentation tree.

#include "app/documentation/engine/finding.h"
#include "app/widgets/custom_theme.h"

#include <QColor>

class FindingsPanel {
public:
    // Icons and marks: the theme's error colour for errors, the warning
    // orange for warnings.
    static QColor colorOf(FindingSeverity severity);
    // Text of a severity: its colour darkened no further than needed to read
    // at 4.5 : 1 on `background` (the window's by default).
    static QColor textColorOf(FindingSeverity severity,
                              const QColor& background = QColor::fromRgba(CustomTheme::kWindowBackground));
};
