/*
 * Holds the chips as a plain list of strings and swaps in a new list in place: first the rows both
 * lists have, then the tail, so a view gets change, insert or remove signals but no reset.
 */
#include "app/documentation/widgets/observed_chip_model.h"

int ObservedChipModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_texts.size()); }

QVariant ObservedChipModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _texts.size() || role != ChipRole) return {};
    return _texts.at(index.row());
}

QHash<int, QByteArray> ObservedChipModel::roleNames() const { return {{ChipRole, "chip"}}; }

void ObservedChipModel::setTexts(const QStringList& texts) {
    const int kept = int(std::min(_texts.size(), texts.size()));
    // The rows both lists have: one change signal over the span that differs.
    int first = -1;
    int last = -1;
    for (int i = 0; i < kept; ++i) {
        if (_texts.at(i) == texts.at(i)) continue;
        _texts[i] = texts.at(i);
        if (first < 0) first = i;
        last = i;
    }
    if (first >= 0) Q_EMIT dataChanged(index(first), index(last), {ChipRole});
    // Qt wants the new rows announced before the list holds them. With 3 texts held and 5 given,
    // rows 3 to 4 are inserted.
    if (texts.size() > _texts.size()) {
        beginInsertRows(QModelIndex(), int(_texts.size()), int(texts.size()) - 1);
        _texts.append(texts.mid(_texts.size()));
        endInsertRows();
    } else if (texts.size() < _texts.size()) {
        beginRemoveRows(QModelIndex(), int(texts.size()), int(_texts.size()) - 1);
        _texts.resize(texts.size());
        endRemoveRows();
    }
}
