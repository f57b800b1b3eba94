#pragma once

// The rows of the findings panel: one per finding of the check, in the
// checker's reading order (errors first, then by topic). A refresh brings
// the rows to the checker's findings by the fewest changes (new findings
// inserted, counts and times reported changed, vanished ones removed), so
// the list keeps its delegates and scroll position at every check tick.

#include "app/documentation/engine/finding.h"
#include "app/common/utils/keyed_list_model.h"

#include <QString>
#include <vector>

struct FindingRow {
    // The general update's key, made only when it runs: the severity, rule
    // id, rule, rank and topic.
    QString key;
    Finding finding;
    // The finding's rank among the earlier ones of the same severity, rule
    // and topic: findings keep their place among their equals in the
    // checker's order, so rank and the rest tell the finding until the
    // findings are cleared.
    int rank = 0;

    bool sameFinding(const FindingRow& other) const;
    // The same finding, shown alike.
    bool operator==(const FindingRow& other) const;
    void makeKey();
};

class FindingListModel : public KeyedListModel<FindingRow> {
    Q_OBJECT
public:
    enum Role {
        SeverityRole = Qt::UserRole + 1,  // 0 error, 1 warning
        TopicRole,
        RuleRole,  // the rule's label
        CountRole,  // grouped digits
        LastRole,  // "HH:mm:ss", local time
        DetailRole,
        PayloadTipRole,  // the payload as a tooltip shows it; "" without one
        HasNodeRole,
        NodePathRole,  // "" without a documented node
    };

    // The longest payload tooltip, in UTF-16 code units, and its most lines.
    static constexpr qsizetype kTipUnits = 600;
    static constexpr int kTipLines = 12;

    explicit FindingListModel(QObject* parent = nullptr) : KeyedListModel<FindingRow>(parent) {}

    // Takes the findings in the order given.
    void refresh(std::vector<Finding> findings);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const Finding* findingAt(int row) const;

private:
    // The usual tick: the present rows all stay, in order, some changed, new
    // ones between them; or every row goes. Brought about without the general
    // update's lookups; false (nothing done) for any other change.
    bool mergeInsertions(std::vector<FindingRow>& next);

public:
    // The payload cut for a tooltip: at most kTipLines lines and kTipUnits
    // code units (never through a surrogate pair), "…" where cut.
    static QString payloadTip(const std::optional<QString>& payload);
};
