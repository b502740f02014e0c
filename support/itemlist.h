// ItemList: a doubly linked list of untyped item pointers, guarded by a magic number, and
// ItemCursor, the value object that walks it in append order.
#pragma once

#include <stdint.h>

// An ItemList record holds this in magic once ItemListInit has run; anything else is not a list.
static const uint32_t ITEM_LIST_MAGIC = 0xF124;

// One node per item; a separate block from malloc.
struct ItemNode {
    void *item;     // may be null
    ItemNode *next; // null for the last node
    ItemNode *prev; // null for the first node
};

struct ItemList {
    uint32_t magic;     // ITEM_LIST_MAGIC
    int32_t count;      // number of nodes
    ItemNode *first;    // null when empty
    ItemNode *last;     // null when empty
    uint32_t ownsItems; // nonzero: removing a node also frees its item
};

// Every operation but ItemListInit refuses a null list or a record without the magic number,
// with the failure result and no side effect.

// Zeroes the record, sets the magic and the flag. Returns list (null for null).
ItemList *ItemListInit(ItemList *list, bool ownsItems);
// Appends a node holding item (null is stored like any other value). Null when the list is
// invalid or no node can be allocated; the list is then unchanged.
ItemNode *ItemListAppend(ItemList *list, void *item);
// Unlinks and frees node (and its item when ownsItems is set). False for an invalid list or a
// null node. The node must belong to this list; that is not checked.
bool ItemListRemoveNode(ItemList *list, ItemNode *node);
// The first node; null for an invalid or empty list.
ItemNode *ItemListFirstNode(const ItemList *list);

// A position in a list: a node, or the end (null). Owns nothing.
class ItemCursor {
public:
    explicit ItemCursor(ItemNode *node = nullptr) : node_(node) {}

    // An invalid list walks as an empty one.
    static ItemCursor begin(const ItemList *list) { return ItemCursor(ItemListFirstNode(list)); }
    static ItemCursor end() { return ItemCursor(); }

    bool operator==(const ItemCursor &other) const { return node_ == other.node_; }
    bool operator!=(const ItemCursor &other) const { return node_ != other.node_; }

    // Only while the cursor is not at the end.
    void *item() const { return node_->item; }
    ItemNode *node() const { return node_; }

    // At the end the cursor stays at the end.
    void advance() {
        if (node_ != nullptr) node_ = node_->next;
    }
    ItemCursor &operator++() {
        advance();
        return *this;
    }

private:
    ItemNode *node_;
};
