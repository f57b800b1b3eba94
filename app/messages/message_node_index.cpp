/*
 * Finds a child node by parent and name in one hash table for the whole tree, with linear probing
 * over a power-of-two number of slots. A slot holds a node's address combined with a tag from its
 * hash; zero means empty. The index does not own the nodes. A node's parent and name must not
 * change while it is indexed, since its place depends on both.
 */
#include "app/messages/message_node_index.h"

#include "app/messages/message_node.h"

#include <QHash>
#include <QHashFunctions>

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {
constexpr std::size_t kInitialSlots = 16;
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
}  // namespace

MessageNodeIndex::SlotArray::SlotArray(std::size_t n) : size(n) {
    const std::size_t bytes = n * sizeof(Slot);
    // aligned_alloc wants a size that is a multiple of the alignment; doubling from 16 slots keeps
    // it so. With 8-byte slots this branch starts at 262144 slots.
    if (bytes >= kHugePage) {
        data = static_cast<Slot*>(std::aligned_alloc(kHugePage, bytes));
        if (data) madvise(data, bytes, MADV_HUGEPAGE);
    } else {
        data = static_cast<Slot*>(std::malloc(bytes));
    }
    if (!data) throw std::bad_alloc();
    std::memset(static_cast<void*>(data), 0, bytes);
}

MessageNodeIndex::SlotArray::~SlotArray() { std::free(data); }

MessageNodeIndex::SlotArray& MessageNodeIndex::SlotArray::operator=(SlotArray&& o) noexcept {
    if (this != &o) {
        std::free(data);
        data = o.data;
        size = o.size;
        o.data = nullptr;
        o.size = 0;
    }
    return *this;
}

MessageNodeIndex::MessageNodeIndex() : _slots(kInitialSlots), _seed(QHashSeed::globalSeed()) {}

std::size_t MessageNodeIndex::hashOf(const MessageNode* parent, QStringView name) const {
    // The process-wide random seed keeps crafted topic names from piling up
    // in one chain. The root's children hash alike under any root, so a
    // buffer can take over another's tree without rebuilding its index.
    const std::uintptr_t key = parent->_parent ? reinterpret_cast<std::uintptr_t>(parent) : 0;
    return qHash(name, _seed ^ (key * 0x9E3779B97F4A7C15ull));
}

MessageNode* MessageNodeIndex::find(const MessageNode* parent, QStringView name) const {
    const std::size_t hash = hashOf(parent, name);
    const Slot tag = tagOf(hash);
    const std::size_t mask = _slots.size - 1;
    // Ends at the first empty slot, which exists because insert keeps the table at most 70 percent
    // full. Zeroing a single slot would cut off the nodes placed behind it.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot slot = _slots[i];
        if (!slot) return nullptr;
        // A different tag rules the node out without reading its memory.
        if ((slot & ~kPointerMask) != tag) continue;
        MessageNode* node = nodeOf(slot);
        if (node->_parent == parent && node->_name == name) return node;
    }
}

// Does not look for an existing entry; the caller must make sure that the node is new.
void MessageNodeIndex::insert(MessageNode* node) {
    Q_ASSERT((reinterpret_cast<Slot>(node) & ~kPointerMask) == 0);
    // With 16 slots the twelfth node triggers growth, as 120 > 112, while the eleventh gives 110
    // and still fits.
    if ((_size + 1) * 10 > _slots.size * 7) grow();
    place(node, hashOf(node->_parent, node->_name));
    ++_size;
}

void MessageNodeIndex::place(MessageNode* node, std::size_t hash) {
    const std::size_t mask = _slots.size - 1;
    std::size_t i = hash & mask;
    while (_slots[i]) i = (i + 1) & mask;
    _slots[i] = reinterpret_cast<Slot>(node) | tagOf(hash);
}

void MessageNodeIndex::grow() {
    SlotArray old(_slots.size * 2);
    // After the swap old holds the filled table and _slots the empty one of twice the size. Each
    // node is placed anew, because the larger mask uses one more bit of the hash.
    std::swap(old, _slots);
    for (std::size_t k = 0; k < old.size; ++k) {
        if (MessageNode* node = nodeOf(old[k])) place(node, hashOf(node->_parent, node->_name));
    }
}

void MessageNodeIndex::clear() {
    _slots = SlotArray(kInitialSlots);
    _size = 0;
}
