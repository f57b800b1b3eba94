#pragma once

// The rows of the review's list: the items of the view model's current tab,
// read from the result on demand, so a tab of 100,000 items costs only the
// rows a view shows. A tab switch resets the rows; a mark or a selection
// change reports just the rows it touched.

#include <QAbstractListModel>

class ReviewViewmodel;

class ReviewItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        SubtitleRole,  // "" for none
        CheckableRole,
        CheckedRole,
        SelectedRole,
    };

    ReviewItemListModel(ReviewViewmodel* review, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Called by the view model around a tab switch, and when the selection
    // moved from one row to another (-1 for none).
    void beginTab() { beginResetModel(); }
    void endTab() { endResetModel(); }
    void selectionMoved(int before, int after);

private:
    void _rowChanged(int row);

    ReviewViewmodel* _review;
};
