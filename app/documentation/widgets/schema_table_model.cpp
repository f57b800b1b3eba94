/*
 * Shows a topic's payload schema as a flat list of display texts. Signals from the editor and from
 * the documentation service both lead to `refresh`, which builds a complete new list and compares
 * it with the rows held. Only the differing stretch is reported to the views, so rows outside it
 * are left alone. The width methods measure the same rows, and the revision tells their callers
 * when to measure again.
 */
#include "app/documentation/widgets/schema_table_model.h"

#include "app/documentation/doc_format.h"
#include "app/documentation/documentation_service.h"
#include "app/documentation/widgets/doc_node_editor_model.h"
#include "vlm_kit/src/service/service_registry.h"

#include <QFontMetricsF>
#include <algorithm>

namespace {

// A description on one line: its line breaks become spaces.
QString oneLine(const QString& text) {
    // Replaces character by character, so the length stays the same: "\r\n" becomes two spaces.
    QString out = text;
    for (QChar& c : out) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    }
    return out;
}

}  // namespace

SchemaTableModel::SchemaTableModel(QObject* parent) : SchemaTableModel(nullptr, parent) {}

SchemaTableModel::SchemaTableModel(DocumentationService* service, QObject* parent)
    : QAbstractListModel(parent),
      _service(service ? service : ServiceRegistry::instance().find<DocumentationService>()) {
    if (_service) {
        _serviceSubscription = connect(_service, &DocumentationService::changedEvent, this, &SchemaTableModel::refresh);
    }
}

DocNodeEditorModel* SchemaTableModel::editor() const { return _editor.data(); }

void SchemaTableModel::setEditor(DocNodeEditorModel* editor) {
    if (_editor == editor) return;
    // Without this the former editor would go on triggering refreshes.
    disconnect(_editorSubscription);
    _editor = editor;
    if (_editor) _editorSubscription = connect(_editor, &DocNodeEditorModel::changed, this, &SchemaTableModel::refresh);
    // Comes before the signal, so that whoever handles editorChanged already finds the new
    // editor's rows.
    refresh();
    Q_EMIT editorChanged();
}

// The pointer refers to the schema inside the editor's node, not to a copy, so it should be used
// at once and not kept across edits.
const SchemaNode* SchemaTableModel::schemaOf(const DocNodeEditorModel* editor) {
    if (!editor || !editor->node() || !editor->node()->topic) return nullptr;
    const auto& schema = editor->node()->topic->payload.schema;
    return schema ? &*schema : nullptr;
}

QString SchemaTableModel::typeLabel(const SchemaNode& node) {
    QString label = DocFormat::schemaType(node.type);
    if (node.format) label += QStringLiteral(" (") + *node.format + u')';
    return label;
}

// Copies every text out of the schema nodes, so the rows outlive the schema and can be compared
// with the next reading.
std::vector<SchemaTableModel::Row> SchemaTableModel::rowsOf(const SchemaNode* schema) {
    std::vector<Row> rows;
    for (const SchemaRow& r : SchemaPaths::flatten(schema)) {
        Row row;
        row.path = r.path;
        row.type = typeLabel(*r.node);
        row.unit = r.node->unit.value_or(QString());
        row.range = DocFormat::range(r.node->minimum, r.node->maximum, r.node->enumValues);
        row.required = r.required;
        row.description = oneLine(r.node->description);
        rows.push_back(std::move(row));
    }
    return rows;
}

void SchemaTableModel::refresh() {
    std::vector<Row> next = rowsOf(schemaOf(_editor));
    // The signals also come for changes that touch no row; the views then hear nothing.
    if (next == _rows) return;
    const int before = count();
    // The rows that stay at the start and at the end are kept as they are.
    std::size_t head = 0;
    while (head < _rows.size() && head < next.size() && _rows[head] == next[head]) ++head;
    // Limited to what the head left over, so no row counts twice. From a, a to a, the head takes
    // one row and the tail none, and row 1 is removed.
    std::size_t tail = 0;
    while (tail < _rows.size() - head && tail < next.size() - head &&
           _rows[_rows.size() - 1 - tail] == next[next.size() - 1 - tail]) {
        ++tail;
    }
    // From a, b, c, d to a, x, d: head 1, tail 1, old middle 2, new middle 1. One row is common,
    // so row 1 is updated and row 2 removed.
    const int oldMiddle = int(_rows.size() - head - tail);
    const int newMiddle = int(next.size() - head - tail);
    const int start = int(head);
    // Rows in the middle that both lists have are updated in place.
    const int common = std::min(oldMiddle, newMiddle);
    for (int i = 0; i < common; ++i) _rows[std::size_t(start + i)] = next[std::size_t(start + i)];
    // Sent while the list still has its old length; the common rows have the same indexes before
    // and after.
    if (common > 0) Q_EMIT dataChanged(index(start), index(start + common - 1));
    if (oldMiddle > common) {
        // Qt needs the begin call before the vector changes and the end call after it, with the
        // last row included in the range.
        beginRemoveRows(QModelIndex(), start + common, start + oldMiddle - 1);
        _rows.erase(_rows.begin() + start + common, _rows.begin() + start + oldMiddle);
        endRemoveRows();
    } else if (newMiddle > common) {
        // From a, d to a, b, c, d nothing is common, so rows 1 to 2 are inserted ahead of the kept
        // d.
        beginInsertRows(QModelIndex(), start + common, start + newMiddle - 1);
        _rows.insert(_rows.begin() + start + common, next.begin() + start + common, next.begin() + start + newMiddle);
        endInsertRows();
    }
    if (count() != before) Q_EMIT countChanged();
    // Grows even when the count stays, because a changed text alone can alter a column's width.
    ++_revision;
    Q_EMIT revisionChanged();
}

int SchemaTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

// Only the model's own roles give a value; Qt's standard ones, such as the display role, give an
// invalid variant.
QVariant SchemaTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const Row& row = _rows[std::size_t(index.row())];
    switch (role) {
    case PathRole: return row.path;
    case TypeRole: return row.type;
    case UnitRole: return row.unit;
    case RangeRole: return row.range;
    case RequiredRole: return row.required;
    case DescriptionRole: return row.description;
    default: return {};
    }
}

QHash<int, QByteArray> SchemaTableModel::roleNames() const {
    // The type's role is "typeLabel", while the width methods call the same column "type".
    return {{PathRole, "path"},         {TypeRole, "typeLabel"},       {UnitRole, "unit"},
            {RangeRole, "range"},       {RequiredRole, "required"},    {DescriptionRole, "description"}};
}

qreal SchemaTableModel::widestText(const QString& column, const QFont& font, const QString& header) const {
    const QFontMetricsF metrics(font);
    qreal widest = metrics.horizontalAdvance(header);
    for (const Row& row : _rows) widest = std::max(widest, metrics.horizontalAdvance(_cell(row, column)));
    // Rounded up, so that a column of whole pixels is not narrower than its text.
    return std::ceil(widest);
}

qreal SchemaTableModel::widestWord(const QString& column, const QFont& font) const {
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const Row& row : _rows) {
        // The view and its pieces point into the row's own string, which works because `_cell`
        // returns a reference and not a temporary.
        for (const QStringView word : QStringView(_cell(row, column)).split(u' ', Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word.toString()));
    }
    return std::ceil(widest);
}

const QString& SchemaTableModel::_cell(const Row& row, const QString& column) const {
    // Static, so that the reference returned for an unknown column stays valid.
    static const QString none;
    if (column == u"path") return row.path;
    if (column == u"type") return row.type;
    if (column == u"unit") return row.unit;
    if (column == u"range") return row.range;
    if (column == u"description") return row.description;
    return none;
}
