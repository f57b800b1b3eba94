#pragma once

#include "app/common/utils/json_qt.h"

#include <QString>

// A topic rewrite of a replay: a topic beginning with `from` gets `to` in
// place of that beginning.
class TopicRemap {
public:
    QString from;
    QString to;

    // {"from", "to"}
    ordered_json toJson() const;
    // Both keys required; throws TypeError otherwise.
    static TopicRemap fromJson(const ordered_json& json);

    bool operator==(const TopicRemap&) const = default;
};
