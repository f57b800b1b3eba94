#pragma once

#include "app/common/utils/json_qt.h"

#include <QtGlobal>
#include <array>

// The colour in which a topic or a subscription is shown, as a 32-bit ARGB
// value (alpha in the top byte, then red, green, blue).
class TopicColor {
public:
    TopicColor() = default;
    explicit TopicColor(quint32 argb) : color(argb) {}

    quint32 color = 0xFF000000u;

    // The palette that new subscriptions draw from, in this order: indigo,
    // blue, pink, amber accent, deep purple, orange, deep orange, brown,
    // green, teal, lime.
    static const std::array<TopicColor, 11> defaultColors;

    // One of the default colours, chosen uniformly by a fresh generator.
    static TopicColor random();

    // {"color": <ARGB as a non-negative integer>}
    ordered_json toJson() const;
    // Any JSON number is accepted; it is truncated and its low 32 bits are
    // the four channels. Throws TypeError without a number under "color".
    static TopicColor fromJson(const ordered_json& json);

    bool operator==(const TopicColor&) const = default;
};
