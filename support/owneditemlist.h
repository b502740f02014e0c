// OwnedItemList<T>: an item list of BSRoot-derived objects that, when ownsItems is 1, destroys
// each item through its virtual destructor as its node is removed.
#pragma once

#include "support/classinfo.h"
#include "support/itemlist.h"

#include <stdint.h>
#include <type_traits>

template <class T>
class OwnedItemList {
    static_assert(std::is_base_of<BSRoot, T>::value, "list items derive from BSRoot");

public:
    // An ItemCursor whose item is the list item object.
    class Cursor {
    public:
        explicit Cursor(ItemCursor at) : at_(at) {}
        bool operator==(const Cursor &other) const { return at_ == other.at_; }
        bool operator!=(const Cursor &other) const { return at_ != other.at_; }
        T *item() const { return static_cast<T *>(at_.item()); }
        ItemNode *node() const { return at_.node(); }
        void advance() { at_.advance(); }
        Cursor &operator++() {
            at_.advance();
            return *this;
        }

    private:
        ItemCursor at_;
    };

    // The inner list never frees an item itself: items are objects, not heap blocks.
    explicit OwnedItemList(bool ownsItems) : ownsItems(ownsItems ? 1 : 0) { ItemListInit(&list, false); }
    ~OwnedItemList() { Clear(); }
    OwnedItemList(const OwnedItemList &) = delete;
    OwnedItemList &operator=(const OwnedItemList &) = delete;

    // The new node, or null when none can be allocated. item may be null.
    ItemNode *Append(T *item) { return ItemListAppend(&list, item); }

    // node must be a node of this list; a null node is refused (false).
    bool RemoveNode(ItemNode *node) {
        if (node == nullptr) return false;
        if (ownsItems == 1 && node->item != nullptr) {
            BSRoot *object = static_cast<T *>(node->item);
            delete object;
        }
        return ItemListRemoveNode(&list, node);
    }

    // The next node is taken before the current one is removed.
    void Clear() {
        ItemNode *node = ItemListFirstNode(&list);
        while (node != nullptr) {
            ItemNode *next = node->next;
            RemoveNode(node);
            node = next;
        }
    }

    Cursor begin() const { return Cursor(ItemCursor::begin(&list)); }
    Cursor end() const { return Cursor(ItemCursor::end()); }

    uint8_t ownsItems; // 1: removing a node destroys its item
    ItemList list;
};
