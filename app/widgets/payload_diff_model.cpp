/*
 * Presents the differences between two JSON values either as rows of a list model, when both are
 * objects or arrays, or as one or two blocks of text. A change of a value or of the side ends in
 * rebuild(), which picks the shape, refills it and drops the selection. The selection is an anchor
 * and a cursor placed in the rows; data() reports it as a column range per row, and selectedText()
 * joins those ranges for the clipboard.
 */
#include "app/widgets/payload_diff_model.h"

#include "app/common/utils/json_diff.h"
#include "app/widgets/custom_theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QQmlInfo>
#include <algorithm>

namespace {

// Converts recursively; null and undefined both end as null. QJsonObject hands out its members
// sorted by key, so their original order is already lost here, which is why fromVariant() tries
// another way first for script objects.
ordered_json fromJsonValue(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // Below 2^53 a double holds each whole number exactly: 3.0 becomes the integer 3, while
        // 2.5 stays a double.
        const double d = value.toDouble();
        // Whole numbers stay integers, as a decoded payload has them.
        if (d == double(qint64(d)) && std::abs(d) < 9007199254740992.0) return qint64(d);
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        ordered_json out = ordered_json::array();
        for (const QJsonValue& v : value.toArray()) out.push_back(fromJsonValue(v));
        return out;
    }
    case QJsonValue::Object: {
        ordered_json out = ordered_json::object();
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) out[it.key().toStdString()] = fromJsonValue(it.value());
        return out;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return nullptr;
}

bool isContainer(const ordered_json& value) { return value.is_object() || value.is_array(); }

QString indentation(int level) { return QString(2 * std::max(level, 0), QLatin1Char(' ')); }

}  // namespace

PayloadDiffModel::PayloadDiffModel(QObject* parent) : QAbstractListModel(parent) { rebuild(); }

// Replaces both values before the one rebuild; calling the two single setters instead would first
// build a diff of the new old value against the outdated new one.
void PayloadDiffModel::setPayloads(const ordered_json& oldValue, const ordered_json& newValue) {
    _old = oldValue;
    _new = newValue;
    _oldVariant = QVariant::fromValue(oldValue);
    _newVariant = QVariant::fromValue(newValue);
    Q_EMIT payloadsChanged();
    rebuild();
}

// No side means the combined view. The early return also keeps the selection, which a rebuild
// would drop.
void PayloadDiffModel::setSide(std::optional<JsonDiffSide> side) {
    if (_side == side) return;
    _side = side;
    Q_EMIT sideChanged();
    rebuild();
}

// There is no comparison with the former value, so assigning an equal one still resets the model
// and clears the selection.
void PayloadDiffModel::setOldValue(const QVariant& value) {
    _oldVariant = value;
    _old = fromVariant(value);
    Q_EMIT payloadsChanged();
    rebuild();
}

void PayloadDiffModel::setNewValue(const QVariant& value) {
    _newVariant = value;
    _new = fromVariant(value);
    Q_EMIT payloadsChanged();
    rebuild();
}

QString PayloadDiffModel::sideName() const { return _side ? kJsonDiffSideNames.name(*_side) : QString(); }

void PayloadDiffModel::setSideName(const QString& name) {
    if (name.isEmpty()) {
        setSide(std::nullopt);
        return;
    }
    const auto side = kJsonDiffSideNames.fromName(name);
    // An unknown name falls back to the combined view, as an empty one does, but with a warning.
    if (!side) {
        qmlWarning(this) << "unknown side \"" << name << "\"; expected " << kJsonDiffSideNames.list() << " or nothing";
        setSide(std::nullopt);
        return;
    }
    setSide(side);
}

// The label speaks of the other side's value: the old side is annotated with what is there now,
// the current side and the combined view with what was there.
QString PayloadDiffModel::noteKey() const {
    return _side == JsonDiffSide::old ? QStringLiteral("payloaddiff.now.label") : QStringLiteral("payloaddiff.was.label");
}

void PayloadDiffModel::componentComplete() {
    // Has to be cleared first, since rebuild() returns at once while it is set.
    _building = false;
    rebuild();
}

void PayloadDiffModel::rebuild() {
    if (_building) return;  // QML sets the declared values first
    beginResetModel();
    // Anchor and cursor are rows and columns of the old lines and would point at unrelated text,
    // or past the end, in the new ones.
    _anchor.reset();
    _cursor.reset();
    _lines.clear();
    _blocks.clear();
    // An object against an array still gets a line diff; an object against a string or number goes
    // to buildText().
    _jsonMode = isContainer(_old) && isContainer(_new);
    if (_jsonMode) {
        // The combined view prints the current side with what it lost.
        _lines = JsonDiff::lines(_old, _new, _side.value_or(JsonDiffSide::current), !_side.has_value());
    } else {
        buildText();
    }
    endResetModel();
    // Sent after the reset has ended, so that listeners read the finished content.
    Q_EMIT contentChanged();
    Q_EMIT selectionChanged();
}

// With old text "a" and new text "b", the combined view gets "a" as removed and "b" as added,
// while a single side gets its own text marked as changed. Equal texts give one unmarked block.
void PayloadDiffModel::buildText() {
    const QString oldText = textOf(_old);
    const QString newText = textOf(_new);
    const bool differ = oldText != newText;
    if (_side) {
        const std::optional<JsonChangeKind> mark = differ ? std::optional(JsonChangeKind::changed) : std::nullopt;
        _blocks.push_back({*_side == JsonDiffSide::old ? oldText : newText, mark});
    } else if (differ) {
        _blocks.push_back({oldText, JsonChangeKind::removed});
        _blocks.push_back({newText, JsonChangeKind::added});
    } else {
        _blocks.push_back({newText, std::nullopt});
    }
}

QVariantList PayloadDiffModel::blocks() const {
    QVariantList out;
    for (const TextBlock& block : _blocks) {
        out.append(QVariantMap{
            {QStringLiteral("text"), block.text},
            {QStringLiteral("kind"), block.kind ? kJsonChangeKindNames.name(*block.kind) : QString()},
            {QStringLiteral("background"), changeColor(block.kind)},
        });
    }
    return out;
}

// A string is shown bare, without JSON quotes or escapes; other values are printed as compact
// JSON. Passing the size keeps text after an embedded NUL.
QString PayloadDiffModel::textOf(const ordered_json& value) {
    if (const auto* text = value.get_ptr<const ordered_json::string_t*>())
        return QString::fromUtf8(text->data(), qsizetype(text->size()));
    return JsonDiff::compact(value);
}

// Checks from the most specific form to the most general: a ready JSON value, a script value,
// plain types by id, and whatever is left through QJsonValue. An invalid variant becomes null.
ordered_json PayloadDiffModel::fromVariant(const QVariant& value) const {
    if (!value.isValid()) return nullptr;
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<ordered_json>()) return value.value<ordered_json>();
    if (type == QMetaType::fromType<QJSValue>()) {
        const QJSValue js = value.value<QJSValue>();
        if (js.isNull() || js.isUndefined()) return nullptr;
        // JSON.stringify keeps the members in the order the object has them.
        QJSEngine* engine = qjsEngine(this);
        // Wrapped variants and QObjects skip this and are unwrapped by toVariant() below. So is an
        // object when there is no engine or when stringify throws, as it does on a cycle: call()
        // then returns an error object, not a string.
        if (engine && (js.isObject() || js.isArray()) && !js.isVariant() && !js.isQObject()) {
            const QJSValue text = engine->globalObject().property(QStringLiteral("JSON")).property(QStringLiteral("stringify")).call({js});
            if (text.isString()) {
                // The last argument turns exceptions off; bad text yields a discarded value
                // instead.
                const ordered_json parsed = ordered_json::parse(text.toString().toStdString(), nullptr, false);
                if (!parsed.is_discarded()) return parsed;
            }
        }
        return fromVariant(js.toVariant());
    }
    switch (type.id()) {
    case QMetaType::Nullptr:
    case QMetaType::UnknownType:
        return nullptr;
    case QMetaType::QString:
        // Text is not parsed, even when it looks like JSON: it counts as a string and so leads to
        // the text view.
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        // Integers do not pass through a double, which would round large 64-bit values. The
        // unsigned types are handled apart because values above the signed maximum would turn
        // negative here.
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return fromJsonValue(QJsonValue(value.toDouble()));  // JS numbers: whole ones as integers
    default:
        break;
    }
    return fromJsonValue(QJsonValue::fromVariant(value));
}

// The list is flat, so a valid parent has no rows. In text mode _lines is empty and the model has
// no rows at all; the content is in blocks().
int PayloadDiffModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_lines.size());
}

QVariant PayloadDiffModel::data(const QModelIndex& index, int role) const {
    // Also rejects rows out of range, which the unchecked access to _lines below relies on.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const JsonDiffLine& line = _lines[size_t(index.row())];
    switch (role) {
    case IndentRole:
        return line.indent;
    case Qt::DisplayRole:
    case TextRole:
        return line.text;
    case KindRole:
        return line.kind ? kJsonChangeKindNames.name(*line.kind) : QString();
    case OtherRole:
        return line.other ? QVariant(*line.other) : QVariant();
    case BackgroundRole:
        return changeColor(line.kind);
    case SelectionStartRole:
    case SelectionEndRole: {
        const auto columns = selectedColumns(index.row());
        // -1 marks a row outside the selection. 0 would be ambiguous, as a selected row can have
        // the range 0 to 0, for instance when it is empty.
        if (!columns) return -1;
        return role == SelectionStartRole ? columns->first : columns->second;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> PayloadDiffModel::roleNames() const {
    return {
        {IndentRole, "indent"},
        {TextRole, "text"},
        {KindRole, "kind"},
        {OtherRole, "other"},
        {BackgroundRole, "background"},
        {SelectionStartRole, "selectionStart"},
        {SelectionEndRole, "selectionEnd"},
    };
}

// Moves a place to the nearest existing one: with 5 rows, row 9 becomes row 4. The column may
// equal the text's length, the place after the last character. With no lines, the inner max keeps
// the upper bound from falling below the lower, which std::clamp does not allow.
PayloadDiffModel::Position PayloadDiffModel::clamp(int row, int column) const {
    const int last = int(_lines.size()) - 1;
    const int r = std::clamp(row, 0, std::max(last, 0));
    const int length = _lines.empty() ? 0 : int(_lines[size_t(r)].text.size());
    return {r, std::clamp(column, 0, length)};
}

void PayloadDiffModel::startSelection(int row, int column) {
    if (_lines.empty()) return;
    const Position at = clamp(row, column);
    // Anchor and cursor coincide, so nothing is selected until extendSelection() moves the cursor
    // away.
    setSelection(at, at);
}

void PayloadDiffModel::extendSelection(int row, int column) {
    if (_lines.empty() || !_anchor) return;
    // Only the cursor moves; dragging back across the anchor therefore selects to its other side.
    setSelection(_anchor, clamp(row, column));
}

void PayloadDiffModel::selectAll() {
    if (_lines.empty()) return;
    const int last = int(_lines.size()) - 1;
    setSelection(Position{0, 0}, Position{last, int(_lines.back().text.size())});
}

void PayloadDiffModel::clearSelection() { setSelection(std::nullopt, std::nullopt); }

bool PayloadDiffModel::hasSelection() const { return _anchor && _cursor && *_anchor != *_cursor; }

// The end column is exclusive. A selection from row 2, column 5 to row 4, column 3 gives 5 to the
// end of the text in row 2, the whole text in row 3, and 0 to 3 in row 4.
std::optional<std::pair<int, int>> PayloadDiffModel::selectedColumns(int row) const {
    if (!hasSelection()) return std::nullopt;
    const Position from = std::min(*_anchor, *_cursor);
    const Position to = std::max(*_anchor, *_cursor);
    if (row < from.row || row > to.row) return std::nullopt;
    const int start = row == from.row ? from.column : 0;
    const int end = row == to.row ? to.column : int(_lines[size_t(row)].text.size());
    return std::pair{start, end};
}

void PayloadDiffModel::setSelection(std::optional<Position> anchor, std::optional<Position> cursor) {
    // The rows whose marks may change: those selected before or after.
    auto rowsOf = [this]() -> std::optional<std::pair<int, int>> {
        if (!hasSelection()) return std::nullopt;
        return std::pair{std::min(_anchor->row, _cursor->row), std::max(_anchor->row, _cursor->row)};
    };
    // Taken before the members change, because rowsOf() reads them.
    const auto before = rowsOf();
    const bool had = hasSelection();
    _anchor = anchor;
    _cursor = cursor;
    const auto after = rowsOf();
    if (before || after) {
        // INT_MAX and -1 stand in for a missing range and lose against a real one. Going from rows
        // 2 to 4 to rows 3 to 6 reports 2 to 6, so rows that leave the selection are redrawn too.
        const int first = std::min(before ? before->first : INT_MAX, after ? after->first : INT_MAX);
        const int last = std::max(before ? before->second : -1, after ? after->second : -1);
        Q_EMIT dataChanged(index(first), index(last), {SelectionStartRole, SelectionEndRole});
    }
    // Placing the anchor while nothing is selected, as a plain click does, stays silent.
    if (had != hasSelection() || before || after) Q_EMIT selectionChanged();
}

QString PayloadDiffModel::selectedText() const {
    if (!hasSelection()) return {};
    const Position from = std::min(*_anchor, *_cursor);
    const Position to = std::max(*_anchor, *_cursor);
    QStringList out;
    for (int row = from.row; row <= to.row; ++row) {
        // Can be dereferenced without a check: there is a selection, and each row of this loop
        // lies within it.
        const auto [start, end] = *selectedColumns(row);
        const JsonDiffLine& line = _lines[size_t(row)];
        QString piece = line.text.mid(start, end - start);
        // The indentation is not part of the line's text or its columns, so it is put back here,
        // but only for rows taken from their first column.
        if (start == 0) piece.prepend(indentation(line.indent));
        out.append(piece);
    }
    return out.join(QLatin1Char('\n'));
}

void PayloadDiffModel::copySelection() const {
    // Without a selection the clipboard keeps what it holds.
    if (!hasSelection()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(selectedText());
}

QFont PayloadDiffModel::payloadFont(bool struckOut, bool italic) {
    QFont font(QStringList{QStringLiteral("Consolas"), QStringLiteral("Cascadia Mono"), QStringLiteral("monospace")});
    // Steers the choice of a substitute when none of the listed families is installed.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    font.setStrikeOut(struckOut);
    font.setItalic(italic);
    return font;
}

// An empty name is how data() and blocks() report an unmarked line or block, hence transparent.
QColor PayloadDiffModel::changeColor(const QString& kind) {
    if (kind.isEmpty()) return changeColor(std::nullopt);
    return changeColor(kJsonChangeKindNames.fromName(kind));
}

QColor PayloadDiffModel::changeColor(std::optional<JsonChangeKind> kind) {
    if (!kind) return QColor(Qt::transparent);
    const CustomColors colors = ThemeDataEx::custom();
    // With no default label, a compiler can warn when a kind is added without a colour.
    switch (*kind) {
    case JsonChangeKind::added:
        return colors.diffAdded;
    case JsonChangeKind::removed:
        return colors.diffRemoved;
    case JsonChangeKind::changed:
        return colors.diffChanged;
    }
    return QColor(Qt::transparent);
}
