// Owning lists: destruction order and count, ownsItems, null items; and the class records.
#include "support/classinfo.h"
#include "support/owneditemlist.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

// Records its number in a log when destroyed.
class CountedItem : public BSRoot {
public:
    // The log is only borrowed and is written to during destruction, so it must outlive the item.
    // The tests therefore declare it before the list or the items.
    CountedItem(int number, std::vector<int> *log) : BSRoot(&BSRootClassInfo), number(number), log(log) {}
    ~CountedItem() override { log->push_back(number); }
    int number;
    std::vector<int> *log;
};

} // namespace

// Ownership is kept in the wrapper's own flag, while the flag of the list inside stays 0 even when
// the wrapper owns its items.
TEST(OwnedItemList, InnerListNeverOwnsItems) {
    OwnedItemList<CountedItem> owning(true);
    EXPECT_EQ(owning.ownsItems, 1);
    EXPECT_EQ(owning.list.magic, ITEM_LIST_MAGIC);
    EXPECT_EQ(owning.list.ownsItems, 0u);
    OwnedItemList<CountedItem> borrowing(false);
    EXPECT_EQ(borrowing.ownsItems, 0);
}

TEST(OwnedItemList, DestroyingAnEmptyListDoesNothing) {
    std::vector<int> log;
    { OwnedItemList<CountedItem> owning(true); }
    EXPECT_TRUE(log.empty());
}

TEST(OwnedItemList, DestructionDestroysEachItemOnceInListOrderSkippingNulls) {
    std::vector<int> log;
    {
        OwnedItemList<CountedItem> owning(true);
        // Builds 1, 2, null, 3, 4. The null takes a node of its own, so the count is 5, but only
        // four numbers reach the log.
        for (int i = 1; i <= 4; i++) {
            ASSERT_NE(owning.Append(new (std::nothrow) CountedItem(i, &log)), nullptr);
            if (i == 2) {
                ASSERT_NE(owning.Append(nullptr), nullptr);
            }
        }
        EXPECT_EQ(owning.list.count, 5);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));
}

TEST(OwnedItemList, ClearLeavesNoNodes) {
    std::vector<int> log;
    OwnedItemList<CountedItem> owning(true);
    owning.Append(new (std::nothrow) CountedItem(1, &log));
    owning.Append(new (std::nothrow) CountedItem(2, &log));
    owning.Clear();
    // Checked while the list still exists, so these destructions come from Clear and not from the
    // list's own end.
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(owning.list.count, 0);
    EXPECT_EQ(owning.list.first, nullptr);
    EXPECT_EQ(owning.list.last, nullptr);
    EXPECT_TRUE(owning.begin() == owning.end());
}

// Only the value 1 makes the list destroy its items.
TEST(OwnedItemList, OwnsItemsOtherThanOneLeavesItemsAlive) {
    // The value 2 tells a comparison with 1 apart from a plain test for nonzero.
    for (uint8_t flag : {uint8_t(0), uint8_t(2)}) {
        SCOPED_TRACE(int(flag));
        std::vector<int> log;
        // These items live on the stack, so a list that destroyed them would be deleting memory
        // that never came from new.
        CountedItem first(1, &log), second(2, &log);
        {
            OwnedItemList<CountedItem> borrowing(false);
            borrowing.ownsItems = flag;
            borrowing.Append(&first);
            borrowing.Append(&second);
            borrowing.Clear();
            EXPECT_EQ(borrowing.list.count, 0);
            // Appended again so that the list's destructor, and not just Clear, meets an item it
            // must leave alone.
            borrowing.Append(&first);
        }
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(first.number, 1);
        EXPECT_EQ(second.number, 2);
    }
}

TEST(OwnedItemList, RemoveNodeDestroysJustThatItem) {
    std::vector<int> log;
    OwnedItemList<CountedItem> owning(true);
    owning.Append(new (std::nothrow) CountedItem(1, &log));
    ItemNode *middle = owning.Append(new (std::nothrow) CountedItem(2, &log));
    owning.Append(new (std::nothrow) CountedItem(3, &log));

    // The node comes from Append, which returns the new node. The log must then hold 2 alone,
    // since 1 and 3 are destroyed only when the list ends, after the last check.
    EXPECT_TRUE(owning.RemoveNode(middle));
    EXPECT_EQ(log, (std::vector<int>{2}));
    EXPECT_FALSE(owning.RemoveNode(nullptr));

    std::vector<int> left;
    for (auto it = owning.begin(); it != owning.end(); ++it) left.push_back(it.item()->number);
    EXPECT_EQ(left, (std::vector<int>{1, 3}));
}
