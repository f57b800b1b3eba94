#pragma once

#include "vlm_kit/src/viewmodels/vlm_change_notifier.h"

#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MessageSource;

// Which rows of a topic viewer's tree are expanded: a default (at first
// every row expanded) and the rows that differ from it, by the key of their
// topic path, so that the state follows a path across rebuilds and filters.
// Every change notifies.
class TopicTreeExpansion : public VlmChangeNotifier {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the topic viewer's view model")

public:
    // Finds the branches to expand or collapse in the buffer of `source`,
    // which outlives this object.
    explicit TopicTreeExpansion(MessageSource& source, QObject* parent = nullptr);

    static QString treeKeyOf(const QString& path) { return QStringLiteral("topic:") + path; }

    bool treeExpandedByDefault() const { return _expandedByDefault; }
    bool isTreeNodeExpanded(const QString& path) const;
    // Whether any node differs from the default: until one does, a tree
    // need not make a row's path to ask.
    bool hasTreeOverrides() const { return !_overrides.isEmpty(); }
    // One node alone, as its arrow in the tree toggles it.
    Q_INVOKABLE void setTreeNodeExpanded(const QString& path, bool expanded);
    // Grows with every change of the expansion state, so that a tree can
    // tell whether it must look at its rows' expansion again.
    quint64 treeExpansionVersion() const { return _version; }
    Q_INVOKABLE void collapseAll();
    Q_INVOKABLE void expandAll();
    // The node at `path` and every node below it; nothing for an unknown path.
    Q_INVOKABLE void expandBranch(const QString& path);
    Q_INVOKABLE void collapseBranch(const QString& path);

private:
    void _setAll(bool expanded);
    void _setBranch(const QString& path, bool expanded);

    MessageSource& _source;
    bool _expandedByDefault = true;
    QHash<QString, bool> _overrides;
    quint64 _version = 0;
};
