#include "app/common/utils/bounded_pattern.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBoundedPattern, "ombrix.pattern", QtWarningMsg)

namespace {

qint64 exhaustedCount = 0;

// The budget goes in front of the pattern, which is wrapped in a group: the
// engine's own limit settings are only read at the very start, so a pattern
// that tries to raise them does not compile.
QString bounded(const QString& source) {
    return QStringLiteral("(*LIMIT_MATCH=%1)(*LIMIT_DEPTH=%2)(?:")
               .arg(BoundedPattern::kMatchLimit)
               .arg(BoundedPattern::kDepthLimit) +
           source + QLatin1Char(')');
}

}  // namespace

std::optional<QString> BoundedPattern::errorOf(const QString& source) {
    // On its own first: the wrapping group must not make "a)|(b" whole.
    const QRegularExpression alone(source);
    if (!alone.isValid()) return alone.errorString();
    const QRegularExpression wrapped(bounded(source));
    if (!wrapped.isValid()) return wrapped.errorString();
    return std::nullopt;
}

std::optional<BoundedPattern> BoundedPattern::compile(const QString& source) {
    if (!QRegularExpression(source).isValid()) return std::nullopt;
    auto state = std::make_shared<State>();
    state->source = source;
    state->expression = QRegularExpression(bounded(source));
    if (!state->expression.isValid()) return std::nullopt;
    state->expression.optimize();
    return BoundedPattern(std::move(state));
}

bool BoundedPattern::finished(const QRegularExpressionMatch& match) const {
    // A match that ended in an engine error (the budget) is not valid.
    if (match.isValid()) return true;
    ++exhaustedCount;
    if (!_state->exhausted) {
        _state->exhausted = true;
        qCInfo(lcBoundedPattern, "The pattern %s ran out of its match budget; such values count as not matching",
               qUtf8Printable(_state->source));
    }
    return false;
}

bool BoundedPattern::matchesWhole(QStringView value) const {
    const QRegularExpressionMatch m =
        _state->expression.match(value, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!finished(m)) return false;
    return m.hasMatch() && m.capturedEnd(0) == value.size();
}

std::optional<std::pair<qsizetype, qsizetype>> BoundedPattern::find(QStringView text, qsizetype from) const {
    const QRegularExpressionMatch m = _state->expression.match(text, from);
    if (!finished(m) || !m.hasMatch()) return std::nullopt;
    return std::pair(m.capturedStart(0), m.capturedEnd(0));
}

qint64 BoundedPattern::exhaustedMatches() { return exhaustedCount; }
