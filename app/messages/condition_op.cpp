/*
 * Looks up the token and the printable name of an operator; one without a table entry gets an
 * empty token.
 */
#include "app/messages/condition_op.h"

QString conditionOpToken(ConditionOp op) {
    for (const auto& [token, tokenOp] : kConditionOpTokens) {
        if (tokenOp == op) return QString::fromUtf16(token.data(), qsizetype(token.size()));
    }
    return {};
}

QString toString(ConditionOp op) { return QStringLiteral("ConditionOp.") + kConditionOpNames.name(op); }
