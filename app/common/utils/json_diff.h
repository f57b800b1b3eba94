#pragma once

// Structural comparison of JSON values: deep equality, the list of changes
// with their paths, and one side printed as lines marked against the other.
// Walks are recursive over the values (depth is bounded where values come
// from payloads) and linear in their size: members are matched through a
// hash index once an object has more than a few of them.

#include "app/common/utils/json_change.h"
#include "app/common/utils/json_diff_line.h"

#include <QString>
#include <vector>

class JsonDiff {
public:
    // Objects regardless of member order; numbers by value (1 == 1.0), and
    // NaN equal to NaN. compare and lines decide equality the same way.
    static bool equal(const ordered_json& a, const ordered_json& b);

    // New members in their order (changed or added), then removed ones;
    // arrays index by index. Empty when the values are equal.
    static std::vector<JsonChange> compare(const ordered_json& oldValue, const ordered_json& newValue);

    static QString compact(const ordered_json& value);

    // The value of `side` as lines, marked against the other value. With
    // showMissing, members and elements that only the other value has are
    // printed too, marked removed.
    static std::vector<JsonDiffLine> lines(const ordered_json& oldValue, const ordered_json& currentValue,
                                           JsonDiffSide side, bool showMissing);
};
