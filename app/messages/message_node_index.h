#pragma once

#include <QStringView>
#include <cstddef>
#include <cstdint>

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
    // A node pointer in the low 48 bits and 16 bits of its hash above them:
    // eight bytes a slot keep a big index small, and the tag spares most
    // visits to nodes that only share the slot's neighbourhood.
    using Slot = std::uintptr_t;
    static constexpr int kTagShift = 48;
    static constexpr Slot kPointerMask = (Slot(1) << kTagShift) - 1;
    static MessageNode* nodeOf(Slot slot) { return reinterpret_cast<MessageNode*>(slot & kPointerMask); }
    static Slot tagOf(std::size_t hash) { return Slot(hash >> kTagShift) << kTagShift; }

    std::size_t hashOf(const MessageNode* parent, QStringView name) const;
    void grow();
    void place(MessageNode* node, std::size_t hash);

    // Slot storage; large tables sit on huge pages where the system allows,
    // since a look-up in a big tree is one random access into them.
    struct SlotArray {
        Slot* data = nullptr;
        std::size_t size = 0;
        explicit SlotArray(std::size_t n);
        ~SlotArray();
        SlotArray(SlotArray&& o) noexcept : data(o.data), size(o.size) { o.data = nullptr, o.size = 0; }
        SlotArray& operator=(SlotArray&& o) noexcept;
        Slot& operator[](std::size_t i) { return data[i]; }
        const Slot& operator[](std::size_t i) const { return data[i]; }
    };

    SlotArray _slots;
    std::size_t _size = 0;
    std::size_t _seed;
};
