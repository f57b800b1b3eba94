/*
 * Turns message text into lines of styled spans, and spans into Qt rich text. Parsing splits the
 * text into lines, strips a quote marker and scans the rest with one regular expression; link
 * addresses pass through the URI check before they become link spans. Rendering is a separate step
 * that takes the spans of one line, so the quote flag is left to the caller. The functions keep no
 * state between calls.
 */
#include "vlm_kit/src/models/markdown/vlm_markdown_parser.h"

#include <QRegularExpression>

QList<VlmMarkdownParser::Line> VlmMarkdownParser::parse(const QString& text) {
    QList<Line> lines;
    // Empty parts are kept, so "a\n\nb" gives three lines and blank lines survive.
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (const QString& part : parts) {
        Line line;
        // The space is part of the marker: ">x" stays ordinary text with its ">".
        if (part.startsWith(QStringLiteral("> "))) {
            line.quote = true;
            line.spans = parseInline(part.mid(2));
        } else {
            line.spans = parseInline(part);
        }
        lines.append(line);
    }
    return lines;
}

// Walks the matches from left to right, with last marking the end of the text already turned into
// spans. For "a **b** c" the match covers 2 to 7, giving Plain "a ", Bold "b" and then Plain " c".
QList<VlmMarkdownParser::Span> VlmMarkdownParser::parseInline(const QString& line) {
    // Bold must come before italic in the alternation, or "**a**" would match as italic "*a".
    // Groups 1, 3 and 5 hold the whole markup, 2, 4 and 6 the visible text, and 7 the address; the
    // branches below rely on this numbering.
    static const QRegularExpression pattern(
        QStringLiteral("(\\*\\*(.+?)\\*\\*)|(\\*(.+?)\\*)|(\\[(.+?)\\]\\((.+?)\\))"));
    QList<Span> spans;
    qsizetype last = 0;
    auto it = pattern.globalMatch(line);
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.capturedStart() > last)
            spans.append({SpanKind::Plain, line.mid(last, match.capturedStart() - last), {}});
        if (match.hasCaptured(1) && match.capturedLength(1) > 0) {
            spans.append({SpanKind::Bold, match.captured(2), {}});
        } else if (match.hasCaptured(3) && match.capturedLength(3) > 0) {
            spans.append({SpanKind::Italic, match.captured(4), {}});
        } else {
            const QString address = match.captured(7);
            // A rejected address is dropped but its text still shows as plain.
            if (isParsableUri(address)) spans.append({SpanKind::Link, match.captured(6), address});
            else spans.append({SpanKind::Plain, match.captured(6), {}});
        }
        last = match.capturedEnd();
    }
    // An empty line still yields one empty Plain span, so the result is never an empty list.
    if (last < line.size() || spans.isEmpty()) spans.append({SpanKind::Plain, line.mid(last), {}});
    return spans;
}

QString VlmMarkdownParser::toRichText(const QList<Span>& spans) {
    // Rich text normally collapses runs of spaces; pre-wrap keeps them as typed.
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    for (const Span& span : spans) {
        // Escaping comes before the tags are added, so "a<b" in bold becomes "<b>a&lt;b</b>" and
        // the added tags stay intact.
        const QString escaped = span.text.toHtmlEscaped();
        switch (span.kind) {
        case SpanKind::Bold: html += QStringLiteral("<b>") + escaped + QStringLiteral("</b>"); break;
        case SpanKind::Italic: html += QStringLiteral("<i>") + escaped + QStringLiteral("</i>"); break;
        // A link shows its text in the surrounding style, without an action.
        case SpanKind::Link:
        case SpanKind::Plain: html += escaped; break;
        }
    }
    html += QStringLiteral("</span>");
    return html;
}

bool VlmMarkdownParser::isParsableUri(const QString& text) {
    // Escapes must be complete.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%')) continue;
        // The bounds test comes first so that at() is not called past the end: in "a%2" the sign
        // is at 1, and 1 + 2 reaches the size 3.
        if (i + 2 >= text.size() || !isxdigit(text.at(i + 1).toLatin1()) || !isxdigit(text.at(i + 2).toLatin1()))
            return false;
    }
    // A scheme is what precedes the first colon when no "/", "?" or "#"
    // comes first; it must be a letter followed by letters, digits, "+", "-"
    // or ".".
    qsizetype rest = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A colon after one of these belongs to a path, query or fragment, so "/a:b" has no scheme
        // and rest stays 0.
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) break;
        if (c == QLatin1Char(':')) {
            if (i == 0) return false;
            static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
            if (!scheme.match(text.left(i)).hasMatch()) return false;
            rest = i + 1;
            break;
        }
    }
    // An authority's port must be a number.
    if (text.mid(rest, 2) == QStringLiteral("//")) {
        const QString authority = text.mid(rest + 2).section(QRegularExpression(QStringLiteral("[/?#]")), 0, 0);
        // Keeps what follows the last "@", so the colon in "user:x@host" is not taken for a port
        // separator.
        QString hostPort = authority.section(QLatin1Char('@'), -1);
        if (hostPort.startsWith(QLatin1Char('['))) {
            const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
            if (close < 0) return false;
            hostPort = hostPort.mid(close + 1);
            if (!hostPort.isEmpty() && !hostPort.startsWith(QLatin1Char(':'))) return false;
            // The bracketed address is cut away because its own colons would confuse the port
            // search. "[::1]:80" leaves ":80", which becomes "h:80" with "h" standing in for the
            // host.
            hostPort = hostPort.isEmpty() ? QString() : QStringLiteral("h") + hostPort;
        }
        const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
        // No colon means no port to check, and an empty port as in "host:" passes because the loop
        // has nothing to test.
        if (colon >= 0) {
            const QString port = hostPort.mid(colon + 1);
            for (QChar c : port)
                if (!c.isDigit()) return false;
        }
    }
    return true;
}
