/*
 * Checks a line-based markdown parser at three levels: one line split into spans, a whole text
 * split into lines with a quote flag, and spans turned into HTML. The expected lists act as the
 * definition of the supported markup: bold, italic, links and quotes, without nesting and without
 * markup that crosses a line end.
 */
#include "vlm_kit/src/models/markdown/vlm_markdown_parser.h"

#include <gtest/gtest.h>

namespace vlm_markdown_parser_test {

using Kind = VlmMarkdownParser::SpanKind;
using Span = VlmMarkdownParser::Span;

TEST(VlmMarkdownParser, InlineSpans) {
    struct Case {
        const char* line;
        QList<Span> spans;
    };
    // A marker without a partner stays in the text as typed. A link whose target is not a valid
    // URL loses its brackets and target and becomes plain text, so "[broken](::)" yields just
    // "broken", while a relative target such as docs/page.html is accepted.
    const std::vector<Case> cases{
        {"plain **bold** words", {{Kind::Plain, "plain ", {}}, {Kind::Bold, "bold", {}}, {Kind::Plain, " words", {}}}},
        {"an *italic* one", {{Kind::Plain, "an ", {}}, {Kind::Italic, "italic", {}}, {Kind::Plain, " one", {}}}},
        // Three asterisks: a bold asterisk and word, then a plain asterisk.
        {"***word***", {{Kind::Bold, "*word", {}}, {Kind::Plain, "*", {}}}},
        {"an unclosed *pair", {{Kind::Plain, "an unclosed *pair", {}}}},
        {"see [the site](https://example.com/a?b=1) now",
         {{Kind::Plain, "see ", {}}, {Kind::Link, "the site", "https://example.com/a?b=1"}, {Kind::Plain, " now", {}}}},
        {"[relative](docs/page.html)", {{Kind::Link, "relative", "docs/page.html"}}},
        {"[broken](::)", {{Kind::Plain, "broken", {}}}},
        {"[bad port](http://host:x1/)", {{Kind::Plain, "bad port", {}}}},
        {"[bad escape](a%zz)", {{Kind::Plain, "bad escape", {}}}},
        // No nesting: the inner markers stay.
        {"**a *b* c**", {{Kind::Bold, "a *b* c", {}}}},
        {"[**x**](mailto:a@b.c)", {{Kind::Link, "**x**", "mailto:a@b.c"}}},
        {"", {{Kind::Plain, "", {}}}},
        {"<b>not bold</b>", {{Kind::Plain, "<b>not bold</b>", {}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(VlmMarkdownParser::parseInline(QString::fromUtf8(c.line)), c.spans) << c.line;
}

TEST(VlmMarkdownParser, LinesAndQuotes) {
    const auto lines = VlmMarkdownParser::parse("first\n> quoted *line*\n>no space\n > space before\n");
    // Four line ends give five lines: the empty text after the last one counts as a line and still
    // carries one empty plain span.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_FALSE(lines[0].quote);
    EXPECT_TRUE(lines[1].quote);
    EXPECT_EQ(lines[1].spans, (QList<Span>{{Kind::Plain, "quoted ", {}}, {Kind::Italic, "line", {}}}));
    // A quote needs ">" as the very first character and a space right after it; otherwise the mark
    // stays in the text.
    EXPECT_FALSE(lines[2].quote);
    EXPECT_EQ(lines[2].spans.first().text, ">no space");
    EXPECT_FALSE(lines[3].quote);
    EXPECT_EQ(lines[4].spans, (QList<Span>{{Kind::Plain, "", {}}}));
    EXPECT_EQ(VlmMarkdownParser::parse("").size(), 1);
    // Markup does not span lines.
    const auto split = VlmMarkdownParser::parse("**a\nb**");
    EXPECT_EQ(split[0].spans.first().kind, Kind::Plain);
}

TEST(VlmMarkdownParser, RichTextEscapesEverythingButItsOwnTags) {
    const QString html = VlmMarkdownParser::toRichText(
        VlmMarkdownParser::parseInline("<img src=x> & **<b>** *\"q\"* [<i>l</i>](https://e.com)"));
    // Text is escaped inside bold and italic too, and a link is reduced to its escaped label, so
    // its target does not appear in the output.
    EXPECT_EQ(html, "<span style=\"white-space: pre-wrap\">&lt;img src=x&gt; &amp; <b>&lt;b&gt;</b> "
                    "<i>&quot;q&quot;</i> &lt;i&gt;l&lt;/i&gt;</span>");
}

}  // namespace vlm_markdown_parser_test
