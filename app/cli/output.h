#pragma once

#include "app/cli/output_level.h"
#include "app/common/utils/json_qt.h"

#include <QString>
#include <optional>

// Where a command reports: named events with a data map, a line for people
// and a level; errors. One call gives both the text and the JSON form.
class Output {
public:
    virtual ~Output() = default;

    // `data` is a JSON object whose entries keep the order in which the
    // command built them.
    virtual void event(const QString& name, const ordered_json& data, const std::optional<QString>& text = std::nullopt,
                       OutputLevel level = OutputLevel::info) = 0;
    virtual void error(const QString& message, const ordered_json& data = ordered_json::object()) = 0;
};
