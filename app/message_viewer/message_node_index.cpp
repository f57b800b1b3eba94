/*
 * Stores tree nodes in a hash table with linear probing, where insert and find walk the same path
 * from the masked hash onward. Nodes are not removed singly, so an empty slot on that path proves
 * a name absent. The table does not own the nodes it points to.
 */
#include "message_viewer/message_node_index.h"

#include "message_viewer/message_node.h"

#include <QHash>
#include <QHashFunctions>

namespace {
// Must be a power of two: the masks rely on it, and doubling keeps it so.
constexpr std::size_t kInitialSlots = 16;
}

MessageNodeIndex::MessageNodeIndex() : _slots(kInitialSlots), _seed(QHashSeed::globalSeed()) {}

std::size_t MessageNodeIndex::hashOf(const MessageNode* parent, QStringView name) const {
    // The process-wide random seed keeps crafted topic names from piling up
    // in one chain.
    const std::size_t h = qHash(name, _seed ^ (reinterpret_cast<std::uintptr_t>(parent) * 0x9E3779B97F4A7C15ull));
    return h ? h : 1;
}

MessageNode* MessageNodeIndex::find(const MessageNode* parent, QStringView name) const {
    const std::size_t hash = hashOf(parent, name);
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = _slots[i];
        if (!slot.node) return nullptr;
        if (slot.hash == hash && slot.node->_parent == parent && slot.node->_name == name) return slot.node;
    }
}

void MessageNodeIndex::insert(MessageNode* node) {
    // Keeps the table at most 70 percent full, so find meets an empty slot and ends: with 16
    // slots, the 12th node (120 > 112) doubles the table first.
    if ((_size + 1) * 10 > _slots.size() * 7) grow();
    const std::size_t hash = hashOf(node->_parent, node->_name);
    const std::size_t mask = _slots.size() - 1;
    std::size_t i = hash & mask;
    while (_slots[i].node) i = (i + 1) & mask;
    _slots[i] = Slot{hash, node};
    ++_size;
}

void MessageNodeIndex::grow() {
    std::vector<Slot> old(_slots.size() * 2);
    old.swap(_slots);
    const std::size_t mask = _slots.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.node) continue;
        std::size_t i = slot.hash & mask;
        while (_slots[i].node) i = (i + 1) & mask;
        // The stored hash saves hashing the name again, but the wider mask can change the slot:
        // hash 20 moves from slot 4 of 16 to slot 20 of 32.
        _slots[i] = slot;
    }
}

void MessageNodeIndex::clear() {
    std::vector<Slot>(kInitialSlots).swap(_slots);
    _size = 0;
}
