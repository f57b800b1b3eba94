#pragma once

// Regular expressions that come from users and imported files and run on
// broker topics on the one event loop. Each match runs with a budget, so a
// pattern such as (a+)+$ on a long level cannot freeze the program: a match
// that exhausts its budget counts as no match, and the first time a pattern
// does so it is reported (logging category "ombrix.pattern", off by
// default) and remembered (`budgetExhausted`).
//
// Patterns are case-sensitive and single-line, in ECMAScript's syntax as far
// as the engine (PCRE2) shares it.

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

class BoundedPattern {
public:
    // Backtracking steps one match may take (PCRE2's match limit), and how
    // deep its backtracking may nest. A topic level of 65,535 characters
    // against the worst pattern gives up within a few milliseconds.
    static constexpr int kMatchLimit = 100000;
    static constexpr int kDepthLimit = 10000;

    // The compiled pattern, or none when `source` does not compile (also
    // when it tries to set the engine's limits itself).
    static std::optional<BoundedPattern> compile(const QString& source);
    // Why `source` does not compile, or none when it does.
    static std::optional<QString> errorOf(const QString& source);

    const QString& source() const { return _state->source; }

    // The first match tried at the start of `value`, in the engine's order
    // of preference, ends exactly at its end. No anchors are needed (and
    // none are added: the pattern a|ab refuses ab).
    bool matchesWhole(QStringView value) const;
    // The first match at or after `from`: its start and end, or none.
    std::optional<std::pair<qsizetype, qsizetype>> find(QStringView text, qsizetype from = 0) const;

    // Whether any match of this pattern (or of a copy of it) ran out of its
    // budget.
    bool budgetExhausted() const { return _state->exhausted; }
    // Matches of all patterns that ran out of their budget, for tests.
    static qint64 exhaustedMatches();

private:
    struct State {
        QString source;
        QRegularExpression expression;
        bool exhausted = false;
    };
    explicit BoundedPattern(std::shared_ptr<State> state) : _state(std::move(state)) {}
    // False when the match ran out of its budget; then also reported.
    bool finished(const QRegularExpressionMatch& match) const;

    std::shared_ptr<State> _state;
};
