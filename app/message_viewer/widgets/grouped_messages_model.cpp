/*
 * Keeps a list of time periods, newest first, each row owning a chips model with that period's
 * messages. View model notifications lead to refresh(), which updates the collected newest
 * messages, regroups them when they changed, and either rebuilds all rows or merges the new groups
 * into the existing ones. Merging keeps the chips models of periods that remain, so views bound to
 * them stay valid. Keyboard-like stepping runs across the rows as if they were one sequence.
 */
#include "grouped_messages_model.h"

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"

#include <QQmlEngine>
#include <algorithm>

GroupedMessagesModel::GroupedMessagesModel(QObject* parent) : QAbstractListModel(parent) {}

GroupedMessagesModel::~GroupedMessagesModel() = default;

void GroupedMessagesModel::setViewModel(MessageViewerViewmodel* viewModel) {
    if (viewModel == _viewModel.data()) return;
    _viewModel = viewModel;
    _newest.reset();
    _listener.listen(viewModel, this, &GroupedMessagesModel::refresh);
    // The old rows go before the refill because their chips models were handed the previous view
    // model in makeRow(). With a null view model refresh() returns early and the list stays empty.
    resetRows({});
    refresh();
    Q_EMIT viewModelChanged();
}

int GroupedMessagesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QHash<int, QByteArray> GroupedMessagesModel::roleNames() const {
    return {{BeginTimeRole, "beginTime"}, {ChipsRole, "chips"}, {MessageCountRole, "messageCount"}};
}

QVariant GroupedMessagesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= _rows.size()) return {};
    const Row& row = _rows[std::size_t(index.row())];
    switch (role) {
    case BeginTimeRole: return row.beginText;
    case ChipsRole: return QVariant::fromValue(row.chips);
    case MessageCountRole: return row.chips->count();
    default: return {};
    }
}

// Moves the selection by `step` messages across period borders and returns the row and chip it
// landed on, or -1 for both when nothing could be selected. With rows of 3 and 2 chips and the
// last chip of row 0 selected, current is 2; a step of 1 gives target 3, which is chip 0 of row 1.
QVariantMap GroupedMessagesModel::selectStep(int step) {
    QVariantMap at{{QStringLiteral("row"), -1}, {QStringLiteral("chip"), -1}};
    MessageViewerViewmodel* vm = _viewModel.data();
    if (!vm || step == 0) return at;
    // The selected message's place among all shown messages, counted in
    // reading order.
    const auto& selected = vm->selectedMessage();
    qsizetype total = 0;
    qsizetype current = -1;
    for (const Row& row : _rows) {
        // Once the message is found the later rows are no longer searched, but the loop goes on
        // because total needs their counts.
        if (selected && current < 0) {
            const int chip = row.chips->rowOf(selected.get());
            if (chip >= 0) current = total + chip;
        }
        total += row.chips->count();
    }
    if (total == 0) return at;
    // Without a selection, or when the selected message is in none of the rows, a forward step
    // starts at the first message and a backward step at the last. Steps past either end stop at
    // that end.
    const qsizetype target = current < 0 ? (step > 0 ? 0 : total - 1) : std::clamp(current + step, qsizetype(0), total - 1);
    qsizetype before = 0;
    for (std::size_t r = 0; r < _rows.size(); ++r) {
        const int count = _rows[r].chips->count();
        if (target < before + count) {
            const int chip = int(target - before);
            _rows[r].chips->select(chip);
            at[QStringLiteral("row")] = int(r);
            at[QStringLiteral("chip")] = chip;
            return at;
        }
        before += count;
    }
    return at;
}

void GroupedMessagesModel::refresh() {
    MessageViewerViewmodel* vm = _viewModel.data();
    if (!vm || vm->disposed()) return;
    // The notification that takes the grouped view off the screen: regrouping
    // the newest messages for a view about to go would hold up the next one.
    if (vm->topicViewMode() != MessageViewerViewmodel::TopicViewMode::Grouped) return;
    // Another period length moves the group borders, so the collected messages are dropped and
    // gathered again.
    if (vm->groupTimePeriod() != _period) {
        _period = vm->groupTimePeriod();
        _newest.reset();
    }
    const NewestMessages::Update update = _newest.update(vm->messageBuffer(), vm->sharedFilter());
    if (update.restarted) {
        resetRows(MQTTMessageBuffer::groupMessages(_newest.messages(), _period));
        return;
    }
    // Regrouping is skipped when no message came or went; the chips' look is still refreshed
    // below, as a notification may concern something other than the messages.
    if (update.added > 0 || update.removed > 0) mergeRows(MQTTMessageBuffer::groupMessages(_newest.messages(), _period));
    for (const Row& row : _rows) row.chips->refreshLook();
}

// Builds a row with its own chips model. The begin time is kept beside its text because
// mergeRows() matches periods by it, and the text shows whole seconds only.
GroupedMessagesModel::Row GroupedMessagesModel::makeRow(MessageGroup group) {
    Row row;
    row.begin = group.beginTime;
    row.beginText = group.beginTime.toLocal().toQDateTime().toString(QStringLiteral("HH:mm:ss"));
    // As a child of this model, it is also destroyed with it if a deferred delete has not run by
    // then.
    row.chips = new MessageChipsModel(this);
    // The list's delegates hold it; it goes with its row, never with them.
    QQmlEngine::setObjectOwnership(row.chips, QQmlEngine::CppOwnership);
    row.chips->setViewModelObject(_viewModel.data());
    row.chips->resetMessages(std::move(group.messages));
    return row;
}

// Both ends are inclusive, and the entries stay in _rows: the caller erases them.
void GroupedMessagesModel::releaseRows(std::size_t first, std::size_t last) {
    // Delegates may still read them until the view has dropped the rows.
    for (std::size_t i = first; i <= last; ++i) _rows[i].chips->deleteLater();
}

void GroupedMessagesModel::resetRows(std::vector<MessageGroup> groups) {
    const int before = int(_rows.size());
    beginResetModel();
    // The check is needed because size() - 1 is unsigned and would wrap around on an empty list.
    if (!_rows.empty()) releaseRows(0, _rows.size() - 1);
    _rows.clear();
    _rows.reserve(groups.size());
    for (MessageGroup& group : groups) _rows.push_back(makeRow(std::move(group)));
    endResetModel();
    if (int(_rows.size()) != before) Q_EMIT countChanged();
}

// Turns the rows into `groups` with the fewest disturbances to the views. For rows 12:02, 12:01,
// 12:00 and groups 12:03, 12:02, 12:01, it inserts 12:03 at the top, updates the next two in place
// and removes 12:00. Both sides must be sorted newest first, or periods would be taken for missing
// or new.
void GroupedMessagesModel::mergeRows(std::vector<MessageGroup> groups) {
    // Both lists run newest period first: walk them side by side by begin.
    const int before = int(_rows.size());
    std::size_t row = 0;
    std::size_t next = 0;
    auto newer = [](const DateTime& a, const DateTime& b) { return a.microsecondsSinceEpoch() > b.microsecondsSinceEpoch(); };
    while (row < _rows.size() || next < groups.size()) {
        // Testing for the end of the groups first keeps groups[next] from being read past the end.
        // Neighbouring stale periods are gathered so that they leave in one removal.
        if (row < _rows.size() && (next == groups.size() || newer(_rows[row].begin, groups[next].beginTime))) {
            // Periods left without messages.
            std::size_t last = row;
            while (last + 1 < _rows.size() && (next == groups.size() || newer(_rows[last + 1].begin, groups[next].beginTime)))
                ++last;
            beginRemoveRows(QModelIndex(), int(row), int(last));
            releaseRows(row, last);
            _rows.erase(_rows.begin() + std::ptrdiff_t(row), _rows.begin() + std::ptrdiff_t(last) + 1);
            endRemoveRows();
            // `row` stays put, as the erase moved the next row to this index.
            continue;
        }
        // Here `next` is still within the groups: had they run out, the branch above would have
        // taken the remaining rows.
        if (row == _rows.size() || newer(groups[next].beginTime, _rows[row].begin)) {
            // New periods.
            std::size_t last = next;
            while (last + 1 < groups.size() && (row == _rows.size() || newer(groups[last + 1].beginTime, _rows[row].begin)))
                ++last;
            const std::size_t n = last - next + 1;
            // Qt expects the inclusive index of the last new row: 3 periods inserted at row 2 are
            // announced as 2 to 4.
            beginInsertRows(QModelIndex(), int(row), int(row + n) - 1);
            std::vector<Row> added;
            added.reserve(n);
            for (std::size_t i = next; i <= last; ++i) added.push_back(makeRow(std::move(groups[i])));
            _rows.insert(_rows.begin() + std::ptrdiff_t(row), added.begin(), added.end());
            endInsertRows();
            // Steps over the inserted rows to the old row that stood here before.
            row += n;
            next = last + 1;
            continue;
        }
        // The same period: its messages change in place.
        MessageChipsModel* chips = _rows[row].chips;
        if (chips->messages() != groups[next].messages) {
            chips->setMessages(std::move(groups[next].messages));
            // The row keeps its chips model and begin time, so the count is the one role reported.
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {MessageCountRole});
        }
        ++row;
        ++next;
    }
    // Compares the net size: one period added and one removed in the same merge emit nothing.
    if (int(_rows.size()) != before) Q_EMIT countChanged();
}
