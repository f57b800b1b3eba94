/*
 * Turns message text into a list that QML can iterate: the parser splits it into lines, and each
 * becomes one map, in the same order.
 */
#include "vlm_kit/src/ui/markdown/vlm_markdown.h"

#include "vlm_kit/src/models/markdown/vlm_markdown_parser.h"

#include <QVariantMap>

VlmMarkdown::VlmMarkdown(QObject* parent) : QObject(parent) {}

QVariantList VlmMarkdown::lines(const QString& text) {
    QVariantList out;
    for (const auto& line : VlmMarkdownParser::parse(text))
        out.append(QVariantMap{{QStringLiteral("quote"), line.quote},
                               {QStringLiteral("html"), VlmMarkdownParser::toRichText(line.spans)}});
    return out;
}
