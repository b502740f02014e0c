// The item list operations: initialise, append, remove a node, first node.
#include "support/itemlist.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The operations keep first and last either both null or both set, and change count with each node
// linked or unlinked. Nodes are allocated and freed here, while items stay the caller's unless
// ownsItems is set. ItemListInit must run first, because the other operations test the magic it
// writes.
bool IsValidList(const ItemList *list) {
    return list != nullptr && list->magic == ITEM_LIST_MAGIC;
}

} // namespace

ItemList *ItemListInit(ItemList *list, bool ownsItems) {
    if (list == nullptr) return nullptr;
    memset(list, 0, sizeof *list);
    list->magic = ITEM_LIST_MAGIC;
    list->ownsItems = ownsItems ? 1 : 0;
    return list;
}

ItemNode *ItemListAppend(ItemList *list, void *item) {
    if (!IsValidList(list)) return nullptr;
    ItemNode *node = static_cast<ItemNode *>(malloc(sizeof(ItemNode)));
    if (node == nullptr) return nullptr;
    memset(node, 0, sizeof *node);
    node->item = item;
    if (list->last != nullptr) {
        list->last->next = node;
        node->prev = list->last;
        list->last = node;
        list->count++;
    } else {
        list->first = node;
        list->last = node;
        list->count = 1;
    }
    return node;
}

bool ItemListRemoveNode(ItemList *list, ItemNode *node) {
    if (!IsValidList(list) || node == nullptr) return false;
    // Removing B from A, B, C joins A and C; removing a sole node leaves both ends null.
    if (list->first == node) list->first = node->next;
    if (list->last == node) list->last = node->prev;
    if (node->prev != nullptr) node->prev->next = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    list->count--;
    // Owned items must come from malloc, as they are released with free and no destructor runs.
    if (list->ownsItems != 0 && node->item != nullptr) free(node->item);
    free(node);
    return true;
}

ItemNode *ItemListFirstNode(const ItemList *list) {
    if (!IsValidList(list)) return nullptr;
    return list->first;
}
