#pragma once

// The Markdown and HTML reports of a documentation are one report in two
// notations: the report as neutral blocks (headings, contents, facts,
// section labels, the users' Markdown, tables and code), built once and
// written by either renderer.

#include "app/common/utils/date_time.h"
#include "app/documentation/export/doc_export_options.h"
#include "app/model/documentation/topic_documentation.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MqttSettings;

class DocBlock {
public:
    virtual ~DocBlock() = default;
};

class TocEntry {
public:
    QString anchor;  // "t3"
    QString code;    // the node's path
    int depth = 0;   // ancestors within the report
    QString text;    // the node's title, possibly empty
};

class TocBlock : public DocBlock {
public:
    std::vector<TocEntry> entries;
};

class HeadingBlock : public DocBlock {
public:
    int level = 2;
    QString text;
    std::optional<QString> code;
    std::optional<QString> anchor;
};

class Fact {
public:
    QString label;
    QString value;
    std::optional<QString> link;
};

class FactsBlock : public DocBlock {
public:
    std::vector<Fact> facts;
};

class LabelBlock : public DocBlock {
public:
    QString text;
};

// Markdown written by the user, unchanged.
class MarkdownBlock : public DocBlock {
public:
    QString text;
};

class TableBlock : public DocBlock {
public:
    QStringList headers;
    std::vector<QStringList> rows;

    // The table without the columns that are empty in every row; the first
    // column always stays.
    static TableBlock compact(const QStringList& headers, const std::vector<QStringList>& rows);
};

class CodeBlock : public DocBlock {
public:
    QString code;
    QString language;  // "json" or empty
};

class DocBlocks {
public:
    using AnchorOf = std::function<std::optional<QString>(const QString&)>;

    QString title;
    std::vector<std::unique_ptr<DocBlock>> blocks;
    // "#" and the anchor of a documented path or of the documented topic a
    // concrete topic belongs to; nothing outside the report.
    AnchorOf anchorOf;

    static DocBlocks build(const TopicDocumentation& documentation, const std::vector<DocNodePtr>& nodes,
                           const DocExportOptions& options, const MqttSettings* settings, const DateTime& exportedAt);

    // The Markdown document: every text from the documentation but the
    // users' own Markdown is escaped so that a renderer shows it literally,
    // and raw HTML in that Markdown is neutralised.
    QString toMarkdown() const;
    // The standalone HTML page with its fixed style sheet.
    QString toHtml() const;

    // The text forms of the report.
    static QString labelForm(const QString& name);
    static QString durationForm(const std::optional<qint64>& ms);
    static QString dateForm(const DateTime& time);
    static QString rangeForm(const std::optional<double>& min, const std::optional<double>& max);
    static QString prettyJson(const QString& text);

    // Markdown helpers.
    static QString _mdText(const QString& text);
    static QString _mdLinkTarget(const QString& target);
    static QString _mdCodeSpan(const QString& text);
    static QString _mdNeutralised(const QString& markdown);
    static const QString& _style();
};
