#pragma once

#include <QString>

// Size, weight and family of a text; an empty family is the theme's font.
struct VlmTextStyle {
    double size = 14;
    int weight = 400;
    QString family;
    bool operator==(const VlmTextStyle&) const = default;
};
