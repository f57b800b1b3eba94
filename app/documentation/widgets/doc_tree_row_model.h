#pragma once

#include "app/common/utils/keyed_list_model.h"

#include "app/documentation/engine/doc_tree.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <vector>

class DocumentationViewmodel;

// One row of the documentation tree as the screen shows it.
struct DocTreeRowItem {
    QString key;         // the level's path; "" for the root
    int depth = 0;       // the root and the first level share depth 0
    bool isRoot = false;
    QString name;        // the level's text (the root's: its title, or "")
    // A parameter level ("dev-{id}-x") in three pieces; otherwise the name
    // stands in `prefix` alone.
    QString prefix;
    QString parameter;   // "" for a literal level
    QString suffix;
    bool hasChildren = false;
    bool expanded = true;
    bool isTopic = false;
    bool hasNode = false;
    int severity = 0;    // 0 none, 1 warning, 2 error
    bool undocumented = false;
    QString review;      // "" for none, else added, changed or notSeen
    QString status;      // the status label shown, or ""
    bool selected = false;

    bool operator==(const DocTreeRowItem&) const = default;
};

// The rows of the documentation tree, brought up to date on every
// notification of the documentation view model by the fewest changes; and
// the tree's head (counts, the root's title) and body state.
class DocTreeRowModel : public KeyedListModel<DocTreeRowItem> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the documentation view model")
    Q_PROPERTY(bool projectOpen READ projectOpen NOTIFY changed)
    Q_PROPERTY(bool isFiltered READ isFiltered NOTIFY changed)
    Q_PROPERTY(qint64 topicCount READ topicCount NOTIFY changed)
    Q_PROPERTY(qint64 undocumentedCount READ undocumentedCount NOTIFY changed)
    // The documentation has no node: the root row above the watermark.
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString selectedPath READ selectedPath NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        DepthRole,
        IsRootRole,
        NameRole,
        PrefixRole,
        ParameterRole,
        SuffixRole,
        HasChildrenRole,
        ExpandedRole,
        IsTopicRole,
        HasNodeRole,
        SeverityRole,
        UndocumentedRole,
        ReviewRole,
        StatusRole,
        SelectedRole,
    };

    explicit DocTreeRowModel(DocumentationViewmodel& viewModel, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool projectOpen() const { return _projectOpen; }
    bool isFiltered() const { return _filtered; }
    qint64 topicCount() const { return _topicCount; }
    qint64 undocumentedCount() const { return _undocumentedCount; }
    bool empty() const { return _empty; }
    QString selectedPath() const { return _selectedPath; }
    int count() const { return rowCount(); }

    // The rows read anew from the view model.
    void refresh();
    // After a documentation change that kept the view model's tree and
    // changed the marks of these entries only: the head and those rows are
    // brought up to date. Falls back to `refresh` when the rows shown could
    // differ otherwise (a search or filter, another selection or tree).
    void refreshEntries(const std::vector<const DocTreeEntry*>& entries);

    Q_INVOKABLE void select(const QString& path);
    Q_INVOKABLE void toggleExpanded(const QString& path);

Q_SIGNALS:
    void changed();

private:
    // What a row shows that can change while its level stays: marks,
    // expansion, selection and the root's title. False when it is as shown.
    bool _updateInPlace(const std::vector<DocTreeRow>& rows);
    void _fillMarks(DocTreeRowItem& item, const DocTreeEntry& entry) const;
    // Takes the marks of `entry` into row `i`; false when they are as shown.
    bool _takeMarks(std::size_t i, const DocTreeEntry& entry);
    void _readHead();

    DocumentationViewmodel* _viewModel;
    // The tree and the entries the rows were made from (held, so that an
    // entry's address stands for that entry).
    DocTreeEntryPtr _tree;
    std::vector<const DocTreeEntry*> _entries;
    // The row of each entry shown, made when first needed after the rows
    // changed.
    QHash<const DocTreeEntry*, int> _rowOfEntry;
    // The status labels, by status.
    std::array<QString, 3> _statusLabels;
    bool _projectOpen = false;
    bool _filtered = false;
    qint64 _topicCount = 0;
    qint64 _undocumentedCount = 0;
    bool _empty = true;
    QString _selectedPath;
};
