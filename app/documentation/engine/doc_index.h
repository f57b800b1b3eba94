#pragma once

// Which documented topic a concrete topic belongs to, and the values of its
// path parameters: the documented topics in a trie of path levels.

#include "app/documentation/engine/doc_path.h"
#include "app/model/documentation/topic_documentation.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class DocMatch {
public:
    DocNodePtr node;
    DocValues values;  // every parameter of the node's path, in level order
};

class DocIndex {
public:
    // Indexes the nodes that document a topic and whose path is valid. With
    // `patterns`, each parameter's pattern is compiled once here; one that
    // does not compile lets its parameter take any value.
    explicit DocIndex(const std::vector<DocNodePtr>& nodes, bool patterns = true);
    ~DocIndex();
    DocIndex(DocIndex&&) noexcept;
    DocIndex& operator=(DocIndex&&) noexcept;

    // The most specific documented topic that matches, or none.
    std::optional<DocMatch> match(QStringView topic) const;

private:
    struct Level;
    struct Entry;
    std::unique_ptr<Level> _root;
};
