/*
 * Holds the messages of a list, newest first, and turns each new list into row changes for the
 * views. setMessages() compares the new list with the shown rows and either edits the ends around
 * one block that stays or leaves the work to replaceInPlace(); insertNewest() and resetMessages()
 * apply what the caller says without comparing. Selection, colours and interpretations are not
 * stored: data() asks the view model at each read, so a change in them reaches the views only when
 * refreshLook() announces it.
 */
#include "message_chips_model.h"

#include "app/message_viewer/widgets/message_viewer_viewmodel.h"
#include "app/widgets/custom_theme.h"

#include <QLocale>
#include <algorithm>
#include <utility>

MessageChipsModel::MessageChipsModel(QObject* parent) : QAbstractListModel(parent) {}

MessageChipsModel::~MessageChipsModel() = default;

int MessageChipsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_messages.size()); }

QHash<int, QByteArray> MessageChipsModel::roleNames() const {
    return {
        {TopicRole, "topic"},     {TopicColorRole, "topicColor"}, {HighlightedRole, "highlighted"},
        {UnderlineColorRole, "underlineColor"}, {SummaryRole, "summary"},  {LevelRole, "level"},
        {TimeRole, "time"},
    };
}

QVariant MessageChipsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= _messages.size()) return {};
    const ReceivedMqttMessagePtr& message = _messages[std::size_t(index.row())];
    // Null when no view model is set or it has been destroyed. The rows then still give topic and
    // time, with a black topic, no highlight and no interpretation.
    MessageViewerViewmodel* vm = _viewModel.data();
    switch (role) {
    case TopicRole: return message->topic;
    case TimeRole: return timeText(message->receivedOn);
    case TopicColorRole: return vm ? QColor::fromRgba(vm->getTopicColor(message->topic).color) : QColor(Qt::black);
    // Compares the objects, not their contents, so two messages with equal content are not both
    // highlighted.
    case HighlightedRole: return vm && vm->selectedMessage().get() == message.get();
    case UnderlineColorRole:
    case SummaryRole:
    case LevelRole: {
        // The three roles share one lookup. It can come back null, which reads as an empty
        // summary, level none and a transparent colour.
        const auto interpretation = vm ? vm->decoding().summarize(message) : nullptr;
        if (role == SummaryRole) return interpretation ? interpretation->summary : QString();
        const InterpretationLevel level = interpretation ? interpretation->level : InterpretationLevel::none;
        if (role == LevelRole) return int(level);
        if (!interpretation) return QColor(Qt::transparent);
        return InterpretationStyle::colorOf(level).value_or(QColor(Qt::transparent));
    }
    default: return {};
    }
}

// A row out of range gives null, and select() relies on that to ignore it.
ReceivedMqttMessagePtr MessageChipsModel::messageAt(int row) const {
    if (row < 0 || std::size_t(row) >= _messages.size()) return nullptr;
    return _messages[std::size_t(row)];
}

int MessageChipsModel::rowOf(const ReceivedMqttMessage* message) const {
    for (std::size_t i = 0; i < _messages.size(); ++i)
        if (_messages[i].get() == message) return int(i);
    return -1;
}

void MessageChipsModel::select(int row) {
    auto message = messageAt(row);
    if (message && _viewModel) _viewModel->setSelectedMessage(std::move(message));
}

int MessageChipsModel::selectStep(int step) {
    if (!_viewModel || _messages.empty() || step == 0) return -1;
    const auto& selected = _viewModel->selectedMessage();
    const int at = selected ? rowOf(selected.get()) : -1;
    const int last = int(_messages.size()) - 1;
    // With five rows and row 4 selected, a step of 1 gives 5, which is clamped back to 4. With
    // none of the rows selected, a step of 1 goes to row 0 and a step of -1 to row 4.
    const int row = at < 0 ? (step > 0 ? 0 : last) : std::clamp(at + step, 0, last);
    select(row);
    return row;
}

QString MessageChipsModel::timeText(const DateTime& time) { return time.toArrivalText(); }

// Views get a full model reset even when the lists are equal; setMessages() is the gentler way.
void MessageChipsModel::resetMessages(std::vector<ReceivedMqttMessagePtr> messages) {
    const bool countChanges = messages.size() != _messages.size();
    beginResetModel();
    _messages = std::move(messages);
    endResetModel();
    if (countChanges) Q_EMIT countChanged();
}

// The caller must not ask for more removals than there are rows, since the range is computed
// without a check.
void MessageChipsModel::insertNewest(std::vector<ReceivedMqttMessagePtr> added, qsizetype removed) {
    if (removed > 0) {
        const int last = int(_messages.size()) - 1;
        // The removal comes before the insertion, while the oldest messages are still the last
        // rows: with ten rows and three to remove, rows 7 to 9 go.
        beginRemoveRows(QModelIndex(), last - int(removed) + 1, last);
        _messages.resize(_messages.size() - std::size_t(removed));
        endRemoveRows();
    }
    if (!added.empty()) {
        beginInsertRows(QModelIndex(), 0, int(added.size()) - 1);
        _messages.insert(_messages.begin(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        endInsertRows();
    }
    if (removed > 0 || !added.empty()) Q_EMIT countChanged();
}

void MessageChipsModel::setMessages(std::vector<ReceivedMqttMessagePtr> next) {
    // Compares message pointers, so a refresh that brings the same objects in the same order emits
    // nothing.
    if (next == _messages) return;
    // The rows that stay form one block: find where the first of the new
    // list that is already shown sits, and how far the two lists run alike.
    std::size_t fresh = 0;  // new rows at the top
    // The shown row where the block that stays begins; rows above it are dropped. It remains 0
    // when the newest shown row is itself kept.
    std::size_t keptFrom = 0;
    bool found = false;
    // Both lists run newest first in arrival order: when the oldest of the
    // new list came after the newest shown, none is shown (a busy broker
    // turns the whole list over between two refreshes).
    const bool allNew = !_messages.empty() && !next.empty() &&
                        next.back()->receivedOn.microsecondsSinceEpoch() > _messages.front()->receivedOn.microsecondsSinceEpoch();
    if (!_messages.empty() && !allNew) {
        // Usually the newest shown row is still there, after the new ones.
        const auto it = std::find(next.begin(), next.end(), _messages.front());
        if (it != next.end()) {
            // The messages ahead of the match are the new ones: for E D C B against the shown C B
            // A, C is found at place 2, so two rows are new.
            fresh = std::size_t(it - next.begin());
            found = true;
        }
    }
    if (!found && !allNew && !_messages.empty()) {
        // The rows shown by message, sorted, in one allocation.
        std::vector<std::pair<const ReceivedMqttMessage*, std::size_t>> shownAt;
        shownAt.reserve(_messages.size());
        for (std::size_t i = 0; i < _messages.size(); ++i) shownAt.emplace_back(_messages[i].get(), i);
        // Sorted by address, so each new message is looked up by binary search instead of a pass
        // over all rows. Pairing the wanted pointer with 0 below makes the search land on its
        // first row.
        std::sort(shownAt.begin(), shownAt.end());
        // Stops at the first new message that is already shown, which leaves fresh as the number
        // of messages before it. If none is shown, found stays false.
        for (fresh = 0; fresh < next.size(); ++fresh) {
            const ReceivedMqttMessage* wanted = next[fresh].get();
            auto it = std::lower_bound(shownAt.begin(), shownAt.end(), std::make_pair(wanted, std::size_t(0)));
            if (it != shownAt.end() && it->first == wanted) {
                keptFrom = it->second;
                found = true;
                break;
            }
        }
    }
    std::size_t kept = 0;
    // Counts how long both lists run alike from there. For E D C B against C B A that is two, C
    // and B, so fresh and kept together cover the new list and the rows can be edited at the ends.
    if (found) {
        while (fresh + kept < next.size() && keptFrom + kept < _messages.size() &&
               next[fresh + kept] == _messages[keptFrom + kept])
            ++kept;
    }
    // Mostly new (a busy broker turns the whole list over between two
    // refreshes), or not one block: the rows take the new messages in place.
    if (!found || fresh + kept != next.size() || kept * 2 < next.size()) {
        // An empty list on either side ends up here too, since nothing can be found then. Keeping
        // exactly half of the new list is still enough for the steps below.
        replaceInPlace(std::move(next));
        return;
    }
    const int oldCount = int(_messages.size());
    // The bottom goes first, while keptFrom still counts from the old top. In the example this
    // removes A, row 2.
    if (keptFrom + kept < _messages.size()) {
        beginRemoveRows(QModelIndex(), int(keptFrom + kept), oldCount - 1);
        _messages.resize(keptFrom + kept);
        endRemoveRows();
    }
    if (keptFrom > 0) {
        beginRemoveRows(QModelIndex(), 0, int(keptFrom) - 1);
        _messages.erase(_messages.begin(), _messages.begin() + std::ptrdiff_t(keptFrom));
        endRemoveRows();
    }
    // Only the kept block is left by now, so the new messages go in above it at row 0.
    if (fresh > 0) {
        beginInsertRows(QModelIndex(), 0, int(fresh) - 1);
        _messages.insert(_messages.begin(), next.begin(), next.begin() + std::ptrdiff_t(fresh));
        endInsertRows();
    }
    // Compares the count before and after all steps, so nothing is emitted when as many rows came
    // as went.
    if (int(_messages.size()) != oldCount) Q_EMIT countChanged();
}

// Overwrites the rows both lists have and adds or removes the difference at the bottom. Going from
// five rows to three removes rows 3 and 4 and rewrites 0 to 2; going from three to five rewrites 0
// to 2 and inserts 3 and 4.
void MessageChipsModel::replaceInPlace(std::vector<ReceivedMqttMessagePtr> next) {
    const std::size_t oldCount = _messages.size();
    const std::size_t overlap = std::min(oldCount, next.size());
    if (next.size() < oldCount) {
        beginRemoveRows(QModelIndex(), int(next.size()), int(oldCount) - 1);
        _messages.resize(next.size());
        endRemoveRows();
    }
    for (std::size_t i = 0; i < overlap; ++i) _messages[i] = next[i];
    // No roles are named, which tells views to read all of them again; each row may now hold
    // another message.
    if (overlap > 0) Q_EMIT dataChanged(index(0), index(int(overlap) - 1));
    if (next.size() > oldCount) {
        beginInsertRows(QModelIndex(), int(oldCount), int(next.size()) - 1);
        _messages.insert(_messages.end(), next.begin() + std::ptrdiff_t(oldCount), next.end());
        endInsertRows();
    }
    if (oldCount != next.size()) Q_EMIT countChanged();
}

void MessageChipsModel::refreshLook() {
    // Without rows there is no valid range to announce.
    if (_messages.empty()) return;
    // Topic and time are left out because they come from the message itself, which stays the same
    // here.
    Q_EMIT dataChanged(index(0), index(int(_messages.size()) - 1),
                       {TopicColorRole, HighlightedRole, UnderlineColorRole, SummaryRole, LevelRole});
}
