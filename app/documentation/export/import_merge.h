#pragma once

// The merge plan of an import: each imported node classified against the
// current documentation (new, changed, unchanged, or in conflict with a
// current node of the same shape), and the plan written into the current
// documentation by merging the selected items or by replacing everything.

#include "app/common/utils/enum_names.h"
#include "app/common/utils/json_qt.h"
#include "app/model/documentation/topic_documentation.h"

#include <QString>
#include <vector>

enum class ImportState { added, changed, same, conflict };
inline constexpr EnumNames<ImportState, 4> kImportStateNames({{
    {ImportState::added, "added"},
    {ImportState::changed, "changed"},
    {ImportState::same, "same"},
    {ImportState::conflict, "conflict"},
}});
// "ImportState.added"
QString printedImportState(ImportState state);

class ImportItem {
public:
    DocNodePtr imported;  // a node of the imported documentation
    // The current node with the same path (changed, same) or shape
    // (conflict); null for added.
    DocNodePtr existing;
    ImportState state = ImportState::added;
    bool selected = false;  // taken by a merge; the import dialog changes it
};

class ImportPlan {
public:
    TopicDocumentation imported;
    std::vector<ImportItem> items;  // one per imported node, in its order

    // Compares each imported node with the current documentation, which
    // does not change. The plan holds the imported documentation (moved in,
    // or a copy) and shares the current documentation's nodes.
    static ImportPlan of(const TopicDocumentation& current, TopicDocumentation imported);

    // Merges the selected items (false) or replaces every node (true);
    // raises the revision by 1 and sorts the nodes. Every node taken is a
    // copy. Meant for the documentation the plan was made against.
    void applyTo(TopicDocumentation& documentation, bool replaceAll) const;

    int countOf(ImportState state) const;

    // Whether two nodes have the same JSON form, leaving out what a
    // discovery or the review gave them (observed facts, review mark, edited
    // fields) and what an export does not keep (the capture topic and time
    // of examples), a schema's required names taken as a set.
    static bool _same(const DocNode& a, const DocNode& b);
};
