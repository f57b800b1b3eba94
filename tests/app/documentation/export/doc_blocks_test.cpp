/*
 * Checks how topic documentation becomes a report and how that report is written out.
 * DocBlocks::build turns a documentation, the nodes in scope, the options and optional broker
 * settings into a list of typed blocks, which toMarkdown and toHtml then render. Structure is
 * compared through outline, a compact text form of the blocks, and rendering through fragments of
 * the final text. Outside tools (Python, xmllint and cmark) judge the output where a string
 * comparison would prove too little: hostile input and JSON Schema validity. The export time is
 * passed in as a constant wherever the output shows it or is compared between runs.
 */
#include "app/documentation/export/doc_blocks.h"

#include "app/documentation/export/doc_export.h"
#include "app/mqtt/mqtt_settings.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace doc_blocks_test {

// Non-ASCII literals such as °C and ≤ need the UTF-8 conversion. The text ends at the first NUL,
// because just a pointer is passed.
QString q(const char* text) { return QString::fromUtf8(text); }

// A fixed local time keeps expected reports constant; the head shows it to the minute, so the 30
// seconds do not appear.
const DateTime kExported = DateTime::local(2026, 3, 7, 9, 5, 30);

// The default is a node with an empty topic; passing false leaves the topic unset, which the
// report shows as Kind=Namespace and leaves out of the topic count.
DocNodePtr node(const char* path, bool topic = true) {
    auto n = std::make_shared<DocNode>(q(path));
    if (topic) n->topic = TopicSpec();
    return n;
}

// The blocks in a short text form, one a line, for comparing whole reports.
QString outline(const DocBlocks& report) {
    // Each block gives one entry that starts with a letter or word for its type. A block type
    // without a branch here would add nothing, so a new one needs its own branch before
    // whole-report comparisons can notice it.
    QStringList lines;
    for (const auto& block : report.blocks) {
        if (const auto* h = dynamic_cast<const HeadingBlock*>(block.get())) {
            // A dash stands for a missing anchor or code, which keeps "no code" apart from an
            // empty text. The three-argument arg replaces all the markers in one pass, so a
            // percent sign in a title is not taken for a marker.
            lines << QStringLiteral("H %1 %2 %3").arg(h->anchor.value_or(q("-")), h->code.value_or(q("-")), h->text);
        } else if (const auto* toc = dynamic_cast<const TocBlock*>(block.get())) {
            QStringList entries;
            for (const auto& e : toc->entries) entries << QStringLiteral("%1:%2:%3").arg(e.anchor, e.code).arg(e.depth);
            lines << QStringLiteral("TOC ") + entries.join(u' ');
        } else if (const auto* facts = dynamic_cast<const FactsBlock*>(block.get())) {
            QStringList parts;
            // A link target follows the value after >, so a fact with no > is plain text. The link
            // tests depend on that difference.
            for (const auto& f : facts->facts) parts << f.label + QLatin1Char('=') + f.value + (f.link ? QLatin1Char('>') + *f.link : QString());
            lines << QStringLiteral("F ") + parts.join(QStringLiteral(" | "));
        } else if (const auto* label = dynamic_cast<const LabelBlock*>(block.get())) {
            lines << QStringLiteral("L ") + label->text;
        } else if (const auto* md = dynamic_cast<const MarkdownBlock*>(block.get())) {
            lines << QStringLiteral("M ") + md->text;
        } else if (const auto* table = dynamic_cast<const TableBlock*>(block.get())) {
            QStringList rows{table->headers.join(u',')};
            for (const auto& r : table->rows) rows << r.join(u',');
            lines << QStringLiteral("T ") + rows.join(QStringLiteral(" / "));
        } else if (const auto* code = dynamic_cast<const CodeBlock*>(block.get())) {
            lines << QStringLiteral("C %1 %2").arg(code->language, code->code);
        }
    }
    return lines.join(u'\n');
}

DocExportOptions options(bool examples = false) {
    DocExportOptions o;
    o.examples = examples;
    return o;
}

TEST(DocBlocks, HeadWithoutNodes) {
    TopicDocumentation doc;
    doc.revision = 4;
    // With no nodes there is neither a contents list nor a heading, just the head facts. An empty
    // documentation title falls back to the default one.
    auto report = DocBlocks::build(doc, {}, options(), nullptr, kExported);
    EXPECT_EQ(report.title, q("MQTT topic documentation"));
    EXPECT_EQ(outline(report), q("F Topics=0 | Revision=4 | Exported=2026-03-07 09:05"));

    doc.title = q("Plant");
    doc.description = q("About *it*");
    doc.owner = q("ops");
    MqttSettings settings(q("broker.local"), q("c"), 8883);
    settings.useSsl = true;
    settings.protocolVersion = MqttProtocolVersion::v5;
    DocExportOptions withBroker;
    withBroker.broker = true;
    // The broker fact needs both the option and the settings. SSL turns the scheme into mqtts, and
    // owner and broker come before the counts.
    report = DocBlocks::build(doc, {}, withBroker, &settings, kExported);
    EXPECT_EQ(outline(report), q("M About *it*\nF Owner=ops | Broker=broker.local:8883 · mqtts · MQTT 5 | Topics=0 | Revision=4 | "
                                 "Exported=2026-03-07 09:05"));
    report = DocBlocks::build(doc, {}, withBroker, nullptr, kExported);  // no settings: no broker
    EXPECT_FALSE(outline(report).contains(q("Broker")));
}

TEST(DocBlocks, NodesSectionsAndContents) {
    TopicDocumentation doc;
    auto a = node("a", false);
    a->title = q("Area");
    // Four link cases: a target is trimmed and its scheme matched without regard to case, though
    // the shown value keeps its spaces; a link with neither label nor target is dropped; a label
    // alone stays with an empty value; a javascript: target is shown as text under the label
    // "Link", but gets no link.
    a->links = {DocLink{q("Datasheet"), q("  HTTPS://example.org/x  ")}, DocLink{q(""), q("")}, DocLink{q("Label only"), q("")},
                DocLink{q(""), q("javascript:alert(1)")}};
    auto ab = node("a/b/{id}");
    ab->title = q("Sensor");
    ab->status = DocStatus::stable;
    ab->tags = {q("x"), q("y")};
    DocParameter id(q("id"));
    id.description = q("Sensor id");
    ab->parameters.push_back(id);
    ab->topic->payload.format = PayloadFormat::json;
    // Covers the cells of the field table: the format goes in brackets after the type, giving
    // "number (float)", limits 0 and 2.5 become "0 – 2.5", and enum values share that column as
    // "a, b". A field that is not required leaves its last cell empty, hence the trailing comma in
    // the outline.
    ab->topic->payload.schema = SchemaNode::fromJson(ordered_json::parse(
        R"({"type":"object","required":["v"],"properties":{"v":{"type":"number","unit":"°C","minimum":0,"maximum":2.5,"format":"float"},"m":{"type":"string","enumValues":["a","b"]}}})"));
    ab->topic->qos = MqttQos::atLeastOnce;
    ab->topic->retain = RetainMode::always;
    ab->topic->interval.kind = IntervalKind::periodicAndOnChange;
    ab->topic->interval.nominalMs = 1500;
    ab->topic->interval.staleAfterMs = 60000;
    ab->topic->mqtt5.contentType = q("application/json");
    // The property without a name is dropped. The remaining one has no value or description, so
    // those columns vanish and the table shrinks to its name column.
    ab->topic->mqtt5.userProperties = {DocUserProperty{q("k"), q(""), q("")}, DocUserProperty{q(""), q("dropped"), q("")}};
    ab->topic->producers = {q("plc")};
    ab->topic->accessNotes = q("Ask *ops*");
    // The second example has no payload text and must leave no trace, not even its label.
    ab->topic->payload.examples = {DocExample{q("{\"v\":1}"), q("a/b/7"), std::nullopt, q("first")}, DocExample{q(""), {}, {}, q("empty")}};
    auto abc = node("a/b/{id}/c");
    abc->replacedBy = q("a/b/42");  // matched by the template only
    abc->status = DocStatus::deprecated;
    auto old = node("z");
    // No node matches this path, so the replacement is shown without a link, unlike the one above
    // that resolves to #t2.
    old->replacedBy = q("elsewhere");
    doc.nodes = {a, ab, abc, old};
    const auto report = DocBlocks::build(doc, doc.nodes, options(true), nullptr, kExported);
    // Depth counts the ancestors in scope and not the path levels: a/b/{id} is at 1 because there
    // is no node a/b. Anchors t1 to t4 follow node order. Topics=3 leaves out the namespace a, and
    // an untitled heading ends in a space.
    const QString expected = q(
        "F Topics=3 | Revision=0 | Exported=2026-03-07 09:05\n"
        "H - - Contents\n"
        "TOC t1:a:0 t2:a/b/{id}:1 t3:a/b/{id}/c:2 t4:z:0\n"
        "H t1 a Area\n"
        "F Status=Draft | Kind=Namespace\n"
        "L Links\n"
        "F Datasheet=  HTTPS://example.org/x  >HTTPS://example.org/x | Label only= | Link=javascript:alert(1)\n"
        "H t2 a/b/{id} Sensor\n"
        "F Status=Stable | Tags=x, y\n"
        "L Parameters\n"
        "T Name,Description / id,Sensor id\n"
        "L Payload\n"
        "F Format=Json\n"
        "T Field,Type,Unit,Range or values,Required / $.v,number (float),°C,0 – 2.5,yes / $.m,string,,a, b,\n"
        "L Example: first\n"
        "F Topic=a/b/7\n"
        "C json {\n  \"v\": 1\n}\n"
        "L Delivery\n"
        "F QoS=1 | Retain=Always | Interval=Periodic and on change | Nominal interval=1.5 s | Stale after=60 s\n"
        "L MQTT 5\n"
        "F Content type=application/json\n"
        "T User property / k\n"
        "L Access\n"
        "F Producers=plc\n"
        "M Ask *ops*\n"
        "H t3 a/b/{id}/c \n"
        "F Status=Deprecated | Replaced by=a/b/42>#t2\n"
        "H t4 z \n"
        "F Status=Draft | Replaced by=elsewhere");
    EXPECT_EQ(outline(report), expected);

    // Without a/b/{id} in scope, a/b/{id}/c is one level below a.
    const auto partial = DocBlocks::build(doc, {a, abc}, options(), nullptr, kExported);
    // Anchors are numbered within the given scope, so a/b/{id}/c moves from t3 to t2 and nothing
    // may keep an anchor from another scope.
    EXPECT_TRUE(outline(partial).contains(q("TOC t1:a:0 t2:a/b/{id}/c:1")));
    EXPECT_EQ(partial.anchorOf(q("a/b/{id}")), std::nullopt);
    // A concrete topic finds the anchor of its template, and the result includes the # so that it
    // can be used as a link target.
    EXPECT_EQ(partial.anchorOf(q("a/b/7/c")), q("#t2"));
    // Examples off: none shown.
    EXPECT_FALSE(outline(DocBlocks::build(doc, doc.nodes, options(), nullptr, kExported)).contains(q("Example")));
}

TEST(DocBlocks, CapturedExamplesOfPrivateTopicsStayOut) {
    for (const auto sensitivity : {Sensitivity::none, Sensitivity::safety, Sensitivity::personal, Sensitivity::confidential}) {
        TopicDocumentation doc;
        auto t = node("site/{id}/badge");
        t->topic->sensitivity = sensitivity;
        t->topic->payload.format = PayloadFormat::string;
        // An example counts as captured when it has a topic or a time; either one is enough. The
        // hand-typed example has neither and must stay at every sensitivity.
        t->topic->payload.examples = {DocExample{q("typed by hand"), {}, {}, q("typed")},
                                      DocExample{q("seen on a topic"), q("site/1/badge"), {}, q("topic")},
                                      DocExample{q("seen at a time"), {}, DateTime::local(2026, 3, 1, 8, 0, 0), q("time")}};
        doc.nodes = {t};
        // Personal and confidential topics hide captured payloads. Safety does not, as it says
        // nothing about who may read the value.
        const bool hidden = sensitivity == Sensitivity::personal || sensitivity == Sensitivity::confidential;
        const auto report = DocBlocks::build(doc, doc.nodes, options(true), nullptr, kExported);
        const QString text = outline(report);
        EXPECT_TRUE(text.contains(q("typed by hand"))) << text.toStdString();
        EXPECT_EQ(text.contains(q("seen on a topic")), !hidden) << text.toStdString();
        EXPECT_EQ(text.contains(q("seen at a time")), !hidden) << text.toStdString();
        // The rendered texts are searched too, so a payload that reached them by a way other than
        // the blocks would still be caught.
        for (const QString& written : {report.toMarkdown(), report.toHtml()}) {
            EXPECT_EQ(written.contains(q("seen on a topic")), !hidden);
            EXPECT_EQ(written.contains(q("seen at a time")), !hidden);
        }
    }
}

TEST(DocBlocks, TextFormsAndRows) {
    // 999 and 1000 mark the switch from milliseconds to seconds. Seconds are the largest unit, so
    // 60000 stays "60 s", and a missing duration gives empty text.
    EXPECT_EQ(DocBlocks::durationForm(999), q("999 ms"));
    EXPECT_EQ(DocBlocks::durationForm(1000), q("1 s"));
    EXPECT_EQ(DocBlocks::durationForm(1500), q("1.5 s"));
    EXPECT_EQ(DocBlocks::durationForm(60000), q("60 s"));
    EXPECT_EQ(DocBlocks::durationForm(std::nullopt), q(""));
    EXPECT_EQ(DocBlocks::labelForm(q("onChange")), q("On change"));
    EXPECT_EQ(DocBlocks::labelForm(q("json")), q("Json"));
    EXPECT_EQ(DocBlocks::rangeForm(std::nullopt, 3.0), q("≤ 3"));
    EXPECT_EQ(DocBlocks::rangeForm(0.5, std::nullopt), q("≥ 0.5"));
    // Text that does not parse as JSON comes back unchanged, so a malformed example is still shown
    // as it was entered.
    EXPECT_EQ(DocBlocks::prettyJson(q("not json")), q("not json"));

    // Columns without any content are removed, except the first: A and B are both empty here, yet
    // A stays because it names the row. The cells shift with the headers, so "x" moves from index
    // 2 to index 1.
    const auto table = TableBlock::compact({q("A"), q("B"), q("C")}, {{q(""), q(""), q("x")}, {q(""), q(""), q("")}});
    EXPECT_EQ(table.headers, (QStringList{q("A"), q("C")}));
    EXPECT_EQ(table.rows[0], (QStringList{q(""), q("x")}));

    TopicDocumentation doc;
    // The root row $ appears when it has something to say. A plain object skips it and starts at
    // $.a, a described object shows it for the description, and a scalar has no other row.
    auto plain = node("p");
    plain->topic->payload.schema = SchemaNode::fromJson(ordered_json::parse(R"({"type":"object","properties":{"a":{"type":"string"}}})"));
    auto described = node("d");
    described->topic->payload.schema =
        SchemaNode::fromJson(ordered_json::parse(R"({"type":"object","description":"root","properties":{"a":{"type":"string"}}})"));
    auto scalar = node("s");
    scalar->topic->payload.schema = SchemaNode::fromJson(ordered_json::parse(R"({"type":"integer"})"));
    const QString text = outline(DocBlocks::build(doc, {plain, described, scalar}, options(), nullptr, kExported));
    EXPECT_TRUE(text.contains(q("T Field,Type / $.a,string\n")));
    EXPECT_TRUE(text.contains(q("T Field,Type,Description / $,object,root / $.a,string,\n")));
    EXPECT_TRUE(text.contains(q("T Field,Type / $,integer")));
}

TEST(DocBlocks, MarkdownForms) {
    TopicDocumentation doc;
    doc.title = q("Line\nbreak");
    // This path holds a run of two backticks, so the code span needs three, plus inner spaces
    // because the text itself starts and ends with a backtick.
    auto n = node("`tick``");
    n->title = q("Title");
    // A topic: link goes through the same template matching as replacements: q/7 fits q/{n}, the
    // second node, and becomes #t2. One without a match is left as written.
    n->description = q("See [it](topic:q/7) and [x](topic:none).");
    auto target = node("q/{n}");
    auto code = node("c");
    // A fence must be longer than any backtick run inside it, so three in the payload call for
    // four around it.
    code->topic->payload.examples = {DocExample{q("a ``` b"), {}, {}, {}}};
    auto cells = node("t");
    // A raw pipe or line break would end the table cell early. The pipe is escaped and \r\n
    // becomes a single <br>.
    DocParameter p(q("a|b\r\nc"));
    cells->parameters.push_back(p);
    const auto report = DocBlocks::build(doc, {n, target, code, cells}, options(true), nullptr, kExported);
    const QString md = report.toMarkdown();
    EXPECT_TRUE(md.startsWith(q("# Line break\n\n")));
    EXPECT_TRUE(md.contains(q("\n## <a id=\"t1\"></a>``` `tick`` ``` — Title\n")));
    EXPECT_TRUE(md.contains(q("\n## <a id=\"t2\"></a>`q/{n}`\n")));
    EXPECT_TRUE(md.contains(q("\n## Contents\n")));
    EXPECT_TRUE(md.contains(q("See [it](#t2) and [x](topic:none).")));
    EXPECT_TRUE(md.contains(q("\n````\na ``` b\n````\n")));
    EXPECT_TRUE(md.contains(q("| a\\|b<br>c |")));
    EXPECT_TRUE(md.contains(q("\n|---|\n")));
}

TEST(DocBlocks, HtmlForms) {
    TopicDocumentation doc;
    doc.title = q("<b>T</b>");
    auto n = node("a/b");
    n->title = q("Say \"hi\"");
    n->links = {DocLink{q("L"), q("https://x.org/?q=\"a\"")}};
    auto deep = node("a/b/c/d");
    // Passed to build before deep, in path order, so a/b/c/d is the third node and gets t3. It has
    // two ancestors in scope, and at 16px a level its contents entry is indented by 32px.
    auto deeper = node("a/b/c");
    auto cell = node("z");
    DocParameter p(q("one\n<br>"));
    cell->parameters.push_back(p);
    const QString html = DocBlocks::build(doc, {n, deeper, deep, cell}, options(), nullptr, kExported).toHtml();
    EXPECT_TRUE(html.contains(q("<title>&lt;b&gt;T&lt;/b&gt;</title>\n")));
    EXPECT_TRUE(html.contains(q("<h1>&lt;b&gt;T&lt;/b&gt;</h1>\n")));
    // Quotes stay as they are in text but become &quot; inside an attribute, where a raw one would
    // end the value; the link below shows both forms side by side.
    EXPECT_TRUE(html.contains(q("<h2 id=\"t1\"><code class=\"topic\">a/b</code> Say \"hi\"</h2>")));
    EXPECT_TRUE(html.contains(q("<a href=\"https://x.org/?q=&quot;a&quot;\">https://x.org/?q=\"a\"</a>")));
    EXPECT_TRUE(html.contains(q("<li style=\"margin-left:32px\"><a href=\"#t3\"><code>a/b/c/d</code></a></li>")));
    // The line break in the name becomes a real <br>, while the <br> typed by the user is escaped.
    // That only works if escaping comes before the line breaks are replaced.
    EXPECT_TRUE(html.contains(q("<td>one<br>&lt;br&gt;</td>")));
    EXPECT_TRUE(html.endsWith(q("</div>\n</main></body></html>\n")));
    const qsizetype styleStart = html.indexOf(q("<style>"));
    // 8 is the length of </style>, so the slice covers the whole element. Its newline count guards
    // against the style sheet being joined into fewer lines.
    const qsizetype styleEnd = html.indexOf(q("</style>")) + 8;
    EXPECT_EQ(html.mid(styleStart, styleEnd - styleStart).count(u'\n'), 30);
    EXPECT_TRUE(html.contains(q("\n@media print{\n")));

    const QString empty = DocBlocks::build(TopicDocumentation(), {}, options(), nullptr, kExported).toHtml();
    EXPECT_TRUE(empty.endsWith(q("</p>\n</main></body></html>\n")));
}

// One fixture with hostile text in every field the report shows.
TopicDocumentation hostile() {
    // The NUL is built from a QChar because q cannot carry one: its conversion stops there, so
    // this entry is a NUL followed by "0". The last entry opens a code fence and does not close
    // it, to see whether it swallows what follows.
    const QStringList attacks{q("<img src=x onerror=alert(1)>"), q("[x](javascript:alert(1))"), q("[y](JAVASCRIPT:alert(2))"),
                              q("[d](data:text/html,<script>alert(3)</script>)"), q("[v](vbscript:msgbox)"),
                              q("[q](http://a.org/\"onmouseover=\"x)"), q("[p](http://a.org/x) y)"), QString(QChar(0)) + q("0\u0000"),
                              q("`[c](javascript:1)`"), q("![i](http://a.org/i.png)"), q("```\n<script>alert(4)</script>")};
    TopicDocumentation doc;
    doc.title = attacks[0];
    doc.description = attacks.join(u'\n');
    doc.owner = attacks[1];
    for (int i = 0; i < attacks.size(); ++i) {
        // The index keeps the paths distinct, and the title takes the next entry, wrapping at the
        // end, so path and title of one node carry different texts.
        auto n = std::make_shared<DocNode>(QStringLiteral("h/%1/").arg(i) + attacks[i]);
        n->title = attacks[(i + 1) % attacks.size()];
        n->description = attacks[i] + q("\n<script>alert(5)</script>");
        n->owner = attacks[i];
        n->tags = {attacks[i]};
        n->replacedBy = attacks[i];
        n->links = {DocLink{attacks[i], q("javascript:alert(6)")}, DocLink{q("ok"), q("https://a.org/x y)<b>")}};
        DocParameter p(attacks[i]);
        p.pattern = attacks[i];
        p.description = attacks[i];
        n->parameters.push_back(p);
        n->topic = TopicSpec();
        n->topic->payload.format = PayloadFormat::string;
        n->topic->payload.unit = attacks[i];
        n->topic->payload.allowedValues = {attacks[i]};
        n->topic->payload.examples = {DocExample{attacks[i], attacks[i], std::nullopt, attacks[i]}};
        n->topic->accessNotes = attacks[i];
        n->topic->producers = {attacks[i]};
        n->topic->mqtt5.contentType = attacks[i];
        n->topic->mqtt5.userProperties = {DocUserProperty{attacks[i], attacks[i], attacks[i]}};
        doc.nodes.push_back(n);
    }
    return doc;
}

// Python's own HTML parser lists every element, "on…" attribute and (unless
// told "nohref") every link target that is not http, https, mailto or "#t…".
const char* kHtmlCheck = R"PY(
import sys
from html.parser import HTMLParser
hrefs = len(sys.argv) < 2 or sys.argv[1] != 'nohref'
bad = []
style_ok = [True]  # the page's own style element comes first
class P(HTMLParser):
    def handle_starttag(self, tag, attrs):
        if tag in ('script', 'img', 'iframe', 'object', 'embed', 'style') and not (tag == 'style' and style_ok[0]): bad.append('element ' + tag)
        if tag == 'style': style_ok[0] = False
        for k, v in attrs:
            if k.lower().startswith('on'): bad.append('attribute ' + k)
            if hrefs and k == 'href' and not (v.startswith('http:') or v.startswith('https:') or v.startswith('mailto:') or (v.startswith('#t') and v[2:].isdigit())):
                bad.append('href ' + v)
P().feed(sys.stdin.read())
print('\n'.join(bad) if bad else 'clean')
)PY";

// Standard error is appended to standard output, so a Python traceback or a tool's warning also
// breaks a comparison with "clean" or "ok". The exit code is optional for callers that look at the
// text alone.
QString runTool(const QString& program, const QStringList& arguments, const QByteArray& input, int* exitCode = nullptr) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // The tools read standard input to its end and would not finish without this.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    if (exitCode) *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
}

TEST(DocBlocks, HostileDocumentationAddsNoMarkup) {
    const TopicDocumentation doc = hostile();
    DocExportOptions o = options(true);
    o.format = DocExportFormat::html;
    const QString html = DocExport::run(doc, o, nullptr, kExported);
    // The script prints "clean" or one line for each finding, so a failure shows the offending
    // elements, attributes or targets directly.
    const QString check = runTool(q("python3"), {q("-c"), q(kHtmlCheck)}, html.toUtf8());
    EXPECT_EQ(check.trimmed(), q("clean"));
    int status = -1;
    const QString lint = runTool(q("xmllint"), {q("--html"), q("--noout"), q("-")}, html.toUtf8(), &status);
    EXPECT_EQ(status, 0) << lint.toStdString();

    o.format = DocExportFormat::markdown;
    const QString md = DocExport::run(doc, o, nullptr, kExported);
    // Rendered with raw HTML allowed: no element or attribute from any
    // documentation text (descriptions stay Markdown, so their own links and
    // images are theirs to keep).
    const QString rendered = runTool(q("cmark"), {q("--unsafe")}, md.toUtf8());
    // Link targets are skipped here because descriptions remain Markdown and may hold links of
    // their own; elements and on… attributes are still checked.
    EXPECT_EQ(runTool(q("python3"), {q("-c"), q(kHtmlCheck), q("nohref")}, rendered.toUtf8()).trimmed(), q("clean"));
    // Rendered safely: nothing was left for the renderer to omit as raw HTML.
    // Rendered safely, without the report's own heading anchors and breaks: nothing was
    // left for the renderer to omit as raw HTML.
    QString withoutAnchors = md;
    // Without --unsafe, cmark replaces raw HTML with a "raw HTML omitted" note. The report's own
    // anchors and breaks would trigger it as well, so they are taken out first and a remaining
    // note must come from documentation text.
    withoutAnchors.remove(QRegularExpression(q("<a id=\"t[0-9]+\"></a>")));
    withoutAnchors.remove(q("<br>"));  // the report's own line breaks in table cells
    const QString safe = runTool(q("cmark"), {}, withoutAnchors.toUtf8());
    EXPECT_FALSE(safe.contains(q("raw HTML omitted")));
    // The description's unclosed fence ends with its block: the report's own
    // headings still render as headings.
    EXPECT_EQ(safe.count(q("<h2>")), 12);
    // Link targets of facts cannot break out of their brackets.
    EXPECT_TRUE(md.contains(q("[https\\:\\/\\/a\\.org\\/x y\\)&lt;b&gt;](<https://a.org/x%20y)%3Cb%3E>)")));
    // Each title renders as its literal text.
    EXPECT_TRUE(rendered.contains(q("<h1>&lt;img src=x onerror=alert(1)&gt;</h1>")));
    EXPECT_TRUE(rendered.contains(q("[x](javascript:alert(1))")));
}

TEST(DocExport, JsonSchemaBundleAndRepeatableText) {
    TopicDocumentation doc;
    auto a = node("a/{id}");
    a->title = q("A");
    a->topic->payload.format = PayloadFormat::json;
    a->topic->payload.schema = SchemaNode::fromJson(ordered_json::parse(
        R"({"type":"object","required":["id"],"properties":{"id":{"type":"string"},"v":{"type":"number","minimum":0}}})"));
    a->topic->payload.examples = {DocExample{q("{\"id\":\"x\",\"v\":2}"), {}, {}, {}}};
    auto b = node("b");
    b->topic->payload.format = PayloadFormat::number;
    b->topic->payload.examples = {DocExample{q("12.5"), {}, {}, {}}};
    auto unknown = node("u");
    doc.nodes = {a, b, unknown, node("ns", false)};
    const auto bundle = DocExport::jsonSchemaBundle(doc, doc.nodes);
    EXPECT_EQ(bundle["$schema"], "https://json-schema.org/draft/2020-12/schema");
    EXPECT_EQ(bundle["title"], "MQTT topic payloads");
    // Two of the four nodes get a definition: u has neither a known format nor a schema, and ns
    // has no topic.
    EXPECT_EQ(bundle["$defs"].size(), 2u);
    EXPECT_EQ(bundle["$defs"]["a/{id}"].begin().key(), "title");
    EXPECT_FALSE(bundle["$defs"]["b"].contains("title"));

    DocExportOptions o;
    o.format = DocExportFormat::jsonSchema;
    const QString text = DocExport::run(doc, o, nullptr);
    QTemporaryDir dir;
    QFile file(dir.filePath(q("bundle.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    // Closing flushes the file, so Python reads the complete bundle.
    file.close();
    int status = -1;
    // A definition is checked by reference, the way a consumer would use it. The slash in the key
    // a/{id} is written ~1 in a JSON Pointer, and $defs is passed along so that the reference
    // resolves within the small wrapper schema.
    const QString out = runTool(q("python3"), {q("-c"), q(R"PY(
import json, sys
from jsonschema import Draft202012Validator
bundle = json.load(open(sys.argv[1]))
Draft202012Validator.check_schema(bundle)
Draft202012Validator({"$ref": "#/$defs/a~1{id}", "$defs": bundle["$defs"]}).validate({"id": "x", "v": 2})
Draft202012Validator({"$ref": "#/$defs/b", "$defs": bundle["$defs"]}).validate(12.5)
print("ok")
)PY"), file.fileName()},
                               {}, &status);
    EXPECT_EQ(status, 0) << out.toStdString();
    EXPECT_EQ(out.trimmed(), q("ok"));

    for (auto format : {DocExportFormat::markdown, DocExportFormat::html, DocExportFormat::csv, DocExportFormat::asyncapiYaml}) {
        o.format = format;
        // Two runs over the same input and time must match exactly, so no format may depend on the
        // clock or on an unstable order.
        EXPECT_EQ(DocExport::run(doc, o, nullptr, kExported), DocExport::run(doc, o, nullptr, kExported));
    }
    o.format = DocExportFormat::csv;
    EXPECT_TRUE(DocExport::run(doc, o, nullptr).startsWith(q("path,title,")));
}

}  // namespace doc_blocks_test
