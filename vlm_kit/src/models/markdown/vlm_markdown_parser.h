#pragma once

#include <QList>
#include <QString>

// The small markdown of dialog messages: **bold**, *italic*, [text](address)
// within a line, and lines that begin with "> " as quotes. Markup does not
// nest and does not span lines.
class VlmMarkdownParser {
public:
    enum class SpanKind { Plain, Bold, Italic, Link };

    struct Span {
        SpanKind kind = SpanKind::Plain;
        QString text;
        QString uri;  // links only
        bool operator==(const Span&) const = default;
    };

    struct Line {
        bool quote = false;
        QList<Span> spans;
    };

    // Splits at line feeds; an empty text gives one empty line.
    static QList<Line> parse(const QString& text);
    // The inline spans of one line.
    static QList<Span> parseInline(const QString& line);
    // Qt rich text of a line's spans: bold and italic as tags, everything
    // else escaped, so that text in a message is never read as markup.
    static QString toRichText(const QList<Span>& spans);
    // Whether `text` reads as a URI (a scheme, when present, is well formed;
    // escapes are complete; a port is numeric).
    static bool isParsableUri(const QString& text);
};
