#include "app/protocol/vda5050/vda_zone_set_message.h"

bool VdaZone::contains(double x, double y) const {
    bool inside = false;
    if (vertices.empty()) return false;
    std::size_t j = vertices.size() - 1;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const VdaPoint& a = vertices[i];
        const VdaPoint& b = vertices[j];
        // Strict comparisons: a vertex at the height of y counts as below it,
        // and a NaN compares false everywhere, so it never flips.
        if ((a.y > y) != (b.y > y)) {
            const double xi = (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x;
            if (x < xi) inside = !inside;
        }
        j = i;
    }
    return inside;
}
