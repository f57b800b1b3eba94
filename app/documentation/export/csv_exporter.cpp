/*
 * Builds two tables of comma-separated text, one for topics and one for findings, each returned as
 * a single string. Both start from a fixed header line and add one row per item through appendRow,
 * which passes every cell through CsvExporter::field, so the callers hand over raw text and must
 * not quote it themselves. The order of the cells in each row has to match the order of the names
 * in its header, since nothing else ties the two together.
 */
#include "app/documentation/export/csv_exporter.h"

#include "app/common/utils/double_text.h"

namespace {

// The line ends with its own LF, so rows can be appended straight after it.
const QString kTopicsHeader = QStringLiteral(
    "path,title,status,format,unit,min,max,qos,retain,interval,nominal_interval_ms,stale_after_ms,owner,tags,description\n");
const QString kFindingsHeader = QStringLiteral("severity,rule,topic,documented,count,first,last,detail,payload\n");

// A value that is not set gives an empty cell, which keeps it apart from a real 0.
QString numberText(const std::optional<double>& value) {
    return value ? QString::fromStdString(DoubleText::toTextWholeAsInteger(*value)) : QString();
}

QString integerText(const std::optional<qint64>& value) { return value ? QString::number(*value) : QString(); }

void appendRow(QString& out, const QStringList& fields) {
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) out += QLatin1Char(',');
        out += CsvExporter::field(fields[i]);
    }
    out += QLatin1Char('\n');
}

// Lets a plain number such as "-5" keep its sign, where "-A1" is treated as a formula.
bool readsAsNumber(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return DoubleText::parse(std::string_view(bytes.constData(), std::size_t(bytes.size()))).has_value();
}

}  // namespace

// For example =SUM(A1,B1) first becomes '=SUM(A1,B1) and then, because of its comma,
// "'=SUM(A1,B1)". An empty text stays empty and unquoted.
QString CsvExporter::field(const QString& text) {
    QString out = text;
    if (!out.isEmpty()) {
        const QChar c = out.front();
        // A spreadsheet reads a cell that begins with one of these as a
        // formula; a leading tab or carriage return hides one from a reader
        // that trims the cell first.
        const bool formulaStart = c == u'=' || c == u'+' || c == u'-' || c == u'@';
        // The guard comes before the quoting, so that the apostrophe ends up inside the quotes as
        // part of the cell's content.
        if ((formulaStart && !readsAsNumber(out)) || c == u'\t' || c == u'\r') out.prepend(QLatin1Char('\''));
    }
    // The comparison with the trimmed text finds white space at either end, which some readers
    // drop from an unquoted field.
    const bool quote = out.contains(u'"') || out.contains(u',') || out.contains(u'\r') || out.contains(u'\n') ||
                       out != out.trimmed();
    if (!quote) return out;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too: a"b becomes "a""b".
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString CsvExporter::write(const std::vector<DocNodePtr>& nodes) {
    QString out = kTopicsHeader;
    for (const auto& node : nodes) {
        if (!node->topic) continue;
        const TopicSpec& described = *node->topic;
        // Trimmed before the first line is taken, so that leading blank lines do not leave the
        // cell empty.
        const QString description = node->description.trimmed();
        const qsizetype lineEnd = description.indexOf(u'\n');
        appendRow(out, {
                           node->path,
                           node->title,
                           kDocStatusNames.name(node->status),
                           kPayloadFormatNames.name(described.payload.format),
                           described.payload.unit.value_or(QString()),
                           numberText(described.payload.min),
                           numberText(described.payload.max),
                           described.qos ? QString::number(int(*described.qos)) : QString(),
                           kRetainModeNames.name(described.retain),
                           kIntervalKindNames.name(described.interval.kind),
                           integerText(described.interval.nominalMs),
                           integerText(described.interval.staleAfterMs),
                           node->owner,
                           node->tags.join(QStringLiteral("; ")),
                           lineEnd < 0 ? description : description.left(lineEnd),
                       });
    }
    return out;
}

// Times are written in UTC, so files from machines in different time zones can be compared. A
// finding without a node leaves its "documented" cell empty.
QString CsvExporter::findings(const std::vector<Finding>& findings) {
    QString out = kFindingsHeader;
    for (const auto& f : findings) {
        appendRow(out, {
                           kFindingSeverityNames.name(f.severity()),
                           f.ruleId(),
                           f.topic,
                           f.node ? f.node->path : QString(),
                           QString::number(f.count),
                           f.first.toUtc().toIso8601String(),
                           f.last.toUtc().toIso8601String(),
                           f.detail,
                           f.payload.value_or(QString()),
                       });
    }
    return out;
}
