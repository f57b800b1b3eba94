/*
 * Pairs a grid width with a grid height, compares them exactly and prints them as text.
 */
#pragma once

#include <QString>

// One size of the layout grid.
struct VlmLayoutGridConfig {
    double gridWidth = 0;
    double gridHeight = 0;

    // QString::number keeps six significant digits, so 8 prints as 8 but 1234567 as 1.23457e+06.
    QString toString() const {
        return QStringLiteral("VlmLayoutGridConfig(gridWidth: ") + QString::number(gridWidth) +
               QStringLiteral(", gridHeight: ") + QString::number(gridHeight) + QStringLiteral(")");
    }
    bool operator==(const VlmLayoutGridConfig&) const = default;
};
