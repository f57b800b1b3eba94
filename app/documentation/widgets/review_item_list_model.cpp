/*
 * Presents the items of the review's current tab as list rows without keeping a copy: count, item
 * and selection are asked of the view model on every call. A change of tab therefore has to fall
 * between beginTab and endTab, while marks arrive by signal and selection moves by a direct call.
 */
#include "app/documentation/widgets/review_item_list_model.h"

#include "app/documentation/widgets/review_texts.h"
#include "app/documentation/widgets/review_viewmodel.h"

ReviewItemListModel::ReviewItemListModel(ReviewViewmodel* review, QObject* parent)
    : QAbstractListModel(parent), _review(review) {
    connect(review, &ReviewViewmodel::rowMarked, this, &ReviewItemListModel::_rowChanged);
}

int ReviewItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : _review->countOf(_review->tab());
}

QVariant ReviewItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ReviewTab tab = _review->tab();
    const ReviewItem item = _review->itemAt(tab, index.row());
    switch (role) {
    case TitleRole: return ReviewTexts::titleOf(item);
    case SubtitleRole: return ReviewTexts::subtitleOf(item, tab);
    case CheckableRole: return std::holds_alternative<NewItem*>(item);
    case CheckedRole:
        if (!std::holds_alternative<NewItem*>(item)) return false;
        // The check mark stands for a different flag by tab: asTemplate on the templates tab,
        // accept elsewhere.
        return tab == ReviewTab::templates ? std::get<NewItem*>(item)->asTemplate : std::get<NewItem*>(item)->accept;
    case SelectedRole: return index.row() == _review->selectedRow();
    default: return {};
    }
}

QHash<int, QByteArray> ReviewItemListModel::roleNames() const {
    return {{TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {CheckableRole, "checkable"},
            {CheckedRole, "checked"},
            {SelectedRole, "isSelected"}};
}

void ReviewItemListModel::selectionMoved(int before, int after) {
    if (before == after) return;
    // The bounds drop -1 and a row past the end of the current tab.
    if (before >= 0 && before < rowCount()) _rowChanged(before);
    if (after >= 0 && after < rowCount()) _rowChanged(after);
}

void ReviewItemListModel::_rowChanged(int row) {
    const QModelIndex at = index(row);
    // No roles are named, which tells views that all may have changed.
    Q_EMIT dataChanged(at, at);
}
