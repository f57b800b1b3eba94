#pragma once

// Space around a box: left, top, right, bottom.
struct VlmInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static constexpr VlmInsets all(double v) { return {v, v, v, v}; }
    static constexpr VlmInsets symmetric(double horizontal, double vertical) {
        return {horizontal, vertical, horizontal, vertical};
    }
    bool operator==(const VlmInsets&) const = default;
};
