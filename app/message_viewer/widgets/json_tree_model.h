#pragma once

#include "app/common/utils/json_qt.h"

#include <QAbstractItemModel>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

// A decoded JSON value as a tree for Qt Quick's TreeView: one row per member
// of an object (in the payload's order) or element of an array, objects and
// arrays with their members as children. The value itself is the invisible
// root; a value that is neither object nor array is one row.
//
// Rows are made when the view first asks for them, so a large payload costs
// only what is expanded.
class JsonTreeModel : public QAbstractItemModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int nodeCount READ nodeCount NOTIFY valueChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,  // member name, "[index]" for an element, empty for a scalar root
        ValueRole,                   // a scalar as JSON text; "{n}" or "[n]" for a container
        KindRole,                    // "object", "array", "string", "number", "boolean", "null"
        IsContainerRole,
    };
    Q_ENUM(Role)

    explicit JsonTreeModel(QObject* parent = nullptr);
    ~JsonTreeModel() override;

    // Replaces the value (a model reset); the view collapses again.
    void setValue(ordered_json value);
    void clear();
    const ordered_json& value() const { return _value; }
    // Rows of the whole tree, expanded or not (the value's members and
    // elements at every depth), counted up to `limit`.
    int nodeCount() const { return countNodes(_value, kCountLimit); }
    static constexpr int kCountLimit = 100000;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The text of a scalar as it reads in the tree: strings quoted as JSON
    // writes them, numbers in their shortest form, true, false, null.
    static QString scalarText(const ordered_json& value);

Q_SIGNALS:
    void valueChanged();

private:
    struct Node {
        const ordered_json* value = nullptr;
        QString key;
        Node* parent = nullptr;
        int row = 0;
        // Made on first use; empty for scalars.
        mutable bool built = false;
        mutable std::vector<std::unique_ptr<Node>> children;
    };

    const Node* nodeOf(const QModelIndex& index) const;
    const std::vector<std::unique_ptr<Node>>& childrenOf(const Node& node) const;
    static int countNodes(const ordered_json& value, int limit);

    ordered_json _value;
    bool _hasValue = false;
    std::unique_ptr<Node> _root;
};
