#pragma once

// The rows of the schema table: one per field of the payload schema of the
// topic that a node editor edits, depth first as the schema's paths
// flatten (no row for the root "$"). The rows follow each change of the
// schema in place: rows that stay are kept, changed ones updated, and only
// the rows that came or went are inserted or removed.

#include "app/documentation/engine/schema_paths.h"

#include <QAbstractListModel>
#include <QFont>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

class DocNodeEditorModel;
class DocumentationService;

class SchemaTableModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DocNodeEditorModel* editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Grows with every change of the rows: widths measured from them bind to it.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    enum Role { PathRole = Qt::UserRole + 1, TypeRole, UnitRole, RangeRole, RequiredRole, DescriptionRole };

    // What one row shows.
    class Row {
    public:
        QString path;
        QString type;         // "string (date-time)"
        QString unit;         // "" without one
        QString range;        // the allowed values, else the bounds
        bool required = false;
        QString description;  // on one line

        bool operator==(const Row&) const = default;
    };

    // Without a service, the registry's: the rows also follow changes of the
    // documentation made elsewhere.
    explicit SchemaTableModel(QObject* parent = nullptr);
    explicit SchemaTableModel(DocumentationService* service, QObject* parent = nullptr);

    DocNodeEditorModel* editor() const;
    void setEditor(DocNodeEditorModel* editor);

    // The schema shown: that of the payload of the editor's topic; none
    // without a node, for a namespace or without a schema.
    static const SchemaNode* schemaOf(const DocNodeEditorModel* editor);
    static std::vector<Row> rowsOf(const SchemaNode* schema);
    // The type's name ("null" for the null type), then " (format)" with a format.
    static QString typeLabel(const SchemaNode& node);

    const std::vector<Row>& rows() const { return _rows; }
    int count() const { return int(_rows.size()); }
    int revision() const { return _revision; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The width of the widest text of a column ("path", "type", "unit",
    // "range" or "description"; another name has no cells) in `font`, the
    // header's text `header` included.
    Q_INVOKABLE qreal widestText(const QString& column, const QFont& font, const QString& header) const;
    // The width of the widest word (between spaces) of a column in `font`:
    // the least a column that wraps at words needs.
    Q_INVOKABLE qreal widestWord(const QString& column, const QFont& font) const;

    // Reads the schema anew and changes only the rows that differ.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void editorChanged();
    void countChanged();
    void revisionChanged();

private:
    QPointer<DocNodeEditorModel> _editor;
    QPointer<DocumentationService> _service;
    QMetaObject::Connection _editorSubscription;
    QMetaObject::Connection _serviceSubscription;
    std::vector<Row> _rows;
    int _revision = 0;

    const QString& _cell(const Row& row, const QString& column) const;
};
