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
    VdaAction() = default;
    VdaAction(QString id, QString type, QString blocking = QStringLiteral("NONE"),
              std::optional<QString> description = std::nullopt, std::vector<VdaActionParameter> params = {},
              std::optional<bool> canRetry = std::nullopt)
        : actionId(std::move(id)),
          actionType(std::move(type)),
          blockingType(std::move(blocking)),
          descriptor(std::move(description)),
          parameters(std::move(params)),
          retriable(canRetry) {}

    QString actionId;
    QString actionType;
    QString blockingType = QStringLiteral("NONE");
    std::optional<QString> descriptor;
    std::vector<VdaActionParameter> parameters;
    std::optional<bool> retriable;  // version 3 only

    bool operator==(const VdaAction&) const = default;
};
