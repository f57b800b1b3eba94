/*
 * Turns the checker's findings into list rows while disturbing the rows already shown as little as
 * it can. refresh ranks findings that share severity, topic and rule, then hands the rows to
 * mergeInsertions, which edits the present rows in one pass if they all survive in order. Failing
 * that, both sides get text keys and setRows does the update; keys stay empty until that fallback
 * needs them. data and findingAt read straight from the rows held.
 */
#include "app/documentation/widgets/finding_list_model.h"

#include "app/documentation/doc_format.h"

#include <QDateTime>

// Identity without content: count, time, node, detail and payload are left out, so a finding that
// merely recurred still matches its row and gets dataChanged instead of a removal and an
// insertion.
bool FindingRow::sameFinding(const FindingRow& other) const {
    const Finding& a = finding;
    const Finding& b = other.finding;
    return rank == other.rank && a.rule == b.rule && a.severity() == b.severity() && a.topic == b.topic &&
           a.protocolRuleId == b.protocolRuleId;
}

bool FindingRow::operator==(const FindingRow& other) const {
    const Finding& a = finding;
    const Finding& b = other.finding;
    return sameFinding(other) && a.count == b.count && a.last.isAtSameMomentAs(b.last) &&
           a.node == b.node && a.detail == b.detail && a.payload == b.payload;
}

// The topic goes last, so a '|' inside it cannot shift the fields before it.
void FindingRow::makeKey() {
    const Finding& f = finding;
    key = f.severity() == FindingSeverity::error ? QStringLiteral("e|") : QStringLiteral("w|");
    key += f.ruleId();
    key += QLatin1Char('|');
    key += QString::number(int(f.rule));
    key += QLatin1Char('|');
    key += QString::number(rank);
    key += QLatin1Char('|');
    key += f.topic;
}

void FindingListModel::refresh(std::vector<Finding> findings) {
    std::vector<FindingRow> rows;
    rows.reserve(findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
        FindingRow row{QString(), std::move(findings[i]), 0};
        // Equal rules on one topic stand next to one another (same severity,
        // same topic), so the rank is counted among the neighbours.
        const Finding& f = row.finding;
        // Walks back over the rows already built, up to the first with another topic or severity.
        // With rules X, Y, X on one topic the third row gets rank 1, the others 0.
        for (std::size_t k = i; k > 0;) {
            const Finding& before = rows[--k].finding;
            if (before.topic != f.topic || before.severity() != f.severity()) break;
            if (before.rule == f.rule && before.protocolRuleId == f.protocolRuleId) ++row.rank;
        }
        rows.push_back(std::move(row));
    }
    // The first rows go in at once; the usual tick without lookups.
    if (_rows.empty() || rows.empty()) {
        if (!_rows.empty() || !rows.empty()) setRows(std::move(rows));
        return;
    }
    if (mergeInsertions(rows)) return;
    // The general update goes by key.
    for (FindingRow& row : rows) row.makeKey();
    // Rows that came in directly or through mergeInsertions carry no key yet, and the update by
    // key could not match them without one.
    for (FindingRow& row : _rows) {
        if (row.key.isEmpty()) row.makeKey();
    }
    setRows(std::move(rows));
}

bool FindingListModel::mergeInsertions(std::vector<FindingRow>& next) {
    if (_rows.empty()) return false;
    if (next.empty()) {
        beginRemoveRows(QModelIndex(), 0, int(_rows.size()) - 1);
        _rows.clear();
        endRemoveRows();
        return true;
    }
    // Only when every present row is still there, in the same order.
    std::size_t kept = 0;
    // Looks for the present rows as a subsequence of next: A, C is found in A, B, C but not in C,
    // A. Nothing is moved out of next before this succeeds, so refresh can still use it after
    // false.
    for (std::size_t j = 0; j < next.size() && kept < _rows.size(); ++j) {
        if (next[j].sameFinding(_rows[kept])) ++kept;
    }
    if (kept < _rows.size()) return false;

    int changedFrom = -1;
    // Reports the pending run of changed rows as one signal. At i = 0 the callers' i - 1 wraps
    // around, but it goes unread because no run can be pending then.
    const auto flush = [&](std::size_t upTo) {
        if (changedFrom >= 0) Q_EMIT dataChanged(index(changedFrom), index(int(upTo)));
        changedFrom = -1;
    };
    std::size_t i = 0;  // in _rows, which takes the insertions as it goes
    std::size_t j = 0;  // in next
    while (j < next.size()) {
        if (i < _rows.size() && _rows[i].sameFinding(next[j])) {
            if (!(_rows[i] == next[j])) {
                _rows[i] = std::move(next[j]);
                if (changedFrom < 0) changedFrom = int(i);
            } else {
                flush(i - 1);
            }
            ++i;
            ++j;
            continue;
        }
        // The run ends before the insertion, or it would later span the new rows too.
        flush(i - 1);
        // A run of new rows, up to the next present one.
        std::size_t end = j;
        while (end < next.size() && (i >= _rows.size() || !next[end].sameFinding(_rows[i]))) ++end;
        // The last row is inclusive: with i = 1 and two new rows, 1 to 2 is announced.
        beginInsertRows(QModelIndex(), int(i), int(i + (end - j)) - 1);
        _rows.insert(_rows.begin() + qsizetype(i), std::make_move_iterator(next.begin() + qsizetype(j)),
                     std::make_move_iterator(next.begin() + qsizetype(end)));
        endInsertRows();
        i += end - j;
        j = end;
    }
    flush(i - 1);
    return true;
}
const Finding* FindingListModel::findingAt(int row) const {
    if (row < 0 || row >= int(_rows.size())) return nullptr;
    return &_rows[std::size_t(row)].finding;
}

QVariant FindingListModel::data(const QModelIndex& index, int role) const {
    const Finding* f = index.isValid() ? findingAt(index.row()) : nullptr;
    if (!f) return {};
    switch (role) {
        case SeverityRole: return f->severity() == FindingSeverity::error ? 0 : 1;
        case Qt::DisplayRole:
        case TopicRole: return f->topic;
        case RuleRole: return DocFormat::findingRule(*f);
        case CountRole: return DocFormat::count(f->count);
        case LastRole:
            return QDateTime::fromMSecsSinceEpoch(f->last.microsecondsSinceEpoch() / 1000)
                .toLocalTime()
                .toString(QStringLiteral("HH:mm:ss"));
        case DetailRole: return f->detail;
        case PayloadTipRole: return payloadTip(f->payload);
        case HasNodeRole: return bool(f->node);
        case NodePathRole: return f->node ? f->node->path : QString();
        default: return {};
    }
}

QHash<int, QByteArray> FindingListModel::roleNames() const {
    return {
        {SeverityRole, "severity"}, {TopicRole, "topic"},   {RuleRole, "rule"},
        {CountRole, "count"},       {LastRole, "last"},     {DetailRole, "detail"},
        {PayloadTipRole, "payloadTip"}, {HasNodeRole, "hasNode"}, {NodePathRole, "nodePath"},
    };
}

QString FindingListModel::payloadTip(const std::optional<QString>& payload) {
    if (!payload) return {};
    const QString& text = *payload;
    qsizetype end = std::min(text.size(), kTipUnits);
    int lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        // The count starts at 1, so the twelfth line break makes 13 and cuts there, leaving twelve
        // lines.
        if (text.at(i) == QLatin1Char('\n') && ++lines > kTipLines) {
            end = i;
            break;
        }
    }
    if (end == text.size()) return text;
    // A cut inside a surrogate pair would leave half a character, so the first half goes too.
    if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end) + QChar(0x2026);
}
