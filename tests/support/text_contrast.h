#pragma once

// How well a text item of a rendered screen reads: its colour as drawn (the
// colour's alpha and the opacity of the item and of every item above it mixed
// over the background) against that background, as a WCAG contrast ratio.

#include "app/widgets/custom_theme.h"

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>

namespace test_support {

// `colourProperty` names the colour to measure ("color" for Text, Label and
// TextEdit; "placeholderTextColor" for a field's placeholder). Without a
// background given, the text sits on its window's background.
inline double textContrast(const QQuickItem* item, const char* colourProperty = "color", QColor background = {}) {
    if (!background.isValid()) background = item->window() ? item->window()->color() : QColor(Qt::white);
    const QColor colour = item->property(colourProperty).value<QColor>();
    double alpha = colour.alphaF();
    for (const QQuickItem* i = item; i; i = i->parentItem()) alpha *= i->opacity();
    const auto mix = [&](double text, double under) { return alpha * text + (1 - alpha) * under; };
    const QColor drawn = QColor::fromRgbF(float(mix(colour.redF(), background.redF())),
                                          float(mix(colour.greenF(), background.greenF())),
                                          float(mix(colour.blueF(), background.blueF())));
    return ThemeDataEx::contrastRatio(drawn, background);
}

}  // namespace test_support
