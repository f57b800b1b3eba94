/*
 * Gathers the measures, icons, colours, text styles and cursor names of a data table in one value
 * that can be copied and compared. A bare instance has zero heights and widths, so a usable look
 * starts from defaults(), which takes the brightness and records it. That flag takes part in the
 * comparison, so the light and dark defaults are never equal, although their sizes agree.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include "vlm_kit/src/ui/theme/vlm_text_style.h"
#include <QColor>
#include <QString>

// The look of a data table. Its defaults depend on the brightness.
struct VlmDataTableThemeData {
    VlmInsets actionColumnPadding{};
    VlmInsets actionPadding{};
    int boolFalseIcon{};
    int boolTrueIcon{};
    // Records the brightness that defaults() was given; changing it later does not recompute the
    // colours.
    bool darkColorScheme{};
    double columnSpacing{};
    bool disableInteractionDuringReorder{};
    QColor focusColor{};
    bool focusRowAfterDoubleTap{};
    VlmTextStyle focusTextStyle{};
    // Alignments, cursors and the place of the reorder column are plain strings, so a misspelt
    // value compiles and is not checked here.
    QString footerMainAxisAlignment{};
    VlmInsets footerPadding{};
    QColor footerRowDividerColor{};
    double footerRowDividerHeight{};
    double footerRowDividerThickness{};
    double footerRowHeight{};
    VlmTextStyle footerTextStyle{};
    double headerRowHeight{};
    double dataRowHeight{};
    double checkboxColumnWidth{};
    double iconSize{};
    VlmTextStyle headerTextStyle{};
    VlmTextStyle cellTextStyle{};
    QString reorderCursor{};
    QString reorderingCursor{};
    QString reorderColumnPosition{};

    static VlmDataTableThemeData defaults(bool dark) {
        VlmDataTableThemeData t;
        // The horizontal value comes first: 8 on the left and right, 0 above and below.
        t.actionColumnPadding = VlmInsets::symmetric(8, 0);
        t.actionPadding = VlmInsets::all(4);
        t.boolFalseIcon = 0xE5CD;
        t.boolTrueIcon = 0xE5CA;
        t.darkColorScheme = dark;
        t.columnSpacing = 16;
        t.disableInteractionDuringReorder = true;
        t.focusColor = dark ? QColor(0x1FFFFFFFu) : QColor(0x1F000000u);
        t.focusRowAfterDoubleTap = true;
        // Has the size and family of cellTextStyle and differs only in weight, 700 against 400.
        t.focusTextStyle = VlmTextStyle{14, 700, {}};
        t.footerMainAxisAlignment = QStringLiteral("end");
        t.footerPadding = VlmInsets::symmetric(16, 8);
        t.footerRowDividerColor = dark ? QColor(0x1FFFFFFFu) : QColor(0x1F000000u);
        t.footerRowDividerHeight = 1;
        t.footerRowDividerThickness = 1;
        t.footerRowHeight = 48;
        t.footerTextStyle = VlmTextStyle{12, 400, {}};
        t.headerRowHeight = 40;
        t.dataRowHeight = 36;
        t.checkboxColumnWidth = 30;
        t.iconSize = 20;
        t.headerTextStyle = VlmTextStyle{16, 700, {}};
        t.cellTextStyle = VlmTextStyle{14, 400, {}};
        t.reorderCursor = QStringLiteral("grab");
        t.reorderingCursor = QStringLiteral("grabbing");
        t.reorderColumnPosition = QStringLiteral("start");
        return t;
    }
    bool operator==(const VlmDataTableThemeData&) const = default;
};
