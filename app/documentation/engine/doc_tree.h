#pragma once

// The documented paths as a tree of topic levels, with the number of
// documented topics and of undocumented ones on every branch, and its
// flattening into the rows of the tree view.

#include "app/model/documentation/topic_documentation.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DocTreeEntry;
using DocTreeEntryPtr = std::shared_ptr<DocTreeEntry>;

class DocTreeEntry : public std::enable_shared_from_this<DocTreeEntry> {
public:
    // The path up to and including this level; none for the root. Made when
    // asked: a documented path of thousands of levels would otherwise keep a
    // text per level as long as itself.
    std::optional<QString> path() const;
    QString name;                 // this level's text; empty for the root
    DocNodePtr node;              // the node documented at exactly this path
    std::vector<DocTreeEntryPtr> children;  // sorted by name, ignoring case
    qint64 topicCount = 0;         // topics at or below, this one included
    qint64 undocumentedCount = 0;  // of those, the ones without a description

    DocTreeEntry() = default;
    DocTreeEntry(const DocTreeEntry&) = delete;
    DocTreeEntry& operator=(const DocTreeEntry&) = delete;
    ~DocTreeEntry();

    // The root entry of the nodes' tree.
    static DocTreeEntryPtr build(const std::vector<DocNodePtr>& nodes);
    // Counts the topics and undocumented topics of the tree anew, after its
    // nodes' descriptions or topic descriptions changed (not their paths).
    static void recount(DocTreeEntry& root);

    bool isTopic() const { return node && node->topic.has_value(); }
    // The description is empty after trimming (judged without a copy).
    static bool isUndocumented(const DocNode& node);

    // The entry at a path below this one, found level by level by name;
    // none when the path is no level of the tree.
    DocTreeEntryPtr find(QStringView path) const;
    // The entries below this one down to the one at a path, in that order;
    // empty when the path is no level of the tree.
    std::vector<DocTreeEntry*> levelsTo(QStringView path) const;

    // Every entry below this one in pre-order (each child, then its
    // descendants); stops at the first for which `visit` returns true, and
    // then returns true.
    bool anyDescendant(const std::function<bool(const DocTreeEntry&)>& visit) const;

private:
    QString _source;           // a path that begins with this entry's (shared, not copied)
    qsizetype _length = -1;    // how much of it is this entry's path; -1 for the root
    QHash<QString, DocTreeEntry*> _childByName;
};

class DocTreeRow {
public:
    DocTreeEntryPtr entry;
    int depth = 0;
};

using DocExpansionTest = std::function<bool(const QString& path)>;
using DocMatchPredicate = std::function<bool(const DocTreeEntry& entry)>;

// The rows the tree view shows: the root, then the visible entries. Without
// a predicate, an entry's children follow only when it is expanded; with one,
// expansion is ignored and an entry shows when it or any descendant matches.
std::vector<DocTreeRow> visibleDocRows(const DocTreeEntryPtr& root, const DocExpansionTest& isExpanded,
                                       const DocMatchPredicate& matches = {});
