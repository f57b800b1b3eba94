#pragma once

// The small Markdown subset of documentation texts as HTML that is safe to
// embed in a page: fenced code, headings, bullet and numbered lists, quotes
// and paragraphs; inline code spans, links, bare web addresses, bold and
// italic. Every character of the input reaches the output escaped; the only
// markup is the converter's own, and links survive only to http, https and
// mailto addresses, in-page anchors ("#…") and "topic:" references that the
// caller resolves.
//
// The rules are regular-expression rules; they are matched here by hand, in
// time linear in the line, so that no text (however hostile) can make a
// conversion slow.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

class MarkdownHtml {
public:
    // Maps the target of a "topic:" link, without the prefix, to a link
    // target, or to nothing.
    using Resolver = std::function<std::optional<QString>(const QString&)>;

    // The HTML of a Markdown text: zero or more lines, each ending with a
    // line feed.
    static QString convert(const QString& text, const Resolver& resolver);
    // "&", "<" and ">" as entities.
    static QString escape(QStringView text);
    // As `escape`, and the double quote as "&quot;": for attribute values.
    static QString attribute(QStringView text);
    // The URL, trimmed, begins with "http:", "https:" or "mailto:" (any case).
    static bool isSafeUrl(QStringView url);

    // A part of a line that a rule matched, as positions in the line.
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;
        QStringView of(QStringView line) const { return line.sliced(start, end - start); }
    };

    // The block rules, on one whole line: a fence line; a heading, bullet,
    // numbered or quote line with the span of its text.
    static bool _fence(QStringView line);
    static std::optional<Span> _heading(QStringView line);
    static std::optional<Span> _bullet(QStringView line);
    static std::optional<Span> _numbered(QStringView line);
    static std::optional<Span> _quote(QStringView line);

    // The inline conversion of one line.
    static QString _inline(const QString& line, const Resolver& resolver);

    // One match of an inline rule: its span and the spans of its groups
    // (group 2 empty where the rule has one group or the other alternative).
    struct InlineMatch {
        Span whole;
        Span group1;
        Span group2;
    };
    enum class InlineRule { code, link, bareUrl, bold, italic };
    // Every match of a rule, left to right, as a global replacement finds
    // them.
    static QList<InlineMatch> _matches(InlineRule rule, QStringView text);

    // White space as the rules see it (ECMAScript's), and line terminators.
    static bool _isSpace(QChar c);
    static bool _isLineTerminator(QChar c);
};
