#pragma once

#include "app/common/utils/enum_names.h"

#include <QString>
#include <array>
#include <string_view>

// The comparison of a message condition.
enum class ConditionOp { equals, notEquals, greater, greaterOrEqual, less, lessOrEqual, contains, regex };

// Names of the JSON form.
inline constexpr EnumNames<ConditionOp, 8> kConditionOpNames({{
    {ConditionOp::equals, "equals"},
    {ConditionOp::notEquals, "notEquals"},
    {ConditionOp::greater, "greater"},
    {ConditionOp::greaterOrEqual, "greaterOrEqual"},
    {ConditionOp::less, "less"},
    {ConditionOp::lessOrEqual, "lessOrEqual"},
    {ConditionOp::contains, "contains"},
    {ConditionOp::regex, "regex"},
}});

// The operator tokens of the text form, in the order the reader tries them: a
// two-character token before its one-character beginning. The writer uses the
// first token of an operator.
inline constexpr std::array<std::pair<std::u16string_view, ConditionOp>, 8> kConditionOpTokens{{
    {u"==", ConditionOp::equals},
    {u"!=", ConditionOp::notEquals},
    {u">=", ConditionOp::greaterOrEqual},
    {u"<=", ConditionOp::lessOrEqual},
    {u">", ConditionOp::greater},
    {u"<", ConditionOp::less},
    {u"contains", ConditionOp::contains},
    {u"~", ConditionOp::regex},
}};

// The token of an operator ("==", "~", …).
QString conditionOpToken(ConditionOp op);

// "ConditionOp.regex" and so on.
QString toString(ConditionOp op);
