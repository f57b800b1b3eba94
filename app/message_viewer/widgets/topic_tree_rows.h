#pragma once

#include "app/message_viewer/widgets/topic_tree_model.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <vector>

// The rows of a topic tree that a screen lists, as one flat list: each
// top-level row, and below a row the rows of its children while it is
// expanded (by the view model's expansion state), depth first. Only these
// rows exist here; a collapsed branch costs nothing, and expanding or
// collapsing a row inserts or removes its shown rows in one run.
//
// It belongs to a TopicTreeModel, which owns the rows and tells it when
// they or their expansion changed: the list then follows with the fewest
// runs of inserted and removed rows (rows keep their identity, so a view
// keeps its place), or, when the tree was rebuilt, with a reset. A change of
// a row's data in the tree reaches the list's row of it. Its roles are the
// tree's and "depth" (0 for a top-level row) and "expanded".
class TopicTreeRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        DepthRole = Qt::UserRole + 100,
        ExpandedRole,
    };

    explicit TopicTreeRows(TopicTreeModel* tree);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The list's row of the tree's row of `path`; -1 when it is not shown.
    int rowOfPath(const QString& path) const;

private:
    friend class TopicTreeModel;
    using Row = TopicTreeModel::Row;

    // The tree's rows are about to be replaced: nothing is read here until
    // endReplace() lists the new ones.
    void beginReplace();
    void endReplace();
    // Follows the tree's rows and their expansion.
    void update();
    // A row of the tree is about to be freed.
    void forget(Row& row);
    void forwardDataChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles);
    // The rows to list now, each stamped with `_stamp`.
    std::vector<Row*> shownRows();
    bool isExpanded(const Row& row) const;

    TopicTreeModel* _tree;
    std::vector<Row*> _rows;  // null for a row freed since the last update
    bool _replacing = false;
    quint64 _stamp = 0;
};
