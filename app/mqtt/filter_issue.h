#pragma once

#include "app/common/utils/enum_names.h"

// What is wrong with a typed topic filter, in the order the checks run.
enum class FilterIssue { empty, shared, wildcardPosition, hasNull };

inline constexpr EnumNames<FilterIssue, 4> kFilterIssueNames({{
    {FilterIssue::empty, "empty"},
    {FilterIssue::shared, "shared"},
    {FilterIssue::wildcardPosition, "wildcardPosition"},
    {FilterIssue::hasNull, "hasNull"},
}});
