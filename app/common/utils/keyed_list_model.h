#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <iterator>
#include <utility>
#include <vector>

// A list model of rows that each carry a unique `key`, brought to a new list
// of rows by the fewest changes: rows whose key is gone are removed, new ones
// inserted where they belong (a run of new rows at once), moved rows moved,
// and only rows whose content differs are reported changed (a run of
// neighbours in one signal). The views keep their delegates and scroll
// positions across refreshes.
template <typename Row>
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(_rows.size());
    }
    const std::vector<Row>& rows() const { return _rows; }

protected:
    void setRows(std::vector<Row> next) {
        if (_rows.empty() && !next.empty()) {
            beginInsertRows(QModelIndex(), 0, int(next.size()) - 1);
            _rows = std::move(next);
            endInsertRows();
            return;
        }
        QHash<QString, int> wanted;
        wanted.reserve(qsizetype(next.size()));
        for (int i = 0; i < int(next.size()); ++i) wanted.insert(next[std::size_t(i)].key, i);
        // Removals, from the end, a run at a time.
        for (int i = int(_rows.size()) - 1; i >= 0;) {
            if (wanted.contains(_rows[std::size_t(i)].key)) {
                --i;
                continue;
            }
            int first = i;
            while (first > 0 && !wanted.contains(_rows[std::size_t(first - 1)].key)) --first;
            beginRemoveRows(QModelIndex(), first, i);
            _rows.erase(_rows.begin() + first, _rows.begin() + i + 1);
            endRemoveRows();
            i = first - 1;
        }
        QHash<QString, int> present;
        present.reserve(qsizetype(_rows.size()));
        for (const Row& row : _rows) present.insert(row.key, 1);
        int changedFrom = -1;
        auto flush = [&](int upTo) {
            if (changedFrom >= 0) Q_EMIT dataChanged(index(changedFrom), index(upTo));
            changedFrom = -1;
        };
        for (int i = 0; i < int(next.size()); ++i) {
            Row& wantedRow = next[std::size_t(i)];
            if (i < int(_rows.size()) && _rows[std::size_t(i)].key == wantedRow.key) {
                if (!(_rows[std::size_t(i)] == wantedRow)) {
                    _rows[std::size_t(i)] = std::move(wantedRow);
                    if (changedFrom < 0) changedFrom = i;
                } else {
                    flush(i - 1);
                }
                continue;
            }
            flush(i - 1);
            if (!present.contains(wantedRow.key)) {
                // A run of new rows goes in at once.
                int last = i;
                while (last + 1 < int(next.size()) && !present.contains(next[std::size_t(last + 1)].key)) ++last;
                beginInsertRows(QModelIndex(), i, last);
                for (int k = i; k <= last; ++k) present.insert(next[std::size_t(k)].key, 1);
                // The run in one go: the rows after it move once, not once per row.
                _rows.insert(_rows.begin() + i, std::make_move_iterator(next.begin() + i),
                             std::make_move_iterator(next.begin() + last + 1));
                endInsertRows();
                i = last;
                continue;
            }
            int from = i + 1;
            while (from < int(_rows.size()) && _rows[std::size_t(from)].key != wantedRow.key) ++from;
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), i);
            Row moved = std::move(_rows[std::size_t(from)]);
            _rows.erase(_rows.begin() + from);
            _rows.insert(_rows.begin() + i, std::move(moved));
            endMoveRows();
            if (!(_rows[std::size_t(i)] == wantedRow)) {
                _rows[std::size_t(i)] = std::move(wantedRow);
                Q_EMIT dataChanged(index(i), index(i));
            }
        }
        flush(int(_rows.size()) - 1);
    }

    std::vector<Row> _rows;
};
