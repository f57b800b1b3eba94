#pragma once

#include <QStringView>
#include <cstddef>
#include <vector>

class MessageNode;

// Finds a child of a topic-tree node by its name without looking at its
// siblings: one open-addressing hash table for the whole tree, keyed by the
// parent node and the child's name. Nodes are only added, or all dropped at
// once, as the tree itself.
class MessageNodeIndex {
public:
    MessageNodeIndex();

    MessageNode* find(const MessageNode* parent, QStringView name) const;
    // The node must not be in the index yet and must have its parent set.
    void insert(MessageNode* node);
    void clear();
    std::size_t size() const { return _size; }

private:
    struct Slot {
        std::size_t hash = 0;
        MessageNode* node = nullptr;
    };

    std::size_t hashOf(const MessageNode* parent, QStringView name) const;
    void grow();

    std::vector<Slot> _slots;
    std::size_t _size = 0;
    std::size_t _seed;
};
