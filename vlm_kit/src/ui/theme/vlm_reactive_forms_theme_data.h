/*
 * Holds the icons, colours, picker sizes and number format of the reactive form fields as one
 * comparable value. Of the colours only the fill depends on the brightness, which is also stored;
 * the three state colours are the same in light and dark.
 */
#pragma once

#include "vlm_kit/src/ui/theme/vlm_insets.h"
#include <QColor>

// The look of the reactive form fields. Its defaults depend on the brightness.
struct VlmReactiveFormsThemeData {
    int clearIcon{};
    int datePickerIcon{};
    int dropDownIcon{};
    QColor fillColor{};
    bool filled{};
    QColor multiStateTrueColor{};
    QColor multiStateFalseColor{};
    QColor multiStateNullColor{};
    double datePickerWidth{};
    double datePickerHeight{};
    int dateRangeSelectedWeight{};
    int dateRangeWeight{};
    int moneyDecimals{};
    bool unitFieldUnitFirst{};
    bool dark{};

    static VlmReactiveFormsThemeData defaults(bool dark) {
        VlmReactiveFormsThemeData t;
        t.clearIcon = 0xE5CD;
        t.datePickerIcon = 0xE916;
        t.dropDownIcon = 0xE5C5;
        // The same values as surfaceContainerLowest in the dark and light VlmColorScheme. They are
        // written out again here, so a change to that role does not reach the fields by itself.
        t.fillColor = dark ? QColor(0xFF0F0D13u) : QColor(0xFFFFFFFFu);
        t.filled = true;
        t.multiStateTrueColor = QColor(0xFFC8E6C9u);
        t.multiStateFalseColor = QColor(0xFFFFCDD2u);
        t.multiStateNullColor = QColor(0xFFFFE0B2u);
        t.datePickerWidth = 220;
        t.datePickerHeight = 300;
        t.dateRangeSelectedWeight = 700;
        t.dateRangeWeight = 400;
        t.moneyDecimals = 2;
        t.unitFieldUnitFirst = false;
        t.dark = dark;
        return t;
    }
    bool operator==(const VlmReactiveFormsThemeData&) const = default;
};
