/*
 * Checks the conversion of Markdown to HTML with fixed pairs of input and output, with hostile
 * texts whose result is scanned for foreign markup, and with long lines of repeated markers. These
 * go through html(), which supplies resolveB as the resolver of topic links. The random test
 * leaves the conversion out: it runs the matchers and the reference regular expressions on the
 * same text, turns both results into strings of offsets and compares those, so that a failure
 * shows where they part.
 */
#include "app/documentation/export/markdown_html.h"

#include "qt_print.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <string>

namespace markdown_html_test {

using Rule = MarkdownHtml::InlineRule;

// Knows the one path a/b. For another path the empty result makes the converter keep the label and
// drop the link: [see](topic:a/b) links to #t2, [see](topic:x) gives plain "see".
std::optional<QString> resolveB(const QString& path) {
    if (path == u"a/b") return QStringLiteral("#t2");
    return std::nullopt;
}

QString html(const QString& markdown) { return MarkdownHtml::convert(markdown, resolveB); }

TEST(MarkdownHtml, ConvertsTheBlockAndInlineRules) {
    struct Case {
        const char* name;
        QString markdown;
        QString html;
    };
    // Results are compared whole, with the line feed that ends each block. One ordered list takes
    // both "1)" and "2.", a fence opened by back quotes is closed by tildes, an unclosed fence
    // runs to the end of the text and loses its trailing blanks, and the stop after a bare URL
    // stays outside the link.
    const Case cases[] = {
        {"empty", "", ""},
        {"white space only", " \n\t \r\n ", ""},
        {"one paragraph", "one\ntwo", "<p>one<br>two</p>\n"},
        {"two paragraphs", "one\n\ntwo", "<p>one</p>\n<p>two</p>\n"},
        {"line ends", "one\r\ntwo\rthree", "<p>one<br>two<br>three</p>\n"},
        {"numbered then bullet", "1. a\n2) b\n- c", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n<ul>\n<li>c</li>\n</ul>\n"},
        {"one ordered list", "1) a\n2. b", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n"},
        {"quote then text", "> a\n>b\ntext", "<blockquote>a<br>b</blockquote>\n<p>text</p>\n"},
        {"list then paragraph", "* a\ntext", "<ul>\n<li>a</li>\n</ul>\n<p>text</p>\n"},
        {"paragraph then quote", "text\n> q", "<p>text</p>\n<blockquote>q</blockquote>\n"},
        {"headings", "# One\n###### Six ##\n####### seven\n#tag\n## ends#",
         "<h4>One</h4>\n<h4>Six</h4>\n<p>####### seven<br>#tag</p>\n<h4>ends</h4>\n"},
        {"fence closed by the other form", "```js\n  x < 1 && y\n~~~\nafter",
         "<pre><code>  x &lt; 1 &amp;&amp; y</code></pre>\n<p>after</p>\n"},
        {"unclosed fence", "text\n```\n  a\n\n  b   ", "<p>text</p>\n<pre><code>  a\n\n  b</code></pre>\n"},
        {"code span", "use `a*b_c*d` here", "<p>use <code>a*b_c*d</code> here</p>\n"},
        {"code span escaped", "`<b>&`", "<p><code>&lt;b&gt;&amp;</code></p>\n"},
        {"in-page link", "[second](#t2)", "<p><a href=\"#t2\">second</a></p>\n"},
        {"topic link", "[see](topic:a/b)", "<p><a href=\"#t2\">see</a></p>\n"},
        {"unresolved topic link", "[see](topic:x)", "<p>see</p>\n"},
        {"other scheme", "[x](ftp://h/f)", "<p>x</p>\n"},
        {"safe link", "[x](HTTPS://h/?a=1&b=2)", "<p><a href=\"HTTPS://h/?a=1&amp;b=2\">x</a></p>\n"},
        {"mailto", "[m](mailto:a@b)", "<p><a href=\"mailto:a@b\">m</a></p>\n"},
        {"bare url and stop", "see https://h/p?a=1&b=2.", "<p>see <a href=\"https://h/p?a=1&amp;b=2\">https://h/p?a=1&amp;b=2</a>.</p>\n"},
        {"bare url after a letter", "xhttp://h a/http://h", "<p>xhttp://h a/http://h</p>\n"},
        {"bare url in parentheses", "(http://h/x), ok", "<p>(<a href=\"http://h/x\">http://h/x</a>), ok</p>\n"},
        {"underscored words", "field_name_x and snake__case__y", "<p>field_name_x and snake__case__y</p>\n"},
        {"bold inside a word", "a**b**c", "<p>a<strong>b</strong>c</p>\n"},
        {"bold and italic", "**b** __c__ *i* _j_", "<p><strong>b</strong> <strong>c</strong> <em>i</em> <em>j</em></p>\n"},
        {"no emphasis on blanks", "a * b _ c _ d", "<p>a * b _ c _ d</p>\n"},
        {"ampersand once", "a & b &amp;", "<p>a &amp; b &amp;amp;</p>\n"},
        {"image", "![alt](http://h/i.png)", "<p>!<a href=\"http://h/i.png\">alt</a></p>\n"},
        {"raw html", "<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n"},
        {"code span in a label", "[a `b` c](http://h)", "<p><a href=\"http://h\">a <code>b</code> c</a></p>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(html(c.markdown), c.html) << c.name;
}

TEST(MarkdownHtml, EscapesAndChecksUrls) {
    // escape leaves both kinds of quotes alone, while attribute also turns the double quote into
    // &quot;. The single quote stays in both, so an attribute value must stand between double
    // quotes.
    EXPECT_EQ(MarkdownHtml::escape(u"<a href=\"x\">'&'</a>"), u"&lt;a href=\"x\"&gt;'&amp;'&lt;/a&gt;");
    EXPECT_EQ(MarkdownHtml::attribute(u"\"a'/<&>"), u"&quot;a'/&lt;&amp;&gt;");
    for (const char* url : {"http:x", " HTTPS://x ", "MailTo:a@b", "\thttp://x"}) {
        EXPECT_TRUE(MarkdownHtml::isSafeUrl(QString::fromUtf8(url))) << url;
    }
    // A URL without a scheme is refused too, so "#t1" fails here and in-page links need a check of
    // their own.
    for (const char* url : {"javascript:alert(1)", "JAVASCRIPT:x", "data:text/html,x", "vbscript:x", "#t1", "//h/x",
                            "ftp://h", "java\nscript:x", "htt p://x"}) {
        EXPECT_FALSE(MarkdownHtml::isSafeUrl(QString::fromUtf8(url))) << url;
    }
}

// Nothing in the text can add markup of its own: every "<" of the result
// opens one of the converter's elements, and every href is safe.
TEST(MarkdownHtml, LeavesNoMarkupOfTheText) {
    // Built from a QChar, because a C string literal would end at the zero.
    const QString nul(QChar(u'\0'));
    const QStringList hostile = {
        "<img src=x onerror=alert(1)>",
        "[x](javascript:alert(1))",
        "[x](JAVASCRIPT:alert(1))",
        "[x](data:text/html;base64,PHNjcmlwdD4=)",
        "[x](vbscript:msgbox)",
        "[x](http://h\"onmouseover=\"alert(1))",
        "[x](http://a`\"onmouseover=alert(1)`)",
        "[x](http://h/a)b)",
        "[`<b>`](http://h)",
        nul + "0" + nul + " forged " + nul + "1" + nul,
        "`a`" + nul + "0" + nul,
        "![x](javascript:alert(1))",
        "```\n<script>alert(1)</script>",
        "> <iframe>",
        "# <h1>x</h1>",
        "- <b>x</b>",
        "http://h/\"onmouseover=alert(1)",
        "http://h/<script>",
        "**<i>**",
        "[a](#\"><script>)",
        "[a](topic:a/b\")",
    };
    // Captures the slash, the name and the rest up to ">": <a href="#t2"> gives "", "a" and "
    // href="#t2"". A "<" that does not start such a tag is not matched, and the count after the
    // loop then differs.
    const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)([^>]*)>"));
    const QStringList allowed = {"p", "br", "blockquote", "ul", "ol", "li", "h4", "pre", "code", "a", "strong", "em"};
    for (const QString& text : hostile) {
        const QString out = html(text);
        EXPECT_FALSE(out.contains(QChar(u'\0'))) << text.toStdString();
        qsizetype tags = 0;
        for (auto it = tag.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            ++tags;
            EXPECT_TRUE(allowed.contains(m.captured(2))) << out.toStdString();
            const QString attributes = m.captured(3);
            if (m.captured(2) == u"a" && m.captured(1).isEmpty()) {
                // Both anchors matter: they allow one href in double quotes and nothing else, so a
                // second attribute such as onmouseover fails the match.
                static const QRegularExpression href(QStringLiteral("^ href=\"([^\"]*)\"$"));
                const auto h = href.match(attributes);
                ASSERT_TRUE(h.hasMatch()) << out.toStdString();
                EXPECT_TRUE(MarkdownHtml::isSafeUrl(h.captured(1)) || h.captured(1).startsWith(u'#'))
                    << out.toStdString();
            } else {
                EXPECT_TRUE(attributes.isEmpty()) << out.toStdString();
            }
        }
        // Catches each "<" that the tag pattern passed over, for example one followed by a blank
        // or a capital letter.
        EXPECT_EQ(out.count(u'<'), tags) << out.toStdString();
    }
}

// The rules as the regular expressions they are, on the engine of
// QRegularExpression, with ECMAScript's white space and "." spelled out.
const QString S = QStringLiteral("\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
// S is only the inside of a character class, so it can be bracketed here, negated below or joined
// with more characters in the link rule. It must stay above, since these globals are initialised
// from top to bottom.
const QString SP = "[" + S + "]";
const QString NSP = "[^" + S + "]";
const QString DOT = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");

// An invalid pattern would simply match nothing and look like an honest "no match", so validity is
// checked here. ASSERT_TRUE cannot be used in a function that returns a value.
QRegularExpression pattern(const QString& p) {
    QRegularExpression re(p);
    EXPECT_TRUE(re.isValid()) << p.toStdString() << re.errorString().toStdString();
    return re;
}

// The groups differ by rule: label and target for a link, address and trailing punctuation for a
// bare URL, and for bold and italic group 1 for the star form, group 2 for the underscore form.
QRegularExpression inlinePattern(Rule rule) {
    switch (rule) {
    case Rule::code: return pattern(QStringLiteral("`([^`]+)`"));
    case Rule::link: return pattern("\\[([^\\]]+)\\]\\(([^)\"" + S + "]+)\\)");
    case Rule::bareUrl:
        return pattern("(?<![\\w/])(https?://[^" + S + "<\"\\x{0}]+?)([.,;:!?)]*)(?=" + SP + "|\\z|<|\"|\\x{0})");
    case Rule::bold:
        // The text inside may neither begin nor end with a blank. Stars work within a word, as in
        // a**b**c, but underscores need a non-word character or the text's edge outside, so
        // snake__case__y stays as it is.
        return pattern("\\*\\*(?=" + NSP + ")(" + DOT + "+?)(?<=" + NSP + ")\\*\\*|(?<!\\w)__(?=" + NSP + ")(" + DOT +
                       "+?)(?<=" + NSP + ")__(?!\\w)");
    case Rule::italic:
        return pattern("(?<![*\\w])\\*(?=" + NSP + ")(" + DOT + "+?)(?<=" + NSP + ")\\*(?![*\\w])|(?<!\\w)_(?=" + NSP +
                       ")(" + DOT + "+?)(?<=" + NSP + ")_(?!\\w)");
    }
    return {};
}

std::string describe(const QList<MarkdownHtml::InlineMatch>& matches) {
    std::string out;
    for (const auto& m : matches) {
        out += "[" + std::to_string(m.whole.start) + "," + std::to_string(m.whole.end) + " g1 " +
               std::to_string(m.group1.start) + "," + std::to_string(m.group1.end) + " g2 " +
               std::to_string(m.group2.start) + "," + std::to_string(m.group2.end) + "]";
    }
    return out;
}

QList<MarkdownHtml::InlineMatch> regexMatches(const QRegularExpression& re, const QString& text) {
    QList<MarkdownHtml::InlineMatch> out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        MarkdownHtml::InlineMatch r;
        r.whole = {m.capturedStart(0), m.capturedEnd(0)};
        // Qt reports -1 for a group that took no part, and the field then keeps its default. For
        // "__c__" under the bold rule the whole is 0,5, group 1 stays unset and group 2 is 2,3.
        if (m.capturedStart(1) >= 0) r.group1 = {m.capturedStart(1), m.capturedEnd(1)};
        if (m.lastCapturedIndex() >= 2 && m.capturedStart(2) >= 0) r.group2 = {m.capturedStart(2), m.capturedEnd(2)};
        out.push_back(r);
    }
    return out;
}

// Writes the same form as the overload for regular expression matches, so the two can be compared
// as strings. An empty span is not "none": the bullet "- " gives 2,2.
std::string spanText(const std::optional<MarkdownHtml::Span>& s) {
    return s ? std::to_string(s->start) + "," + std::to_string(s->end) : "none";
}

std::string spanText(const QRegularExpressionMatch& m) {
    return m.hasMatch() ? std::to_string(m.capturedStart(1)) + "," + std::to_string(m.capturedEnd(1)) : "none";
}

QString randomText(QRandomGenerator& random) {
    // Whole markers stand beside their parts, so complete and broken forms both turn up. U+2028
    // counts as white space and also ends a line for DOT; U+00E9 is a letter that \w, which is
    // ASCII only here, does not take.
    static const QStringList pieces = {
        "*", "**", "_", "__", "a", "b", " ", "  ", "\t", QString(QChar(0x2028)), QString(QChar(0xA0)), "`", "[", "]",
        "(", ")", "\"", "<", ".", "!", "?", "/", "#", "##", ">", "-", "+", "1", "12", "~~~", "```", "http://",
        "https://", "http", "x", QString(QChar(u'\0')), "&", QString(QChar(0xE9)), ";", ":", ",", "s"};
    QString text;
    const int count = int(random.bounded(14));
    for (int i = 0; i < count; ++i) text += pieces[int(random.bounded(pieces.size()))];
    return text;
}

// The hand-written matchers find what the regular expressions find, on
// random texts from the characters that matter to the rules.
TEST(MarkdownHtml, MatchesAsTheRegularExpressions) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(65);
    const Rule rules[] = {Rule::code, Rule::link, Rule::bareUrl, Rule::bold, Rule::italic};
    QList<QRegularExpression> inlines;
    for (Rule r : rules) inlines.push_back(inlinePattern(r));
    const QRegularExpression fence = pattern("^" + SP + "*(```|~~~)");
    // The lazy group leaves closing marks out: "## Six ##" gives 3,6. Seven marks do not match, as
    // white space must follow the sixth at the latest.
    const QRegularExpression heading = pattern("^" + SP + "*#{1,6}" + SP + "+(" + DOT + "*?)" + SP + "*#*" + SP + "*\\z");
    const QRegularExpression bullet = pattern("^" + SP + "*[-*+]" + SP + "+(" + DOT + "*)\\z");
    const QRegularExpression numbered = pattern("^" + SP + "*\\d+[.)]" + SP + "+(" + DOT + "*)\\z");
    // At most one blank after ">" is dropped, so ">  a" gives 2,4 and keeps the second.
    const QRegularExpression quote = pattern("^" + SP + "*>" + SP + "?(" + DOT + "*)\\z");
    int failures = 0;
    // The failure limit is looked at only between rounds, so one round can carry the count past
    // 10.
    for (int round = 0; round < 30000 && failures < 10; ++round) {
        const QString text = randomText(random);
        for (int r = 0; r < 5; ++r) {
            const auto mine = MarkdownHtml::_matches(rules[r], text);
            const auto theirs = regexMatches(inlines[r], text);
            if (describe(mine) != describe(theirs)) {
                ++failures;
                ADD_FAILURE() << "rule " << r << " on \"" << text.toStdString() << "\": " << describe(mine) << " vs "
                              << describe(theirs);
            }
        }
        const auto check = [&](const char* name, const std::optional<MarkdownHtml::Span>& mine,
                               const QRegularExpression& re) {
            const std::string theirs = spanText(re.match(text));
            if (spanText(mine) != theirs) {
                ++failures;
                ADD_FAILURE() << name << " on \"" << text.toStdString() << "\": " << spanText(mine) << " vs " << theirs;
            }
        };
        EXPECT_EQ(MarkdownHtml::_fence(text), fence.match(text).hasMatch()) << text.toStdString();
        check("heading", MarkdownHtml::_heading(text), heading);
        check("bullet", MarkdownHtml::_bullet(text), bullet);
        check("numbered", MarkdownHtml::_numbered(text), numbered);
        check("quote", MarkdownHtml::_quote(text), quote);
    }
}

// Long hostile lines convert (in linear time: the benchmark measures it) and
// stay escaped.
TEST(MarkdownHtml, ConvertsLongHostileLines) {
    const QStringList units = {"**a ", "_", "[", "*a ", "`", "http://x/)))", "<"};
    for (const QString& unit : units) {
        // Fills about 100,000 characters whatever the unit's length: the unit of 12 characters is
        // repeated 8,333 times, which gives 99,996.
        const QString line = unit.repeated(100000 / unit.size());
        const QString out = html(line);
        EXPECT_FALSE(out.contains(u"<script")) << unit.toStdString();
        // The line of back quotes begins with a fence, so it becomes a <pre> block and not a
        // paragraph.
        EXPECT_TRUE(out.startsWith(u"<p>") || out.startsWith(u"<ul>") || out.startsWith(u"<pre>")) << unit.toStdString();
    }
}

}  // namespace markdown_html_test
