// The item list: append order, node removal in every position, the magic guard, null items,
// item ownership, and the cursor.
#include "support/itemlist.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <vector>

namespace {

// Collects the items through the cursor, null ones included, so a null item cannot be mistaken for
// the end. A list the cursor refuses gives an empty result.
std::vector<void *> Walk(const ItemList *list) {
    std::vector<void *> items;
    for (ItemCursor it = ItemCursor::begin(list); it != ItemCursor::end(); ++it) items.push_back(it.item());
    return items;
}

// first/last/count and both link directions agree with each other.
void ExpectConsistent(const ItemList &list) {
    // Follows the next links and checks that each prev link points back to the node just left; for
    // the first node that must be null. The last node reached must be list.last, and an empty list
    // must have both ends null.
    int forward = 0;
    const ItemNode *previous = nullptr;
    for (const ItemNode *node = list.first; node != nullptr; node = node->next) {
        EXPECT_EQ(node->prev, previous);
        previous = node;
        forward++;
    }
    EXPECT_EQ(list.last, previous);
    EXPECT_EQ(list.count, forward);
    EXPECT_EQ(list.first == nullptr, list.last == nullptr);
}

} // namespace

TEST(ItemList, InitSetsMagicAndFlagOverGarbage) {
    ItemList list;
    // A list is usually a plain local with random contents, so every field has to be set without
    // relying on its old value.
    memset(&list, 0xAB, sizeof list);
    EXPECT_EQ(ItemListInit(&list, true), &list);
    // Spelled out as a number, so that a change to the constant is noticed here.
    EXPECT_EQ(list.magic, 0xF124u);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.ownsItems, 1u);
    ItemListInit(&list, false);
    EXPECT_EQ(list.ownsItems, 0u);
    // The list is returned for convenience, and a null argument simply comes back as null.
    EXPECT_EQ(ItemListInit(nullptr, false), nullptr);
}

TEST(ItemList, AppendKeepsAppendOrder) {
    ItemList list;
    ItemListInit(&list, false);
    // These items live on the stack, so the list must not own them: an owning list would call free
    // on them when their nodes are removed.
    int a = 1, b = 2, c = 3;

    ItemNode *first = ItemListAppend(&list, &a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(list.first, first);
    EXPECT_EQ(list.last, first);
    EXPECT_EQ(list.count, 1);

    ItemNode *second = ItemListAppend(&list, &b);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->prev, first);
    ASSERT_NE(ItemListAppend(&list, &c), nullptr);

    EXPECT_EQ(ItemListFirstNode(&list), first);
    EXPECT_EQ(Walk(&list), (std::vector<void *>{&a, &b, &c}));
    ExpectConsistent(list);
    while (list.first != nullptr) ItemListRemoveNode(&list, list.first);
}

TEST(ItemList, NullItemIsStoredAndWalked) {
    ItemList list;
    ItemListInit(&list, true); // a null item is never freed, even by an owning list
    // Items of an owning list have to come from malloc, because node removal releases them with
    // free.
    int *block = static_cast<int *>(malloc(sizeof(int)));
    ASSERT_NE(ItemListAppend(&list, nullptr), nullptr);
    ASSERT_NE(ItemListAppend(&list, block), nullptr);
    EXPECT_EQ(Walk(&list), (std::vector<void *>{nullptr, block}));
    // Each call removes the current first node: the null item in this line, then the block, which
    // is freed along with its node.
    EXPECT_TRUE(ItemListRemoveNode(&list, list.first));
    EXPECT_TRUE(ItemListRemoveNode(&list, list.first));
    EXPECT_EQ(list.count, 0);
}

// Removal of each position of a list of three, and of the only node.
TEST(ItemList, RemoveNodeRelinksNeighbours) {
    // "left" holds the indexes that must remain, in order. Each value equals its index, so
    // removing 1 from {0, 1, 2} must leave {0, 2}.
    struct Case {
        const char *what;
        int nodes;
        int remove;
        std::vector<int> left;
    };
    const Case cases[] = {
        {"first", 3, 0, {1, 2}},
        {"middle", 3, 1, {0, 2}},
        {"last", 3, 2, {0, 1}},
        {"only", 1, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int values[3] = {0, 1, 2};
        ItemList list;
        ItemListInit(&list, false);
        ItemNode *nodes[3] = {};
        for (int i = 0; i < c.nodes; i++) nodes[i] = ItemListAppend(&list, &values[i]);

        EXPECT_TRUE(ItemListRemoveNode(&list, nodes[c.remove]));
        ExpectConsistent(list);
        std::vector<void *> expected;
        for (int v : c.left) expected.push_back(&values[v]);
        EXPECT_EQ(Walk(&list), expected);
        if (c.left.empty()) {
            EXPECT_EQ(list.first, nullptr);
            EXPECT_EQ(list.last, nullptr);
            EXPECT_EQ(list.count, 0);
        } else {
            // Both ends are checked by item, since removing the first or the last node has to move
            // that end of the list to its neighbour.
            EXPECT_EQ(list.first->item, &values[c.left.front()]);
            EXPECT_EQ(list.last->item, &values[c.left.back()]);
        }
        while (list.first != nullptr) ItemListRemoveNode(&list, list.first);
    }
}

TEST(ItemList, UninitialisedOrNullListIsRefused) {
    ItemList list;
    memset(&list, 0, sizeof list);
    // One off the right value: the guard must compare the whole number, not just test it for being
    // non-zero.
    list.magic = ITEM_LIST_MAGIC + 1;
    // A node on the stack; were the guard missing, removing it would try to free memory that was
    // never allocated.
    ItemNode stray = {nullptr, nullptr, nullptr};
    list.first = &stray; // would be returned if the magic were not checked
    list.last = &stray;
    list.count = 1;
    int item = 0;

    // Each refusal has its own quiet result: null for a node, false for a removal, and a cursor
    // already at the end. No call may touch the list's fields.
    EXPECT_EQ(ItemListAppend(&list, &item), nullptr);
    EXPECT_FALSE(ItemListRemoveNode(&list, &stray));
    EXPECT_EQ(ItemListFirstNode(&list), nullptr);
    EXPECT_TRUE(ItemCursor::begin(&list) == ItemCursor::end());
    // Nothing changed.
    EXPECT_EQ(list.first, &stray);
    EXPECT_EQ(list.last, &stray);
    EXPECT_EQ(list.count, 1);

    EXPECT_EQ(ItemListAppend(nullptr, &item), nullptr);
    EXPECT_FALSE(ItemListRemoveNode(nullptr, &stray));
    EXPECT_EQ(ItemListFirstNode(nullptr), nullptr);
    EXPECT_TRUE(ItemCursor::begin(nullptr) == ItemCursor::end());
}

TEST(ItemList, RemoveNullNodeIsRefused) {
    ItemList list;
    ItemListInit(&list, false);
    int item = 0;
    ItemListAppend(&list, &item);
    // Null is refused before any relinking, so the count and the one real node stay as they were.
    EXPECT_FALSE(ItemListRemoveNode(&list, nullptr));
    EXPECT_EQ(list.count, 1);
    ItemListRemoveNode(&list, list.first);
}

// Without ownsItems the item outlives its node (ASan reports a use after free otherwise);
// with it the node's removal frees the block (LeakSanitizer reports a leak otherwise).
TEST(ItemList, OwnsItemsDecidesWhetherRemovalFreesTheItem) {
    ItemList borrowed;
    ItemListInit(&borrowed, false);
    char *kept = static_cast<char *>(malloc(8));
    strcpy(kept, "kept");
    // The new node goes straight into the removal, so its memory is released at once while the
    // item stays with the caller.
    ItemListRemoveNode(&borrowed, ItemListAppend(&borrowed, kept));
    EXPECT_STREQ(kept, "kept");
    free(kept);

    ItemList owning;
    ItemListInit(&owning, true);
    for (int i = 0; i < 3; i++) ASSERT_NE(ItemListAppend(&owning, malloc(16)), nullptr);
    // Middle, last and first are removed in turn, so the item is freed whichever links have to be
    // repaired. The right order also keeps owning.first valid for each step.
    ItemListRemoveNode(&owning, owning.first->next);
    ItemListRemoveNode(&owning, owning.last);
    ItemListRemoveNode(&owning, owning.first);
    EXPECT_EQ(owning.count, 0);
}

TEST(ItemCursor, AdvanceAtEndStaysAtEnd) {
    ItemList list;
    ItemListInit(&list, false);
    int item = 0;
    ItemListAppend(&list, &item);

    ItemCursor it = ItemCursor::begin(&list);
    EXPECT_TRUE(it != ItemCursor::end());
    EXPECT_EQ(it.item(), &item);
    it.advance();
    EXPECT_TRUE(it == ItemCursor::end());
    // Moving on from the end must do nothing, in either form of the step, and must not follow a
    // null node.
    it.advance();
    ++it;
    EXPECT_TRUE(it == ItemCursor::end());

    ItemList empty;
    ItemListInit(&empty, false);
    EXPECT_TRUE(ItemCursor::begin(&empty) == ItemCursor::end());
    ItemListRemoveNode(&list, list.first);
}
