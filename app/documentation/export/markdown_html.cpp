/*
 * Converts Markdown in two layers: an outer loop sorts lines into blocks, and an inline step
 * rewrites the text of one line at a time. The inline rules run in a fixed order: code spans,
 * links, escaping, bare addresses, bold, italic. Finished code and link markup is set aside in a
 * list and replaced by a numbered token, so later rules and the escaping cannot alter it; the
 * tokens are expanded at the end. Matching is separate from replacing: a matcher returns
 * positions, which hold only for the very string it was given.
 */
#include "app/documentation/export/markdown_html.h"

#include "app/common/utils/utf8_text.h"

#include <vector>

namespace {

using Span = MarkdownHtml::Span;
using InlineMatch = MarkdownHtml::InlineMatch;

// Bounds a token on both sides. convert() removes this character from the source first, so that in
// the inline step it can only stem from token().
constexpr char16_t kTokenMark = u'\0';

// ASCII only: an accented letter is no word character, so an underscore next to one can still open
// or close emphasis.
bool isWord(QChar q) {
    const char16_t c = q.unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isDigit(QChar q) { const char16_t c = q.unicode(); return c >= u'0' && c <= u'9'; }

bool isNonSpace(QChar c) { return !MarkdownHtml::_isSpace(c); }

// Trimming white space: Unicode's White_Space and the byte-order mark.
bool isTrimSpace(QChar c) { return Utf8Text::isWhitespace(char32_t(c.unicode())); }

QStringView trimmed(QStringView s) {
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isTrimSpace(s[start])) ++start;
    while (end > start && isTrimSpace(s[end - 1])) --end;
    return s.sliced(start, end - start);
}

// Returns line.size() when nothing but white space is left, so callers test the bound before they
// read the character.
qsizetype skipSpace(QStringView line, qsizetype i) {
    while (i < line.size() && MarkdownHtml::_isSpace(line[i])) ++i;
    return i;
}

bool hasLineTerminator(QStringView line, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) {
        if (MarkdownHtml::_isLineTerminator(line[i])) return true;
    }
    return false;
}

// The rest of the line from `from` as a group that must reach the end.
std::optional<Span> restOfLine(QStringView line, qsizetype from) {
    // convert() splits at line feed and carriage return only, so U+2028 or U+2029 can still occur
    // inside a line. Such a bullet, numbered or quote line fails its rule and ends up as a
    // paragraph.
    if (hasLineTerminator(line, from, line.size())) return std::nullopt;
    return Span{from, line.size()};
}

// For each position i, the smallest j >= i for which `closes(j)` holds, or n.
std::vector<qsizetype> nextWhere(qsizetype n, const std::function<bool(qsizetype)>& closes) {
    // Filled from the right, so that each later look-up takes constant time. With n = 5 and a
    // closing mark at 3 only, entries 0 to 3 hold 3 and the rest hold 5, meaning none. The extra
    // entries make look-ups just past the end valid.
    std::vector<qsizetype> next(std::size_t(n) + 2, n);
    for (qsizetype j = n - 1; j >= 0; --j) next[std::size_t(j)] = closes(j) ? j : next[std::size_t(j) + 1];
    return next;
}

// Emphasis: an opening mark of `width` characters at i, a group of at least
// one character that holds no line terminator, and the nearest closing mark
// after it.
struct Emphasis {
    qsizetype width;
    // Called only once at least one character of content and one more are known to follow, so it
    // may read t[i + 1] unchecked.
    std::function<bool(qsizetype)> opens;
    // Called for every position of the text, the last included, so it has to check its own bounds.
    std::function<bool(qsizetype)> closes;
};

QList<InlineMatch> emphasisMatches(QStringView t, const std::vector<Emphasis>& alternatives) {
    const qsizetype n = t.size();
    // The nearest line terminator at or after each position, or n, so that a group can be tested
    // without scanning it again.
    std::vector<qsizetype> terminator(std::size_t(n) + 1, n);
    for (qsizetype i = n - 1; i >= 0; --i) {
        terminator[std::size_t(i)] = MarkdownHtml::_isLineTerminator(t[i]) ? i : terminator[std::size_t(i) + 1];
    }
    std::vector<std::vector<qsizetype>> closing;
    for (const Emphasis& e : alternatives) closing.push_back(nextWhere(n, e.closes));

    QList<InlineMatch> found;
    qsizetype i = 0;
    while (i < n) {
        bool matched = false;
        // The alternatives are tried in order at each position, and the first that fits wins.
        for (std::size_t a = 0; a < alternatives.size() && !matched; ++a) {
            const Emphasis& e = alternatives[a];
            const qsizetype content = i + e.width;
            // The bound comes first because the two tests after it read ahead.
            if (content + 1 >= n || !e.opens(i) || !isNonSpace(t[content])) continue;
            // Starts one past the first content character, so the group is never empty. In "**a**"
            // the content begins at 2, the search at 3 finds the closing mark there, and the group
            // is 2 to 3 within a whole of 0 to 5.
            const qsizetype j = closing[a][std::size_t(content + 1)];
            if (j >= n || terminator[std::size_t(content)] < j) continue;
            InlineMatch m;
            m.whole = {i, j + e.width};
            (a == 0 ? m.group1 : m.group2) = {content, j};
            found.push_back(m);
            // Going on behind the closing mark keeps the matches in order and free of overlap, as
            // replaceInto needs.
            i = j + e.width;
            matched = true;
        }
        if (!matched) ++i;
    }
    return found;
}

QString token(qsizetype index) {
    return QString(kTokenMark) + QString::number(index) + QString(kTokenMark);
}

// Replaces each match by what `replace` appends for it.
QString replaceInto(const QString& text, const QList<InlineMatch>& matches,
                    const std::function<void(QString& out, const InlineMatch&)>& replace) {
    if (matches.isEmpty()) return text;
    QString out;
    out.reserve(text.size() + text.size() / 2);
    qsizetype at = 0;
    for (const InlineMatch& m : matches) {
        // Copies the text between two matches; the matches must be ascending and must not overlap,
        // or this length would be negative.
        out += QStringView(text).sliced(at, m.whole.start - at);
        replace(out, m);
        at = m.whole.end;
    }
    out += QStringView(text).sliced(at);
    return out;
}

// Replaces each match by what `replace` makes of it.
QString replaceAll(const QString& text, const QList<InlineMatch>& matches,
                   const std::function<QString(const InlineMatch&)>& replace) {
    return replaceInto(text, matches, [&](QString& out, const InlineMatch& m) { out += replace(m); });
}

// Puts every kept piece back in place of its token; a piece may hold tokens
// of pieces kept before it.
QString expandTokens(QStringView text, const QStringList& pieces, std::vector<std::optional<QString>>& expanded) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == kTokenMark) {
            qsizetype j = i + 1;
            while (j < text.size() && isDigit(text[j])) ++j;
            // Only mark, digits, mark with an index in range counts as a token; anything else is
            // copied character by character.
            if (j > i + 1 && j < text.size() && text[j] == kTokenMark) {
                bool ok = false;
                const qsizetype index = text.sliced(i + 1, j - i - 1).toLongLong(&ok);
                if (ok && index >= 0 && index < pieces.size()) {
                    // This reference survives the recursive call because `expanded` has its full
                    // size from the start and never grows.
                    auto& piece = expanded[std::size_t(index)];
                    // Each piece is expanded once and then reused. The recursion ends because a
                    // piece can only hold tokens with smaller indexes than its own.
                    if (!piece) piece = expandTokens(pieces[index], pieces, expanded);
                    out += *piece;
                    i = j + 1;
                    continue;
                }
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

}  // namespace

bool MarkdownHtml::_isSpace(QChar q) {
    const char16_t c = q.unicode();
    switch (c) {
    case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': case u' ':
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool MarkdownHtml::_isLineTerminator(QChar q) {
    const char16_t c = q.unicode();
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// Works in a single pass, so the "&" of an entity it has just written is not escaped again. A
// second call would do so, turning "&lt;" into "&amp;lt;", hence each text must pass through here
// exactly once.
QString MarkdownHtml::escape(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

// Single quotes stay as they are, so the value has to be placed between double quotes.
QString MarkdownHtml::attribute(QStringView text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// An allow-list: a relative path or another scheme gives false. In-page anchors fail here too and
// are admitted separately by _inline.
bool MarkdownHtml::isSafeUrl(QStringView url) {
    const QStringView u = trimmed(url);
    return u.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           u.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ||
           u.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

bool MarkdownHtml::_fence(QStringView line) {
    // Text after the three marks, such as a language name, is accepted. Opening and closing fences
    // are not told apart, so "~~~" also ends a block begun with "```".
    const QStringView rest = line.sliced(skipSpace(line, 0));
    return rest.startsWith(QLatin1String("```")) || rest.startsWith(QLatin1String("~~~"));
}

std::optional<Span> MarkdownHtml::_heading(QStringView line) {
    const qsizetype i = skipSpace(line, 0);
    qsizetype p = i;
    while (p < line.size() && line[p] == u'#') ++p;
    // One to six number signs make a heading; a line with seven falls through to the other rules.
    if (p == i || p - i > 6) return std::nullopt;
    if (p >= line.size() || !_isSpace(line[p])) return std::nullopt;
    // In "## Title ## " the text starts at 3. The end moves from 12 to 11, 9 and 8 as blank, signs
    // and blank are dropped, which leaves "Title". The bound at q lets a heading without text give
    // an empty span.
    const qsizetype q = skipSpace(line, p);
    // The text is as short as it can be: trailing blanks, number signs and
    // blanks stay outside.
    qsizetype e = line.size();
    while (e > q && _isSpace(line[e - 1])) --e;
    while (e > q && line[e - 1] == u'#') --e;
    while (e > q && _isSpace(line[e - 1])) --e;
    if (hasLineTerminator(line, q, e)) return std::nullopt;
    return Span{q, e};
}

std::optional<Span> MarkdownHtml::_bullet(QStringView line) {
    const qsizetype i = skipSpace(line, 0);
    if (i >= line.size() || (line[i] != u'-' && line[i] != u'*' && line[i] != u'+')) return std::nullopt;
    // The required white space keeps lines such as "**bold** text" or "-5" from becoming bullets.
    if (i + 1 >= line.size() || !_isSpace(line[i + 1])) return std::nullopt;
    return restOfLine(line, skipSpace(line, i + 1));
}

std::optional<Span> MarkdownHtml::_numbered(QStringView line) {
    const qsizetype i = skipSpace(line, 0);
    qsizetype p = i;
    while (p < line.size() && isDigit(line[p])) ++p;
    // The digits are checked but not returned, so the written number does not reach the list.
    if (p == i || p >= line.size() || (line[p] != u'.' && line[p] != u')')) return std::nullopt;
    if (p + 1 >= line.size() || !_isSpace(line[p + 1])) return std::nullopt;
    return restOfLine(line, skipSpace(line, p + 1));
}

std::optional<Span> MarkdownHtml::_quote(QStringView line) {
    const qsizetype i = skipSpace(line, 0);
    if (i >= line.size() || line[i] != u'>') return std::nullopt;
    qsizetype q = i + 1;
    // Drops one white space character at most; further indentation stays in the quoted text. A
    // lone ">" gives an empty span, which shows as an empty line in the quote.
    if (q < line.size() && _isSpace(line[q])) ++q;
    return restOfLine(line, q);
}

QList<InlineMatch> MarkdownHtml::_matches(InlineRule rule, QStringView t) {
    const qsizetype n = t.size();
    QList<InlineMatch> found;
    switch (rule) {
    case InlineRule::code: {
        // "`", at least one other character, "`".
        qsizetype i = t.indexOf(u'`');
        while (i >= 0) {
            const qsizetype j = t.indexOf(u'`', i + 1);
            if (j < 0) break;
            // Two adjacent backticks hold nothing, so the second is tried as an opening one: in
            // "``a`" the match runs from 1 to 4 and its group is "a".
            if (j == i + 1) {
                i = j;
                continue;
            }
            found.push_back({{i, j + 1}, {i + 1, j}, {}});
            i = t.indexOf(u'`', j + 1);
        }
        break;
    }
    case InlineRule::link: {
        // "[" label "](" target ")": the label holds no "]", the target no
        // ")", white space or double quote.
        // A target scan that ran into white space, a double quote or the end
        // fails for every target that starts before that point as well.
        qsizetype deadEnd = -1;
        qsizetype i = t.indexOf(u'[');
        while (i >= 0) {
            const qsizetype k = t.indexOf(u']', i + 1);
            if (k < 0) break;
            bool matched = false;
            // Refuses an empty label, and skips the scan if the target would start at or before a
            // known dead end. Without that last test, many unfinished links on one line would each
            // scan the same stretch again.
            if (k > i + 1 && k + 1 < n && t[k + 1] == u'(' && k + 2 > deadEnd) {
                qsizetype m = k + 2;
                while (m < n && t[m] != u')' && t[m] != u'"' && !_isSpace(t[m])) ++m;
                if (m == n || t[m] != u')') deadEnd = m;
                // An empty target, as in "[a]()", is no link and stays in the text as written.
                if (m > k + 2 && m < n && t[m] == u')') {
                    found.push_back({{i, m + 1}, {i + 1, k}, {k + 2, m}});
                    i = t.indexOf(u'[', m + 1);
                    matched = true;
                }
            }
            // Every "[" before k meets the same "]" and fails the same way.
            if (!matched) i = t.indexOf(u'[', k + 1);
        }
        break;
    }
    case InlineRule::bareUrl: {
        // "http://" or "https://" not after a word character or slash, at
        // least one character up to white space, "<", a double quote, a
        // token mark or the end; trailing punctuation stays outside.
        const auto isPunctuation = [](QChar c) {
            return c == u'.' || c == u',' || c == u';' || c == u':' || c == u'!' || c == u'?' || c == u')';
        };
        // The double quote has to stop an address: escape() leaves it alone, and _inline puts the
        // address into an attribute without a further pass. Stopping at a token mark keeps a code
        // span that follows directly out of the address.
        const auto stops = [](QChar c) { return _isSpace(c) || c == u'<' || c == u'"' || c == kTokenMark; };
        qsizetype i = 0;
        while (i < n) {
            const qsizetype h = t.indexOf(QLatin1String("http"), i);
            if (h < 0) break;
            qsizetype s = h + 4;
            if (s < n && t[s] == u's') ++s;
            const bool opens = (h == 0 || (!isWord(t[h - 1]) && t[h - 1] != u'/')) &&
                               t.sliced(s).startsWith(QLatin1String("://"));
            if (!opens) {
                i = h + 1;
                continue;
            }
            s += 3;
            qsizetype e = s;
            while (e < n && !stops(t[e])) ++e;
            if (e == s) {
                i = h + 1;
                continue;
            }
            qsizetype p = e;
            while (p > s + 1 && isPunctuation(t[p - 1])) --p;
            found.push_back({{h, e}, {h, p}, {p, e}});
            i = e;
        }
        break;
    }
    // Asterisks may stand inside a word and underscores may not: "a**b**c" becomes bold, "a__b__c"
    // stays as it is.
    case InlineRule::bold:
        found = emphasisMatches(
            t, {Emphasis{2, [&](qsizetype i) { return t[i] == u'*' && t[i + 1] == u'*'; },
                         [&](qsizetype j) { return j >= 1 && j + 1 < n && t[j] == u'*' && t[j + 1] == u'*' &&
                                                   isNonSpace(t[j - 1]); }},
                Emphasis{2, [&](qsizetype i) { return t[i] == u'_' && t[i + 1] == u'_' && (i == 0 || !isWord(t[i - 1])); },
                         [&](qsizetype j) { return j >= 1 && j + 1 < n && t[j] == u'_' && t[j + 1] == u'_' &&
                                                   isNonSpace(t[j - 1]) && (j + 2 >= n || !isWord(t[j + 2])); }}});
        break;
    // Neither mark may touch a word character on its outer side, which leaves "2*3*4" alone. An
    // asterisk must not have another one on that side either.
    case InlineRule::italic:
        found = emphasisMatches(
            t, {Emphasis{1, [&](qsizetype i) { return t[i] == u'*' && (i == 0 || (t[i - 1] != u'*' && !isWord(t[i - 1]))); },
                         [&](qsizetype j) { return j >= 1 && t[j] == u'*' && isNonSpace(t[j - 1]) &&
                                                   (j + 1 >= n || (t[j + 1] != u'*' && !isWord(t[j + 1]))); }},
                Emphasis{1, [&](qsizetype i) { return t[i] == u'_' && (i == 0 || !isWord(t[i - 1])); },
                         [&](qsizetype j) { return j >= 1 && t[j] == u'_' && isNonSpace(t[j - 1]) &&
                                                   (j + 1 >= n || !isWord(t[j + 1])); }}});
        break;
    }
    return found;
}

// For "`a` & b" the code span becomes piece 0 and the line a token followed by " & b". Escaping
// then changes only the ampersand, and expanding the token gives "<code>a</code> &amp; b".
QString MarkdownHtml::_inline(const QString& line, const Resolver& resolver) {
    QStringList pieces;
    const auto keep = [&](QString piece) {
        pieces.push_back(std::move(piece));
        return token(pieces.size() - 1);
    };

    // Code goes first, so that brackets, addresses and emphasis marks inside a span stay literal.
    QString text = replaceAll(line, _matches(InlineRule::code, line), [&](const InlineMatch& m) {
        return keep(QLatin1String("<code>") + escape(m.group1.of(line)) + QLatin1String("</code>"));
    });

    const QString withCode = text;
    text = replaceAll(withCode, _matches(InlineRule::link, withCode), [&](const InlineMatch& m) {
        // Escaped here because a kept piece misses the escaping of the rest below. Tokens of code
        // spans in the label pass through unchanged and are expanded later.
        const QString label = escape(m.group1.of(withCode));
        const QString written = m.group2.of(withCode).toString();
        std::optional<QString> target;
        // Drops the six characters of "topic:" before asking the resolver. Without a resolver, or
        // without an answer from it, the target stays empty and only the label is shown.
        if (written.startsWith(QLatin1String("topic:"))) {
            if (resolver) target = resolver(written.mid(6));
        } else {
            target = written;
        }
        // A target that holds a kept piece (a code span) would put that
        // piece's markup inside the attribute: such a link keeps its label.
        const bool linked = target && !target->contains(kTokenMark) &&
                            (isSafeUrl(*target) || target->startsWith(u'#'));
        // The label is already escaped, so it is kept as a piece; returned as plain text it would
        // be escaped a second time below.
        if (!linked) return keep(label);
        return keep(QLatin1String("<a href=\"") + attribute(*target) + QLatin1String("\">") + label +
                    QLatin1String("</a>"));
    });

    // Has to come before the rules that follow, since bold and italic write their tags straight
    // into the text and those would be escaped too.
    text = escape(text);

    const QString escaped = text;
    text = replaceAll(escaped, _matches(InlineRule::bareUrl, escaped), [&](const InlineMatch& m) {
        const QString address = m.group1.of(escaped).toString();
        // The address was escaped with the rest of the text, so it is used as it stands. Keeping
        // it as a piece also protects underscores in it from the emphasis rules.
        return keep(QLatin1String("<a href=\"") + address + QLatin1String("\">") + address + QLatin1String("</a>")) +
               m.group2.of(escaped).toString();
    });

    const auto wrap = [](const QString& source, const QList<InlineMatch>& matches, QLatin1String open,
                         QLatin1String close) {
        return replaceInto(source, matches, [&](QString& out, const InlineMatch& m) {
            // A match fills the group of the alternative that fitted and leaves the other empty; a
            // filled group has at least one character.
            const Span group = m.group1.end > m.group1.start ? m.group1 : m.group2;
            out += open;
            out += group.of(source);
            out += close;
        });
    };
    const QString beforeBold = text;
    text = wrap(beforeBold, _matches(InlineRule::bold, beforeBold), QLatin1String("<strong>"),
                QLatin1String("</strong>"));
    const QString beforeItalic = text;
    text = wrap(beforeItalic, _matches(InlineRule::italic, beforeItalic), QLatin1String("<em>"),
                QLatin1String("</em>"));

    if (pieces.isEmpty()) return text;
    // One slot for each piece, sized up front because expandTokens holds references into it.
    std::vector<std::optional<QString>> expanded(std::size_t(pieces.size()));
    return expandTokens(text, pieces, expanded);
}

QString MarkdownHtml::convert(const QString& source, const Resolver& resolver) {
    QString text = source;
    // Must happen before any rule runs: a mark left in the source could otherwise read as a token
    // and pull in a kept piece.
    text.remove(kTokenMark);
    const QString body = trimmed(text).toString();
    if (body.isEmpty()) return QString();

    QStringList lines;
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (body[i] == u'\n' || body[i] == u'\r') {
                lines.push_back(body.mid(start, i - start));
                // Takes CR LF as one line end. Counted as two, it would put an empty line after
                // each line and so break up every paragraph.
                if (body[i] == u'\r' && i + 1 < body.size() && body[i + 1] == u'\n') ++i;
                start = i + 1;
            }
        }
        lines.push_back(body.mid(start));
    }

    // At most one of paragraph, quote and list is open at a time. The first two collect lines
    // until flush() writes them, while a list writes its items at once and `list` remembers which
    // tag is to be closed.
    QString out;
    QStringList paragraph;
    QStringList quote;
    QString list;

    const auto joinInline = [&](const QStringList& parts) {
        QString joined;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0) joined += QLatin1String("<br>");
            // Each line is converted alone, so emphasis or a link cannot reach across a line
            // break.
            joined += _inline(parts[i], resolver);
        }
        return joined;
    };
    const auto flush = [&] {
        if (!paragraph.isEmpty()) {
            out += QLatin1String("<p>") + joinInline(paragraph) + QLatin1String("</p>\n");
            paragraph.clear();
        }
        if (!quote.isEmpty()) {
            out += QLatin1String("<blockquote>") + joinInline(quote) + QLatin1String("</blockquote>\n");
            quote.clear();
        }
        if (!list.isEmpty()) {
            out += QLatin1String("</") + list + QLatin1String(">\n");
            list.clear();
        }
    };

    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString& line = lines[index];
        // Tested before all other rules, so that a fence line closes any open block and the lines
        // up to the next fence are taken literally.
        if (_fence(line)) {
            flush();
            qsizetype end = index + 1;
            while (end < lines.size() && !_fence(lines[end])) ++end;
            QString code;
            for (qsizetype k = index + 1; k < end; ++k) {
                if (k > index + 1) code += u'\n';
                code += lines[k];
            }
            out += QLatin1String("<pre><code>") + escape(code) + QLatin1String("</code></pre>\n");
            // The loop's own increment then steps over the closing fence. Without one, `end` is
            // lines.size(), the block takes the rest of the text and the loop ends.
            index = end;
            continue;
        }
        // An empty line closes lists too, so items with an empty line between them land in
        // separate lists.
        if (trimmed(line).isEmpty()) {
            flush();
            continue;
        }
        if (const auto heading = _heading(line)) {
            flush();
            // The number of signs is not passed on: each level gives the same h4.
            out += QLatin1String("<h4>") + _inline(heading->of(line).toString(), resolver) + QLatin1String("</h4>\n");
            continue;
        }
        std::optional<Span> item = _bullet(line);
        QLatin1String kind("ul");
        if (!item) {
            item = _numbered(line);
            kind = QLatin1String("ol");
        }
        if (item) {
            // Also true when no list is open. After "- a" and "- b", a line "1. c" closes the ul
            // and starts an ol.
            if (list != kind) {
                flush();
                out += QLatin1String("<") + kind + QLatin1String(">\n");
                list = kind;
            }
            out += QLatin1String("<li>") + _inline(item->of(line).toString(), resolver) + QLatin1String("</li>\n");
            continue;
        }
        if (const auto quoted = _quote(line)) {
            // Quote lines in a row gather in one blockquote, so an open quote is not flushed here.
            if (!paragraph.isEmpty() || !list.isEmpty()) flush();
            quote.push_back(quoted->of(line).toString());
            continue;
        }
        // A plain line does not continue a quote or list item; it ends that block and starts a
        // paragraph.
        if (!quote.isEmpty() || !list.isEmpty()) flush();
        paragraph.push_back(trimmed(line).toString());
    }
    // Closes whatever the last line left open; without it a final paragraph or quote would be lost
    // and a list would miss its end tag.
    flush();
    return out;
}
