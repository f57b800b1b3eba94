#pragma once

#include "app/common/utils/json_change.h"

#include <QString>
#include <optional>

// Which value of a comparison is printed.
enum class JsonDiffSide { old, current };

inline constexpr EnumNames<JsonDiffSide, 2> kJsonDiffSideNames({{
    {JsonDiffSide::old, "old"},
    {JsonDiffSide::current, "current"},
}});

// One printed line of one side of a comparison.
struct JsonDiffLine {
    int indent = 0;                       // nesting level from 0
    QString text;                         // without indentation
    std::optional<JsonChangeKind> kind;   // none for an unchanged line
    std::optional<QString> other;         // a changed single value: the other side's compact text

    bool operator==(const JsonDiffLine&) const = default;
};
