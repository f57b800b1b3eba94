/*
 * Turns documented topics into one flat list of blocks and renders that list as Markdown or as an
 * HTML page. build() first makes the anchors and the link resolver, then adds the head and the
 * contents, and hands each node to Builder, which appends the node's blocks in reading order. Both
 * renderers walk the same list and tell the block kinds apart by dynamic_cast, so a new kind needs
 * a branch in each. Blocks hold raw text; escaping is left to the renderers, because Markdown and
 * HTML need different forms.
 */
#include "app/documentation/export/doc_blocks.h"

#include "app/common/utils/double_text.h"
#include "app/documentation/doc_format.h"
#include "app/documentation/engine/doc_index.h"
#include "app/documentation/engine/schema_paths.h"
#include "app/documentation/export/asyncapi_exporter.h"
#include "app/documentation/export/doc_export.h"
#include "app/documentation/export/markdown_html.h"
#include "app/mqtt/mqtt_settings.h"

#include <QHash>
#include <algorithm>

namespace {

// The separators carry their own blanks, so they can be put directly between two parts.
const QString kMiddleDot = QStringLiteral(" \u00B7 ");
const QString kEnDash = QStringLiteral(" \u2013 ");
const QString kEmDash = QStringLiteral(" \u2014 ");

// Headings, labels and facts must stay on one line in Markdown, where a line break would end a
// heading or split a bold label.
QString oneLine(QString text) {
    text.replace(u'\n', u' ');
    return text;
}

QString numberText(double value) { return QString::fromStdString(DoubleText::toTextWholeAsInteger(value)); }

// Appends an empty block of type T and returns it for filling in. The list owns the block; the
// pointer stays valid while the list grows, since only the unique_ptr moves and not the block on
// the heap.
template <typename T>
T* add(std::vector<std::unique_ptr<DocBlock>>& blocks) {
    auto block = std::make_unique<T>();
    T* raw = block.get();
    blocks.push_back(std::move(block));
    return raw;
}

void addFacts(std::vector<std::unique_ptr<DocBlock>>& blocks, std::vector<Fact> facts) {
    add<FactsBlock>(blocks)->facts = std::move(facts);
}

void addLabel(std::vector<std::unique_ptr<DocBlock>>& blocks, const QString& text) { add<LabelBlock>(blocks)->text = text; }

void addMarkdown(std::vector<std::unique_ptr<DocBlock>>& blocks, const QString& text) {
    add<MarkdownBlock>(blocks)->text = text;
}

// Columns without content are dropped here, so callers can pass the full set of headers and leave
// cells empty.
void addTable(std::vector<std::unique_ptr<DocBlock>>& blocks, const QStringList& headers, const std::vector<QStringList>& rows) {
    auto table = std::make_unique<TableBlock>(TableBlock::compact(headers, rows));
    blocks.push_back(std::move(table));
}

Fact fact(const QString& label, const QString& value, std::optional<QString> link = std::nullopt) {
    return Fact{label, value, std::move(link)};
}

// Tells whether a schema node says more than its type; payload() uses it to decide if the root
// deserves a row.
bool hasDetails(const SchemaNode& node) {
    return !node.description.isEmpty() || node.unit || node.format || node.minimum || node.maximum ||
           !node.enumValues.isEmpty();
}

// Writes the blocks of one node after another into the report. Most sections collect their facts
// and rows first and add their label only when something was collected, so no label stands above
// an empty section. It keeps references only: the report and the options must outlive it, and the
// report's anchorOf must be set before node() is called.
class Builder {
public:
    Builder(DocBlocks& report, const DocExportOptions& options) : _report(report), _blocks(report.blocks), _options(options) {}

    // The order of the calls is the order in the document. A node without a topic is a namespace
    // and gets only the general facts, its description, links and parameters, and what was
    // observed if that is asked for.
    void node(const DocNode& node, const QString& anchor) {
        auto* heading = add<HeadingBlock>(_blocks);
        heading->text = node.title;
        heading->code = node.path;
        heading->anchor = anchor;

        // The status is written for each node, so this block of facts is never empty and needs no
        // check.
        std::vector<Fact> facts{fact(QStringLiteral("Status"), DocBlocks::labelForm(kDocStatusNames.name(node.status)))};
        if (!node.topic) facts.push_back(fact(QStringLiteral("Kind"), QStringLiteral("Namespace")));
        // The replacement becomes a link only when the resolver finds it among the nodes of this
        // report; otherwise its path is shown as plain text.
        if (node.replacedBy) facts.push_back(fact(QStringLiteral("Replaced by"), *node.replacedBy, _report.anchorOf(*node.replacedBy)));
        if (!node.owner.isEmpty()) facts.push_back(fact(QStringLiteral("Owner"), node.owner));
        if (!node.tags.isEmpty()) facts.push_back(fact(QStringLiteral("Tags"), node.tags.join(QStringLiteral(", "))));
        addFacts(_blocks, std::move(facts));
        if (!node.description.isEmpty()) addMarkdown(_blocks, node.description);

        links(node);
        parameters(node);
        if (node.topic) {
            payload(*node.topic);
            delivery(*node.topic);
            mqtt5(node.topic->mqtt5);
            access(*node.topic);
        }
        // Needs both the option and recorded data, since either can be missing without the other.
        if (_options.observed && node.observed) observed(*node.observed);
    }

private:
    // Collects the node's links as facts, with the label as the name and the address as the value.
    // An entry with neither is skipped, and one with only an address is named "Link".
    void links(const DocNode& node) {
        std::vector<Fact> facts;
        for (const auto& link : node.links) {
            if (link.url.isEmpty() && link.label.isEmpty()) continue;
            std::optional<QString> target;
            // An address that fails the check is still shown, but as text without a target, so the
            // reader sees it and cannot click it.
            if (MarkdownHtml::isSafeUrl(link.url)) target = link.url.trimmed();
            facts.push_back(fact(link.label.isEmpty() ? QStringLiteral("Link") : link.label, link.url, target));
        }
        if (facts.empty()) return;
        addLabel(_blocks, QStringLiteral("Links"));
        addFacts(_blocks, std::move(facts));
    }

    void parameters(const DocNode& node) {
        if (node.parameters.empty()) return;
        std::vector<QStringList> rows;
        for (const auto& p : node.parameters) {
            rows.push_back({p.name, p.pattern.value_or(QString()), p.description, p.examples.join(QStringLiteral(", "))});
        }
        addLabel(_blocks, QStringLiteral("Parameters"));
        addTable(_blocks, {QStringLiteral("Name"), QStringLiteral("Pattern"), QStringLiteral("Description"), QStringLiteral("Examples")},
                 rows);
    }

    // Collects schema rows, examples and facts before writing anything, because the "Payload"
    // label is needed if one of the three has content. The rows point into the schema of the topic
    // and are used only within this call.
    void payload(const TopicSpec& topic) {
        const PayloadSpec& payload = topic.payload;
        std::vector<SchemaRow> rows;
        if (payload.schema) {
            const SchemaNode& root = *payload.schema;
            // The root has no field name and is shown as "$". A plain object root without details
            // gets no row, since that row would say nothing beyond "object"; a root that is a list
            // or a single value gets one even without details.
            if (root.type != SchemaType::object || hasDetails(root)) rows.push_back(SchemaRow{QStringLiteral("$"), &root, false});
            for (auto& row : SchemaPaths::flatten(&root)) rows.push_back(row);
        }
        std::vector<const DocExample*> examples;
        // Captured payloads of personal or confidential topics stay out of
        // documents meant for sharing; examples written by hand stay.
        if (_options.examples) {
            // Decided once for the topic, as the sensitivity belongs to the topic and not to a
            // single example.
            const bool hideCaptured = AsyncApiExporter::isPrivate(topic);
            for (const auto& example : payload.examples) {
                if (example.payload.isEmpty()) continue;
                // A topic or a capture time marks an example as captured; one written by hand has
                // neither.
                if (hideCaptured && (example.topic || example.capturedAt)) continue;
                examples.push_back(&example);
            }
        }
        std::vector<Fact> facts;
        if (payload.format != PayloadFormat::unknown) {
            facts.push_back(fact(QStringLiteral("Format"), DocBlocks::labelForm(kPayloadFormatNames.name(payload.format))));
        }
        if (payload.encoding) facts.push_back(fact(QStringLiteral("Encoding"), *payload.encoding));
        if (payload.unit) facts.push_back(fact(QStringLiteral("Unit"), *payload.unit));
        if (payload.min || payload.max) facts.push_back(fact(QStringLiteral("Range"), DocBlocks::rangeForm(payload.min, payload.max)));
        if (!payload.allowedValues.isEmpty()) {
            facts.push_back(fact(QStringLiteral("Allowed values"), payload.allowedValues.join(QStringLiteral(", "))));
        }
        // Checked after the examples were filtered, so a section whose only content was hidden
        // examples disappears with its label.
        if (facts.empty() && rows.empty() && examples.empty()) return;
        addLabel(_blocks, QStringLiteral("Payload"));
        if (!facts.empty()) addFacts(_blocks, std::move(facts));
        if (!rows.empty()) {
            std::vector<QStringList> cells;
            for (const auto& row : rows) {
                const SchemaNode& n = *row.node;
                QString type = DocFormat::schemaType(n.type);
                if (n.format) type += QStringLiteral(" (") + *n.format + QLatin1Char(')');
                // Values and range share one column. A field with the values 1 and 2 and a minimum
                // of 0 reads "1, 2; ≥ 0".
                QStringList rangeOrValues;
                if (!n.enumValues.isEmpty()) rangeOrValues << n.enumValues.join(QStringLiteral(", "));
                if (n.minimum || n.maximum) rangeOrValues << DocBlocks::rangeForm(n.minimum, n.maximum);
                cells.push_back({row.path, type, n.unit.value_or(QString()), rangeOrValues.join(QStringLiteral("; ")),
                                 row.required ? QStringLiteral("yes") : QString(), n.description});
            }
            addTable(_blocks,
                     {QStringLiteral("Field"), QStringLiteral("Type"), QStringLiteral("Unit"), QStringLiteral("Range or values"),
                      QStringLiteral("Required"), QStringLiteral("Description")},
                     cells);
        }
        for (const DocExample* example : examples) {
            addLabel(_blocks, example->note.isEmpty() ? QStringLiteral("Example") : QStringLiteral("Example: ") + example->note);
            // Only captured examples have these facts, so one written by hand goes straight from
            // its label to its code.
            if (example->topic || example->capturedAt) {
                std::vector<Fact> about;
                if (example->topic) about.push_back(fact(QStringLiteral("Topic"), *example->topic));
                if (example->capturedAt) about.push_back(fact(QStringLiteral("Captured"), DocBlocks::dateForm(*example->capturedAt)));
                addFacts(_blocks, std::move(about));
            }
            auto* code = add<CodeBlock>(_blocks);
            // Formatting is tried whatever the declared format is, and text that does not parse is
            // kept as it is. The language mark below depends on the declared format alone.
            code->code = DocBlocks::prettyJson(example->payload);
            code->language = payload.format == PayloadFormat::json ? QStringLiteral("json") : QString();
        }
    }

    // Unknown modes and missing values are left out, so a reader can tell "not documented" from a
    // documented value. QoS is optional for the same reason: 0 is a real level and is shown.
    void delivery(const TopicSpec& topic) {
        std::vector<Fact> facts;
        if (topic.qos) facts.push_back(fact(QStringLiteral("QoS"), QString::number(int(*topic.qos))));
        if (topic.retain != RetainMode::unknown) {
            facts.push_back(fact(QStringLiteral("Retain"), DocBlocks::labelForm(kRetainModeNames.name(topic.retain))));
        }
        if (topic.interval.kind != IntervalKind::unknown) {
            facts.push_back(fact(QStringLiteral("Interval"), DocBlocks::labelForm(kIntervalKindNames.name(topic.interval.kind))));
        }
        if (topic.interval.nominalMs) {
            facts.push_back(fact(QStringLiteral("Nominal interval"), DocBlocks::durationForm(topic.interval.nominalMs)));
        }
        if (topic.interval.staleAfterMs) {
            facts.push_back(fact(QStringLiteral("Stale after"), DocBlocks::durationForm(topic.interval.staleAfterMs)));
        }
        // Shown only when it is set; there is no "no", as with the other facts that do not apply.
        if (topic.lastWill) facts.push_back(fact(QStringLiteral("Last will"), QStringLiteral("yes")));
        if (facts.empty()) return;
        addLabel(_blocks, QStringLiteral("Delivery"));
        addFacts(_blocks, std::move(facts));
    }

    // Adds what is described of the MQTT 5 properties, single values as facts and user properties
    // as a table.
    void mqtt5(const Mqtt5Spec& described) {
        std::vector<Fact> facts;
        if (described.contentType) facts.push_back(fact(QStringLiteral("Content type"), *described.contentType));
        // False and not set are treated alike: the fact appears only for a payload marked as
        // UTF-8.
        if (described.utf8Payload.value_or(false)) facts.push_back(fact(QStringLiteral("Payload format"), QStringLiteral("UTF-8")));
        if (described.messageExpirySeconds) {
            facts.push_back(fact(QStringLiteral("Message expiry"), QString::number(*described.messageExpirySeconds) + QStringLiteral(" s")));
        }
        if (described.responseTopic) facts.push_back(fact(QStringLiteral("Response topic"), *described.responseTopic));
        if (described.correlationData) facts.push_back(fact(QStringLiteral("Correlation data"), *described.correlationData));
        std::vector<QStringList> rows;
        for (const auto& p : described.userProperties) {
            // A user property without a key cannot be named in the table, so its row is skipped
            // even if it has a description.
            if (!p.key.isEmpty()) rows.push_back({p.key, p.description, p.example});
        }
        if (facts.empty() && rows.empty()) return;
        addLabel(_blocks, QStringLiteral("MQTT 5"));
        if (!facts.empty()) addFacts(_blocks, std::move(facts));
        if (!rows.empty()) {
            addTable(_blocks, {QStringLiteral("User property"), QStringLiteral("Description"), QStringLiteral("Example")}, rows);
        }
    }

    // The notes are Markdown and follow as a block of their own. They can stand alone under the
    // label, which is why the check looks at both them and the facts.
    void access(const TopicSpec& topic) {
        std::vector<Fact> facts;
        if (!topic.producers.isEmpty()) facts.push_back(fact(QStringLiteral("Producers"), topic.producers.join(QStringLiteral(", "))));
        if (!topic.consumers.isEmpty()) facts.push_back(fact(QStringLiteral("Consumers"), topic.consumers.join(QStringLiteral(", "))));
        if (topic.sensitivity != Sensitivity::none) {
            facts.push_back(fact(QStringLiteral("Sensitivity"), DocBlocks::labelForm(kSensitivityNames.name(topic.sensitivity))));
        }
        if (facts.empty() && topic.accessNotes.isEmpty()) return;
        addLabel(_blocks, QStringLiteral("Access"));
        if (!facts.empty()) addFacts(_blocks, std::move(facts));
        if (!topic.accessNotes.isEmpty()) addMarkdown(_blocks, topic.accessNotes);
    }

    // Unlike the other sections this one has no check for emptiness: source, start, counts, rate
    // and sizes are written even when they are zero.
    void observed(const ObservedTopic& o) {
        std::vector<Fact> facts;
        QString source = kDiscoverySourceNames.name(o.source);
        if (o.sourceName) source += QLatin1Char(' ') + *o.sourceName;
        facts.push_back(fact(QStringLiteral("Source"), source));
        facts.push_back(fact(QStringLiteral("From"), DocBlocks::dateForm(o.from)));
        facts.push_back(fact(QStringLiteral("Messages"), QString::number(o.messages)));
        facts.push_back(fact(QStringLiteral("Instances"), QString::number(o.instanceCount)));
        facts.push_back(fact(QStringLiteral("Rate"), QString::number(o.interval.rate, 'f', 2) + QStringLiteral(" msg/s")));
        // The median stands for the typical gap, with the 10th and 90th percentile in brackets. A
        // median of 1000 ms between 900 ms and 1100 ms reads "1 s (900 ms – 1.1 s)".
        if (o.interval.medianMs) {
            facts.push_back(fact(QStringLiteral("Interval"), DocBlocks::durationForm(o.interval.medianMs) + QStringLiteral(" (") +
                                                                 DocBlocks::durationForm(o.interval.p10Ms) + kEnDash +
                                                                 DocBlocks::durationForm(o.interval.p90Ms) + QLatin1Char(')')));
        }
        facts.push_back(fact(QStringLiteral("Size"), QString::number(o.sizeMin) + kEnDash + QString::number(o.sizeMax) + QStringLiteral(" B")));
        // The fact is left out when the observation gives no main QoS.
        if (const auto qos = o.mainQos()) facts.push_back(fact(QStringLiteral("QoS"), QString::number(*qos)));
        facts.push_back(fact(QStringLiteral("Retained"), QString::number(o.retainedSnapshot) + QStringLiteral(" snapshot, ") +
                                                             QString::number(o.retainedLive) + QStringLiteral(" live")));
        addLabel(_blocks, QStringLiteral("Observed"));
        addFacts(_blocks, std::move(facts));
    }

    DocBlocks& _report;
    // Refers to the list inside _report, so blocks added here land in the report itself.
    std::vector<std::unique_ptr<DocBlock>>& _blocks;
    const DocExportOptions& _options;
};

}  // namespace

// ------------------------------------------------------------------ building

TableBlock TableBlock::compact(const QStringList& headers, const std::vector<QStringList>& rows) {
    // Finds the columns worth showing, then copies headers and rows with the same list of indexes,
    // which keeps them aligned. With the headers Name, Pattern and Description and no pattern in
    // any row, the indexes kept are 0 and 2.
    std::vector<qsizetype> kept;
    for (qsizetype c = 0; c < headers.size(); ++c) {
        // The first column names the row and stays even when all its cells are empty, so a table
        // with headers has at least one column.
        bool used = c == 0;
        for (const auto& row : rows) {
            if (used) break;
            // A row may be shorter than the headers; its missing cells count as empty here and are
            // filled with empty texts below.
            used = c < row.size() && !row[c].isEmpty();
        }
        if (used) kept.push_back(c);
    }
    TableBlock table;
    for (qsizetype c : kept) table.headers << headers[c];
    for (const auto& row : rows) {
        QStringList cells;
        for (qsizetype c : kept) cells << (c < row.size() ? row[c] : QString());
        table.rows.push_back(cells);
    }
    return table;
}

// The nodes are written in the order given, which also numbers their anchors. The settings may be
// null, in which case the broker is left out. The exporting time comes from the caller, so the
// same input gives the same report.
DocBlocks DocBlocks::build(const TopicDocumentation& documentation, const std::vector<DocNodePtr>& nodes,
                           const DocExportOptions& options, const MqttSettings* settings, const DateTime& exportedAt) {
    DocBlocks report;
    report.title = documentation.title.isEmpty() ? QStringLiteral("MQTT topic documentation") : documentation.title;

    // Shared with the resolver below, which is stored in the report and called while rendering,
    // after this function has returned.
    auto anchors = std::make_shared<QHash<QString, QString>>();
    anchors->reserve(qsizetype(nodes.size()));
    // Anchors are numbered by position: the first node gets "t1", the second "t2". They hold only
    // a letter and digits, so the renderers can write them into ids and links without escaping,
    // which a path with "/", "+" or "#" would need.
    for (std::size_t i = 0; i < nodes.size(); ++i) anchors->insert(nodes[i]->path, QLatin1Char('t') + QString::number(i + 1));
    auto index = std::make_shared<DocIndex>(nodes);
    // Looks for the exact path first, so a documented path leads to its own node. Only then is the
    // index asked for a node that matches the topic, and its anchor is used. The result includes
    // the "#" and can serve as a link target directly; nullopt means that the caller shows plain
    // text.
    report.anchorOf = [anchors, index](const QString& p) -> std::optional<QString> {
        if (const auto it = anchors->constFind(p); it != anchors->cend()) return QLatin1Char('#') + *it;
        if (const auto match = index->match(p)) {
            if (const auto it = anchors->constFind(match->node->path); it != anchors->cend()) return QLatin1Char('#') + *it;
        }
        return std::nullopt;
    };

    auto& blocks = report.blocks;
    if (!documentation.description.isEmpty()) addMarkdown(blocks, documentation.description);
    std::vector<Fact> head;
    if (!documentation.owner.isEmpty()) head.push_back(fact(QStringLiteral("Owner"), documentation.owner));
    // The broker is named only if the option allows it and settings were passed.
    if (settings && options.broker) {
        const BrokerFacts broker = DocExport::brokerOf(*settings);
        head.push_back(fact(QStringLiteral("Broker"),
                            broker.host + kMiddleDot + broker.protocol + QStringLiteral(" \u00B7 MQTT ") + broker.protocolVersion));
    }
    // Namespaces are nodes too but have no topic, so this number can be lower than the number of
    // headings.
    const auto topics = std::count_if(nodes.begin(), nodes.end(), [](const DocNodePtr& n) { return n->topic.has_value(); });
    head.push_back(fact(QStringLiteral("Topics"), QString::number(topics)));
    head.push_back(fact(QStringLiteral("Revision"), QString::number(documentation.revision)));
    head.push_back(fact(QStringLiteral("Exported"), dateForm(exportedAt)));
    addFacts(blocks, std::move(head));

    // Without nodes there is no "Contents" heading, which would stand above an empty list.
    if (!nodes.empty()) {
        add<HeadingBlock>(blocks)->text = QStringLiteral("Contents");
        // Ancestors by their paths: each "/" of a path ends one candidate.
        QHash<QString, int> pathCounts;
        // Counting all paths first keeps the depth independent of the order of the nodes.
        for (const auto& n : nodes) ++pathCounts[n->path];
        auto* toc = add<TocBlock>(blocks);
        toc->entries.reserve(nodes.size());
        for (const auto& n : nodes) {
            int depth = 0;
            // For "a/b/c" the candidates are "a" and "a/b". If both are nodes the depth is 2, if
            // only "a" is one it is 1: levels without a node of their own do not indent, so the
            // list has no gaps.
            for (qsizetype i = n->path.indexOf(u'/'); i >= 0; i = n->path.indexOf(u'/', i + 1)) {
                depth += pathCounts.value(n->path.left(i));
            }
            toc->entries.push_back(TocEntry{anchors->value(n->path), n->path, depth, n->title});
        }
    }

    // Comes after the resolver is set, since the builder calls it for replacements.
    Builder builder(report, options);
    for (const auto& n : nodes) builder.node(*n, anchors->value(n->path));
    return report;
}

// ---------------------------------------------------------------- text forms

QString DocBlocks::labelForm(const QString& name) {
    // Turns a name in camel case into a label: "camelCase" becomes "Camel case". Each capital
    // becomes a blank and the small letter. The name has to start with a small letter, as a
    // capital there would put the blank in front.
    QString out;
    out.reserve(name.size() + 4);
    for (const QChar c : name) {
        if (c.isUpper()) {
            out += QLatin1Char(' ');
            out += c.toLower();
        } else {
            out += c;
        }
    }
    if (!out.isEmpty()) out[0] = out[0].toUpper();
    return out;
}

// Below one second the value stays in milliseconds, whole seconds have no decimals, and the rest
// is rounded to one: 999 gives "999 ms", 2000 gives "2 s", 1234 gives "1.2 s". No value gives an
// empty text.
QString DocBlocks::durationForm(const std::optional<qint64>& ms) {
    if (!ms) return {};
    if (*ms < 1000) return QString::number(*ms) + QStringLiteral(" ms");
    if (*ms % 1000 == 0) return QString::number(*ms / 1000) + QStringLiteral(" s");
    return QString::number(double(*ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// Uses the local time of the machine that exports, to the minute and without naming the zone.
QString DocBlocks::dateForm(const DateTime& time) {
    return time.toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// An open end is written as a comparison: only a maximum of 10 gives "≤ 10", only a minimum of 0
// gives "≥ 0", both give "0 – 10". Neither gives an empty text.
QString DocBlocks::rangeForm(const std::optional<double>& min, const std::optional<double>& max) {
    if (!min && max) return QStringLiteral("\u2264 ") + numberText(*max);
    if (min && !max) return QStringLiteral("\u2265 ") + numberText(*min);
    if (min && max) return numberText(*min) + kEnDash + numberText(*max);
    return {};
}

QString DocBlocks::prettyJson(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The last argument turns exceptions off, so text that is not JSON comes back as a discarded
    // value and is returned unchanged. The ordered type keeps the keys in the order of the
    // payload.
    const ordered_json value = ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded()) return text;
    return QString::fromStdString(DocExport::jsonText(value));
}

// ------------------------------------------------------------------ Markdown

QString DocBlocks::_mdText(const QString& text) {
    // Makes text literal in Markdown, going character by character so that nothing is escaped
    // twice: a*b<c becomes a\*b&lt;c. Line breaks become blanks, which keeps the result on one
    // line.
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r') {
            out += QLatin1Char(' ');
        } else if (u == u'&') {
            out += QStringLiteral("&amp;");
        } else if (u == u'<') {
            out += QStringLiteral("&lt;");
        } else if (u == u'>') {
            // Markdown lets a backslash escape each ASCII punctuation character, so all of them
            // are escaped without working out which matter at this place. The test for ASCII comes
            // first because ispunct is undefined for values beyond its range.
            out += QStringLiteral("&gt;");
        } else if (u < 0x80 && std::ispunct(int(u))) {
            out += QLatin1Char('\\');
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// The form in angle brackets allows brackets such as ")" inside the address. Characters that would
// end or break that form are percent-encoded, so "a b>" gives "<a%20b%3E>".
QString DocBlocks::_mdLinkTarget(const QString& target) {
    QString out = QStringLiteral("<");
    for (const QChar c : target) {
        switch (c.unicode()) {
        case u' ': out += QStringLiteral("%20"); break;
        case u'<': out += QStringLiteral("%3C"); break;
        case u'>': out += QStringLiteral("%3E"); break;
        case u'\\': out += QStringLiteral("%5C"); break;
        case u'\n': out += QStringLiteral("%0A"); break;
        case u'\r': out += QStringLiteral("%0D"); break;
        case u'\t': out += QStringLiteral("%09"); break;
        default: out += c;
        }
    }
    out += QLatin1Char('>');
    return out;
}

namespace {

// Code in Markdown ends at a run of backticks as long as the one that opened it, so a delimiter
// one longer than this result cannot be closed by the text inside.
qsizetype longestBacktickRun(QStringView text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A table row must stay on one line, so breaks inside a cell become "<br>". They are put in after
// each line was escaped, or the tag itself would be shown as text. The escaping also covers "|",
// which would otherwise start a new cell.
QString mdCell(QString text) {
    text.remove(u'\r');
    const QStringList lines = text.split(u'\n');
    QStringList escaped;
    for (const auto& line : lines) escaped << DocBlocks::_mdText(line);
    return escaped.join(QStringLiteral("<br>"));
}

// A fence line: up to three blanks, then three or more backticks or tildes.
std::optional<std::pair<QChar, qsizetype>> fenceOf(QStringView line) {
    // A fourth blank would make the line indented code instead of a fence. "  ~~~~" gives the
    // character "~" and the length 4; both are needed to recognise the closing line.
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line[i] == u' ') ++i;
    if (i >= line.size() || (line[i] != u'`' && line[i] != u'~')) return std::nullopt;
    const QChar c = line[i];
    qsizetype n = 0;
    while (i + n < line.size() && line[i + n] == c) ++n;
    if (n < 3) return std::nullopt;
    return std::make_pair(c, n);
}

// "](topic:target)" links, their targets resolved; unresolved ones stay.
QString resolveTopicLinks(const QString& text, const DocBlocks::AnchorOf& anchorOf) {
    // Copies the text in pieces: "from" is the start of what is not yet copied and "at" the
    // opening being looked at. With the anchor "#t2" for a/b, "[Temp](topic:a/b)" becomes
    // "[Temp](#t2)".
    static const QString kOpen = QStringLiteral("](topic:");
    QString out;
    qsizetype from = 0;
    qsizetype at = text.indexOf(kOpen);
    while (at >= 0) {
        const qsizetype start = at + kOpen.size();
        qsizetype end = start;
        while (end < text.size() && text[end] != u')' && !text[end].isSpace()) ++end;
        // Only a target that is not empty and runs up to ")" without white space is replaced;
        // otherwise nothing is copied yet and the text passes through later as it was.
        if (end < text.size() && text[end] == u')' && end > start) {
            if (const auto anchor = anchorOf ? anchorOf(text.mid(start, end - start)) : std::nullopt) {
                out += QStringView(text).sliced(from, at - from);
                out += QStringLiteral("](") + *anchor + QLatin1Char(')');
                from = end + 1;
            }
        }
        // After a replacement the search goes on behind the link, after a link left alone behind
        // its opening, so it moves forward each time.
        at = text.indexOf(kOpen, std::max(start, from));
    }
    out += QStringView(text).sliced(from);
    return out;
}

}  // namespace

// Backslashes do not escape inside a code span, so the delimiter is made longer than the runs in
// the text: a``b is wrapped in three backticks on each side.
QString DocBlocks::_mdCodeSpan(const QString& text) {
    QString t = text;
    t.remove(u'\r');
    t.replace(u'\n', u' ');
    const QString delimiter(longestBacktickRun(t) + 1, u'`');
    // A backtick at the edge would merge with the delimiter. The blank keeps them apart, and a
    // renderer removes one blank from each side again.
    const bool pad = t.startsWith(u'`') || t.endsWith(u'`');
    return delimiter + (pad ? QStringLiteral(" ") : QString()) + t + (pad ? QStringLiteral(" ") : QString()) + delimiter;
}

// Works line by line; the open fence is the only state carried from one line to the next. Code
// spans are looked for within a single line.
QString DocBlocks::_mdNeutralised(const QString& markdown) {
    // Raw HTML in the users' Markdown is written as text: every "<" outside
    // code becomes "&lt;", and an image's "!" is escaped. Code spans and fenced code keep theirs, since a
    // renderer shows them literally anyway.
    QString out;
    out.reserve(markdown.size() + 16);
    QChar fenceChar;
    qsizetype fenceLength = 0;  // 0 outside fenced code
    const QStringList lines = markdown.split(u'\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        if (l > 0) out += QLatin1Char('\n');
        const QString& line = lines[l];
        const auto fence = fenceOf(line);
        if (fenceLength > 0) {
            out += line;
            // The opening character and length decide: four backticks are not closed by three, nor
            // by tildes. Until then the lines are copied unchanged.
            if (fence && fence->first == fenceChar && fence->second >= fenceLength) fenceLength = 0;
            continue;
        }
        if (fence) {
            fenceChar = fence->first;
            fenceLength = fence->second;
            out += line;
            continue;
        }
        qsizetype i = 0;
        while (i < line.size()) {
            const QChar c = line[i];
            if (c == u'`') {
                qsizetype n = 0;
                while (i + n < line.size() && line[i + n] == u'`') ++n;
                // The closing run of exactly n backticks, if any.
                qsizetype j = i + n;
                // Searches for the end of a code span. Runs of another length belong to its
                // content and are skipped whole: in `a``b` the double run at index 2 is passed
                // over and the single one at index 5 closes, so all six characters are copied
                // unchanged.
                qsizetype close = -1;
                while (j < line.size()) {
                    if (line[j] != u'`') {
                        ++j;
                        continue;
                    }
                    qsizetype m = 0;
                    while (j + m < line.size() && line[j + m] == u'`') ++m;
                    if (m == n) {
                        close = j;
                        break;
                    }
                    j += m;
                }
                if (close >= 0) {
                    out += QStringView(line).sliced(i, close + n - i);
                    i = close + n;
                } else {
                    // Without a closing run the backticks are ordinary text. Only they are copied,
                    // and the scan goes on right behind them, so a "<" later in the line is still
                    // escaped.
                    out += QStringView(line).sliced(i, n);
                    i += n;
                }
                continue;
            }
            if (c == u'<') {
                out += QStringLiteral("&lt;");
            } else if (c == u'!' && i + 1 < line.size() && line[i + 1] == u'[') {
                // An image would load from anywhere when the report is read;
                // as in the HTML page it stays a link.
                out += QStringLiteral("\\!");
            } else {
                out += c;
            }
            ++i;
        }
    }
    // An unclosed fence would take the rest of the report into its code.
    if (fenceLength > 0) out += QLatin1Char('\n') + QString(fenceLength, fenceChar);
    return out;
}

// Each block starts with an empty line and ends with its own line break. Without the empty line a
// table or list could be taken as the continuation of the paragraph before it.
QString DocBlocks::toMarkdown() const {
    QString out;
    out += QStringLiteral("# ") + _mdText(oneLine(title)) + QLatin1Char('\n');
    for (const auto& block : blocks) {
        out += QLatin1Char('\n');
        if (const auto* h = dynamic_cast<const HeadingBlock*>(block.get())) {
            // Headings are written at the second level whatever level the block holds; the first
            // is used by the title.
            out += QStringLiteral("## ");
            // Renderers make heading ids from the text, each in its own way. A written anchor
            // gives the contents and the links between topics a fixed target.
            if (h->anchor) out += QStringLiteral("<a id=\"") + *h->anchor + QStringLiteral("\"></a>");
            if (h->code) {
                out += _mdCodeSpan(*h->code);
                if (!h->text.isEmpty()) out += kEmDash;
            }
            out += _mdText(oneLine(h->text)) + QLatin1Char('\n');
        } else if (const auto* toc = dynamic_cast<const TocBlock*>(block.get())) {
            for (const auto& e : toc->entries) {
                // Two blanks per level nest the list under the "- " of its parent, so a depth of 2
                // indents by four blanks.
                out += QString(2 * e.depth, u' ') + QStringLiteral("- [") + _mdCodeSpan(e.code) + QStringLiteral("](#") + e.anchor +
                       QLatin1Char(')');
                if (!e.text.isEmpty()) out += kEmDash + _mdText(oneLine(e.text));
                out += QLatin1Char('\n');
            }
        } else if (const auto* facts = dynamic_cast<const FactsBlock*>(block.get())) {
            QStringList parts;
            for (const auto& f : facts->facts) {
                QString part = QStringLiteral("**") + _mdText(oneLine(f.label)) + QStringLiteral(":** ");
                if (f.link) {
                    part += QLatin1Char('[') + _mdText(oneLine(f.value)) + QStringLiteral("](") + _mdLinkTarget(*f.link) + QLatin1Char(')');
                } else {
                    part += _mdText(oneLine(f.value));
                }
                parts << part;
            }
            out += parts.join(kMiddleDot) + QLatin1Char('\n');
        } else if (const auto* label = dynamic_cast<const LabelBlock*>(block.get())) {
            out += QStringLiteral("**") + _mdText(oneLine(label->text)) + QStringLiteral("**\n");
        } else if (const auto* md = dynamic_cast<const MarkdownBlock*>(block.get())) {
            // Neutralising changes "<" and the "!" of images and leaves "](topic:" as it is, so
            // the links can still be found afterwards.
            out += resolveTopicLinks(_mdNeutralised(md->text.trimmed()), anchorOf) + QLatin1Char('\n');
        } else if (const auto* table = dynamic_cast<const TableBlock*>(block.get())) {
            auto line = [](const QStringList& cells) {
                QStringList escaped;
                for (const auto& c : cells) escaped << mdCell(c);
                return QStringLiteral("| ") + escaped.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
            };
            out += line(table->headers);
            // The separator line makes the rows a table and needs as many parts as there are
            // headers: three give "|---|---|---|".
            out += QLatin1Char('|');
            for (qsizetype c = 0; c < table->headers.size(); ++c) out += (c > 0 ? QStringLiteral("|---") : QStringLiteral("---"));
            out += QStringLiteral("|\n");
            for (const auto& row : table->rows) out += line(row);
        } else if (const auto* code = dynamic_cast<const CodeBlock*>(block.get())) {
            // Three backticks are the minimum for a fence; code that itself contains three gets
            // four. The code can then be written without escaping.
            const QString fence(std::max<qsizetype>(3, longestBacktickRun(code->code) + 1), u'`');
            out += fence + code->language + QLatin1Char('\n') + code->code + QLatin1Char('\n') + fence + QLatin1Char('\n');
        }
    }
    return out;
}

// ---------------------------------------------------------------------- HTML

const QString& DocBlocks::_style() {
    // Built at the first call and kept, so the returned reference stays valid. The styles go into
    // the page itself, which needs no second file. The class names "part", "facts", "text",
    // "table" and "topic" are the ones toHtml writes and must be changed in both places. The print
    // rules keep headings with what follows and avoid page breaks inside a part.
    static const QString style = QStringList{
        QStringLiteral("<style>:root{--ink:#1d1b20;--hint:#00000099;--divider:#0000001f;--primary:#616161;--surface:#fff;--chip:#9e9e9e}"),
        QStringLiteral("body{margin:0;background:#fafafa;color:var(--ink);font:14px/1.5 \"Segoe UI\",system-ui,-apple-system,Roboto,Arial,sans-serif}"),
        QStringLiteral("main{max-width:1100px;margin:0 auto;padding:24px 16px 48px}"),
        QStringLiteral("h1{font-size:28px;font-weight:500;margin:0 0 12px}"),
        QStringLiteral("h2{font-size:18px;font-weight:500;margin:40px 0 8px;padding-top:12px;border-top:1px solid var(--divider)}"),
        QStringLiteral("h3{font-size:14px;font-weight:600;margin:16px 0 6px}"),
        QStringLiteral("h4{font-size:14px;font-weight:600;margin:12px 0 4px}"),
        QStringLiteral("code{font-family:Consolas,\"Cascadia Mono\",monospace;font-size:13px}"),
        QStringLiteral("code.topic{display:inline-block;max-width:100%;overflow-wrap:anywhere;background:var(--chip);color:#fff;border-radius:999px;padding:2px 12px;font-family:inherit;font-weight:600}"),
        QStringLiteral(".facts{display:flex;flex-wrap:wrap;gap:4px 20px;margin:6px 0}"),
        QStringLiteral(".facts span{overflow-wrap:anywhere}"),
        QStringLiteral(".facts b{font-weight:500;color:var(--hint);margin-right:4px}"),
        QStringLiteral(".text p,.text ul,.text ol{margin:6px 0}"),
        QStringLiteral(".text blockquote{margin:6px 0;padding-left:12px;border-left:3px solid var(--divider);color:var(--hint)}"),
        QStringLiteral(".table{overflow-x:auto}"),
        QStringLiteral("table{border-collapse:collapse;width:100%;margin:4px 0 8px}"),
        QStringLiteral("th,td{text-align:left;padding:6px 8px;border-bottom:1px solid var(--divider);vertical-align:top;overflow-wrap:anywhere}"),
        QStringLiteral("th{font-weight:500;color:#000000dd}"),
        QStringLiteral("pre{background:var(--surface);border:1px solid var(--divider);border-radius:4px;padding:8px 12px;overflow-x:auto;white-space:pre-wrap;overflow-wrap:anywhere}"),
        QStringLiteral("nav ul{list-style:none;padding:0;margin:0}"),
        QStringLiteral("nav li{padding:2px 0}"),
        QStringLiteral("nav span{color:var(--ink)}"),
        QStringLiteral("a{color:var(--primary)}"),
        QStringLiteral("@page{margin:16mm 14mm}"),
        QStringLiteral("@media print{"),
        QStringLiteral("body{background:#fff;font-size:12px}main{max-width:none;padding:0}"),
        QStringLiteral("h2,h3,h4{break-after:avoid}.part,.facts,tr,nav li{break-inside:avoid}"),
        QStringLiteral(".table,pre{overflow:visible}thead{display:table-header-group}"),
        QStringLiteral("code.topic{-webkit-print-color-adjust:exact;print-color-adjust:exact}a{color:inherit;text-decoration:none}"),
        QStringLiteral("}"),
        QStringLiteral("</style>"),
    }.join(QLatin1Char('\n'));
    return style;
}

// Writes a complete page. Text passes through MH::escape and link targets through MH::attribute,
// while anchors go in directly because build() makes them of a letter and digits.
QString DocBlocks::toHtml() const {
    using MH = MarkdownHtml;
    QString out;
    out += QStringLiteral("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    out += QStringLiteral("<title>") + MH::escape(title) + QStringLiteral("</title>\n");
    out += _style() + QLatin1Char('\n');
    out += QStringLiteral("</head><body><main>\n");
    out += QStringLiteral("<h1>") + MH::escape(title) + QStringLiteral("</h1>\n");
    // True while a "part" element is open. Parts do not nest, so one flag is enough to balance the
    // tags.
    bool partOpen = false;
    // The report may have no resolver, and calling an empty std::function would throw. It captures
    // this and is used only during the call.
    const MarkdownHtml::Resolver resolver = [this](const QString& target) { return anchorOf ? anchorOf(target) : std::nullopt; };
    for (const auto& block : blocks) {
        const auto* h = dynamic_cast<const HeadingBlock*>(block.get());
        const auto* label = dynamic_cast<const LabelBlock*>(block.get());
        // A heading or a label ends the part before it, and the blocks that follow belong to the
        // new one.
        if (h || label) {
            if (partOpen) out += QStringLiteral("</div>\n");
            // Labels and topic headings open a part. The "Contents" heading has no anchor and
            // opens none, so its list, which can be long, may run over several pages in print.
            partOpen = label || (h && h->anchor);
            if (partOpen) out += QStringLiteral("<div class=\"part\">\n");
        }
        if (h) {
            const QString level = QString::number(h->level);
            out += QStringLiteral("<h") + level;
            if (h->anchor) out += QStringLiteral(" id=\"") + *h->anchor + QLatin1Char('"');
            out += QLatin1Char('>');
            if (h->code) out += QStringLiteral("<code class=\"topic\">") + MH::escape(*h->code) + QStringLiteral("</code> ");
            out += MH::escape(h->text) + QStringLiteral("</h") + level + QLatin1Char('>');
        } else if (label) {
            out += QStringLiteral("<h3>") + MH::escape(label->text) + QStringLiteral("</h3>");
        } else if (const auto* toc = dynamic_cast<const TocBlock*>(block.get())) {
            out += QStringLiteral("<nav><ul>\n");
            for (const auto& e : toc->entries) {
                // Depth is shown by a margin of 16 pixels per level instead of nested lists, so a
                // depth of 2 gives 32px and the list stays flat.
                out += QStringLiteral("<li style=\"margin-left:") + QString::number(e.depth * 16) + QStringLiteral("px\"><a href=\"#") +
                       e.anchor + QStringLiteral("\"><code>") + MH::escape(e.code) + QStringLiteral("</code>");
                if (!e.text.isEmpty()) out += QStringLiteral(" <span>") + MH::escape(e.text) + QStringLiteral("</span>");
                out += QStringLiteral("</a></li>\n");
            }
            out += QStringLiteral("</ul></nav>");
        } else if (const auto* facts = dynamic_cast<const FactsBlock*>(block.get())) {
            out += QStringLiteral("<p class=\"facts\">");
            for (const auto& f : facts->facts) {
                out += QStringLiteral("<span><b>") + MH::escape(f.label) + QStringLiteral("</b> ");
                if (f.link) {
                    out += QStringLiteral("<a href=\"") + MH::attribute(*f.link) + QStringLiteral("\">") + MH::escape(f.value) +
                           QStringLiteral("</a>");
                } else {
                    out += MH::escape(f.value);
                }
                out += QStringLiteral("</span>");
            }
            out += QStringLiteral("</p>");
        } else if (const auto* md = dynamic_cast<const MarkdownBlock*>(block.get())) {
            // The Markdown goes in as the user wrote it, as convert produces the HTML and resolves
            // topic links through the resolver.
            out += QStringLiteral("<div class=\"text\">") + MH::convert(md->text, resolver) + QStringLiteral("</div>");
        } else if (const auto* table = dynamic_cast<const TableBlock*>(block.get())) {
            out += QStringLiteral("<div class=\"table\"><table><thead><tr>");
            for (const auto& header : table->headers) out += QStringLiteral("<th>") + MH::escape(header) + QStringLiteral("</th>");
            out += QStringLiteral("</tr></thead><tbody>\n");
            for (const auto& row : table->rows) {
                out += QStringLiteral("<tr>");
                for (const auto& cell : row) {
                    // Escaped first, then the breaks are replaced; the other way round the "<br>"
                    // would be shown as text.
                    QString escaped = MH::escape(cell);
                    escaped.replace(u'\n', QStringLiteral("<br>"));
                    out += QStringLiteral("<td>") + escaped + QStringLiteral("</td>");
                }
                out += QStringLiteral("</tr>\n");
            }
            out += QStringLiteral("</tbody></table></div>");
        } else if (const auto* code = dynamic_cast<const CodeBlock*>(block.get())) {
            out += QStringLiteral("<pre><code>") + MH::escape(code->code) + QStringLiteral("</code></pre>");
        }
        out += QLatin1Char('\n');
    }
    // The last part has no heading or label after it that would close it.
    if (partOpen) out += QStringLiteral("</div>\n");
    out += QStringLiteral("</main></body></html>\n");
    return out;
}
