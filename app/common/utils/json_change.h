#pragma once

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_path.h"

#include <optional>

enum class JsonChangeKind { added, removed, changed };

inline constexpr EnumNames<JsonChangeKind, 3> kJsonChangeKindNames({{
    {JsonChangeKind::added, "added"},
    {JsonChangeKind::removed, "removed"},
    {JsonChangeKind::changed, "changed"},
}});

// One difference between two JSON values, at `path`.
struct JsonChange {
    JsonPath path;
    JsonChangeKind kind = JsonChangeKind::changed;
    std::optional<ordered_json> oldValue;  // none for added
    std::optional<ordered_json> newValue;  // none for removed
};
