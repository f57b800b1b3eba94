#pragma once

// What the payload difference view shows for two payloads: the marked lines
// of one side when both payloads are JSON objects or arrays, otherwise one or
// two marked text blocks. The view lists the lines lazily; the model also
// keeps the selection across lines and copies it.

#include "app/common/utils/json_diff_line.h"
#include "app/common/utils/json_qt.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

// A decoded payload travels through QML untouched inside a QVariant, with
// its member order.
Q_DECLARE_METATYPE(ordered_json)

class PayloadDiffModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The payloads as QML gives them: an ordered_json (from a C++ view
    // model), a text, a number, a bool, a JS object or array, or nothing.
    Q_PROPERTY(QVariant oldValue READ oldValue WRITE setOldValue NOTIFY payloadsChanged)
    Q_PROPERTY(QVariant newValue READ newValue WRITE setNewValue NOTIFY payloadsChanged)
    // "old", "current", or empty for the combined view of both payloads.
    Q_PROPERTY(QString side READ sideName WRITE setSideName NOTIFY sideChanged)
    Q_PROPERTY(bool jsonMode READ jsonMode NOTIFY contentChanged)
    // Text mode: the blocks top to bottom, each {text, kind, background}.
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY contentChanged)
    // The translation key of the note beside a changed value.
    Q_PROPERTY(QString noteKey READ noteKey NOTIFY sideChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)

public:
    enum Role {
        IndentRole = Qt::UserRole + 1,
        TextRole,
        KindRole,        // "added", "removed", "changed" or empty
        OtherRole,       // the other side's value as text, or undefined
        BackgroundRole,  // the colour of the kind; transparent for none
        SelectionStartRole,  // the selected columns of the line's text,
        SelectionEndRole,    // -1 and -1 when none of it is selected
    };
    Q_ENUM(Role)

    struct TextBlock {
        QString text;
        std::optional<JsonChangeKind> kind;
        bool operator==(const TextBlock&) const = default;
    };

    explicit PayloadDiffModel(QObject* parent = nullptr);

    // For C++ callers: both payloads as decoded values (a JSON string is a
    // text payload), shown at once.
    void setPayloads(const ordered_json& oldValue, const ordered_json& newValue);
    void setSide(std::optional<JsonDiffSide> side);
    std::optional<JsonDiffSide> side() const { return _side; }

    QVariant oldValue() const { return _oldVariant; }
    void setOldValue(const QVariant& value);
    QVariant newValue() const { return _newVariant; }
    void setNewValue(const QVariant& value);
    QString sideName() const;
    void setSideName(const QString& name);

    bool jsonMode() const { return _jsonMode; }
    const std::vector<JsonDiffLine>& lines() const { return _lines; }
    const std::vector<TextBlock>& textBlocks() const { return _blocks; }
    QVariantList blocks() const;
    QString noteKey() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Selection over the lines, by line and column of the line's text.
    Q_INVOKABLE void startSelection(int row, int column);
    Q_INVOKABLE void extendSelection(int row, int column);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    bool hasSelection() const;
    // The selected lines with their indentation (two blanks per level);
    // a line selected from its start keeps its indentation.
    Q_INVOKABLE QString selectedText() const;
    Q_INVOKABLE void copySelection() const;

    // The text style of payloads: "Consolas", else "Cascadia Mono", else the
    // system's monospaced font, 13 pixels.
    Q_INVOKABLE static QFont payloadFont(bool struckOut = false, bool italic = false);
    // The background of a change kind ("added", "removed", "changed");
    // transparent for anything else.
    Q_INVOKABLE static QColor changeColor(const QString& kind);
    static QColor changeColor(std::optional<JsonChangeKind> kind);

    // A payload as text: a text unchanged, any other value as compact JSON.
    static QString textOf(const ordered_json& value);
    // A QML value as a decoded payload. Member order survives for
    // ordered_json and JS objects; QVariantMap has lost it already.
    ordered_json fromVariant(const QVariant& value) const;

    void classBegin() override { _building = true; }
    void componentComplete() override;

Q_SIGNALS:
    void payloadsChanged();
    void sideChanged();
    void contentChanged();
    void selectionChanged();

private:
    struct Position {
        int row = 0;
        int column = 0;
        auto operator<=>(const Position&) const = default;
    };

    void rebuild();
    void buildText();
    // The selected column range of `row`, or none.
    std::optional<std::pair<int, int>> selectedColumns(int row) const;
    Position clamp(int row, int column) const;
    void setSelection(std::optional<Position> anchor, std::optional<Position> cursor);

    QVariant _oldVariant;
    QVariant _newVariant;
    ordered_json _old;
    ordered_json _new;
    std::optional<JsonDiffSide> _side;
    bool _building = false;
    bool _jsonMode = false;
    std::vector<JsonDiffLine> _lines;
    std::vector<TextBlock> _blocks;
    std::optional<Position> _anchor;
    std::optional<Position> _cursor;
};
