/*
 * Puts two messages in order of arrival, compares their payloads once in the constructor, and
 * turns the stored outcome into display strings. The text getters work from the change list and
 * the summary kind settled there, so they can be called in any order.
 */
#include "app/message_viewer/widgets/compare_messages_model.h"

#include "app/common/utils/json_diff.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <utility>

namespace {

QString timeOf(const ReceivedMqttMessagePtr& message) {
    return message->receivedOn.toLocal().toQDateTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

bool isStructured(const ordered_json& value) { return value.is_object() || value.is_array(); }

}  // namespace

CompareMessagesModel::CompareMessagesModel(ComparedMessage a, ComparedMessage b, QObject* parent) : QObject(parent) {
    // The swap must come before the comparison: which side is older decides what counts as added
    // and what as removed.
    if (a.message->receivedOn.isAfter(b.message->receivedOn)) std::swap(a, b);
    _older = std::move(a);
    _newer = std::move(b);

    // An object against an array also takes this path. With a scalar on either side no change list
    // is made, so changeLines() and moreChangesText() come out empty.
    if (isStructured(_older.value) && isStructured(_newer.value)) {
        _changes = JsonDiff::compare(_older.value, _newer.value);
        _summaryKind = _changes.empty() ? QStringLiteral("equal") : QStringLiteral("changes");
    } else {
        _summaryKind = JsonDiff::equal(_older.value, _newer.value) ? QStringLiteral("equal")
                                                                   : QStringLiteral("different");
    }
}

QString CompareMessagesModel::olderTime() const { return timeOf(_older.message); }
QString CompareMessagesModel::newerTime() const { return timeOf(_newer.message); }

QString CompareMessagesModel::summaryText() const {
    const auto& tr = VlmTranslator::instance();
    if (_summaryKind == QLatin1String("changes"))
        return tr.plural(QStringLiteral("comparemessagesdialog.changes"), double(_changes.size()));
    // The kind doubles as the last part of the translation key, so renaming "equal" or "different"
    // means renaming the keys too.
    return tr.t(QStringLiteral("comparemessagesdialog.") + _summaryKind);
}

QStringList CompareMessagesModel::changeLines() const {
    QStringList lines;
    for (std::size_t i = 0; i < _changes.size() && i < std::size_t(kListedChanges); ++i) lines.append(lineOf(_changes[i]));
    return lines;
}

QString CompareMessagesModel::moreChangesText() const {
    if (_changes.size() <= std::size_t(kListedChanges)) return {};
    // With 9 changes and kListedChanges at 6, the text is given 3.
    return VlmTranslator::instance().t(QStringLiteral("comparemessagesdialog.morechanges"),
                                       QVariantList{qint64(_changes.size()) - kListedChanges});
}

QString CompareMessagesModel::lineOf(const JsonChange& change) {
    const QString path = change.path.toString();
    // A side without a value is written as "null", so it reads the same as a JSON null.
    const auto compact = [](const std::optional<ordered_json>& value) {
        return value ? JsonDiff::compact(*value) : QStringLiteral("null");
    };
    switch (change.kind) {
    case JsonChangeKind::added:
        return QStringLiteral("+ ") + path + QStringLiteral(": ") + compact(change.newValue);
    case JsonChangeKind::removed:
        return QStringLiteral("- ") + path + QStringLiteral(": ") + compact(change.oldValue);
    case JsonChangeKind::changed:
        break;
    }
    return QStringLiteral("~ ") + path + QStringLiteral(": ") + compact(change.oldValue) + QStringLiteral(" → ") +
           compact(change.newValue);
}
