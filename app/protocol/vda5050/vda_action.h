#pragma once

#include "app/common/utils/json_qt.h"

#include <QString>
#include <optional>
#include <vector>

// One parameter of an action: a key and any JSON value.
struct VdaActionParameter {
    QString key;
    std::optional<ordered_json> value;  // none: written as null

    bool operator==(const VdaActionParameter&) const = default;
};

// An action of a node, an edge or an instantActions message. A built action
// blocks with "NONE"; a read one without "blockingType" keeps the empty text.
struct VdaAction {
    QString actionId;
    QString actionType;
    QString blockingType = QStringLiteral("NONE");
    std::optional<QString> descriptor;
    std::vector<VdaActionParameter> parameters;
    std::optional<bool> retriable;  // version 3 only

    bool operator==(const VdaAction&) const = default;
};
