// Owning lists and the list items: destruction order and count, ownsItems, null items,
// release of the records the items hold, and the class records.
#include "support/classinfo.h"
#include "support/listitems.h"
#include "support/owneditemlist.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <new>
#include <vector>

namespace {

// Records its number in a log when destroyed.
class CountedItem : public BSRoot {
public:
    CountedItem(int number, std::vector<int> *log) : BSRoot(&BSRootClassInfo), number(number), log(log) {}
    ~CountedItem() override { log->push_back(number); }
    int number;
    std::vector<int> *log;
};

char *HeapText(const char *text) {
    char *copy = static_cast<char *>(malloc(strlen(text) + 1));
    strcpy(copy, text);
    return copy;
}

VXFile *HeapFile(const char *name, const char *extraText) {
    VXFile *file = static_cast<VXFile *>(calloc(1, sizeof(VXFile)));
    file->name = HeapText(name);
    file->extraText = extraText ? HeapText(extraText) : nullptr;
    return file;
}

VXPackHeader *HeapPackHeader(uint16_t number) {
    VXPackHeader *header = static_cast<VXPackHeader *>(calloc(1, sizeof(VXPackHeader)));
    header->number = number;
    return header;
}

} // namespace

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
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(owning.list.count, 0);
    EXPECT_EQ(owning.list.first, nullptr);
    EXPECT_EQ(owning.list.last, nullptr);
    EXPECT_TRUE(owning.begin() == owning.end());
}

// Only the value 1 makes the list destroy its items.
TEST(OwnedItemList, OwnsItemsOtherThanOneLeavesItemsAlive) {
    for (uint8_t flag : {uint8_t(0), uint8_t(2)}) {
        SCOPED_TRACE(int(flag));
        std::vector<int> log;
        CountedItem first(1, &log), second(2, &log);
        {
            OwnedItemList<CountedItem> borrowing(false);
            borrowing.ownsItems = flag;
            borrowing.Append(&first);
            borrowing.Append(&second);
            borrowing.Clear();
            EXPECT_EQ(borrowing.list.count, 0);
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

    EXPECT_TRUE(owning.RemoveNode(middle));
    EXPECT_EQ(log, (std::vector<int>{2}));
    EXPECT_FALSE(owning.RemoveNode(nullptr));

    std::vector<int> left;
    for (auto it = owning.begin(); it != owning.end(); ++it) left.push_back(it.item()->number);
    EXPECT_EQ(left, (std::vector<int>{1, 3}));
}

TEST(OwnedItemList, CursorYieldsItemObjectsInAppendOrder) {
    OwnedItemList<VXPackHeaderLI> packages(true);
    for (uint16_t number : {uint16_t(7), uint16_t(30000), uint16_t(1)})
        packages.Append(new (std::nothrow) VXPackHeaderLI(HeapPackHeader(number)));
    std::vector<int> numbers;
    for (auto it = packages.begin(); it != packages.end(); ++it) numbers.push_back(it.item()->header->number);
    EXPECT_EQ(numbers, (std::vector<int>{7, 30000, 1}));
}

// LeakSanitizer reports any header, file record or text left behind.
TEST(ListItems, DestroyingOwningListsReleasesEveryRecord) {
    {
        OwnedItemList<VXPackHeaderLI> packages(true);
        packages.Append(new (std::nothrow) VXPackHeaderLI(HeapPackHeader(30000)));
        packages.Append(new (std::nothrow) VXPackHeaderLI(nullptr));
        packages.Append(nullptr);

        OwnedItemList<VXFileLI> files(true);
        files.Append(new (std::nothrow) VXFileLI(HeapFile("vornix.exe", nullptr)));
        files.Append(new (std::nothrow) VXFileLI(HeapFile("vxartl.dll", "extra")));
    }
    BSRoot *object = new (std::nothrow) VXFileLI(HeapFile("vornix.ini", "through the root"));
    delete object;
    object = new (std::nothrow) VXPackHeaderLI(HeapPackHeader(1));
    delete object;
}

TEST(ClassInfo, RecordsNameTheirClassesUnderTheRoot) {
    EXPECT_STREQ(BSRootClassInfo.name, "BSRoot");
    EXPECT_EQ(BSRootClassInfo.parent, nullptr);
    const struct {
        const ClassInfo *record;
        const char *name;
    } records[] = {
        {&VXArchiveClassInfo, "VXArchive"},
        {&VXFileLIClassInfo, "VXFileLI"},
        {&VXPackHeaderLIClassInfo, "VXPackHeaderLI"},
        {&VXFileHeaderLIClassInfo, "VXFileHeaderLI"},
    };
    for (const auto &r : records) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(r.record->name, r.name);
        EXPECT_EQ(r.record->parent, &BSRootClassInfo);
    }
}

TEST(ClassInfo, ObjectsReferToTheirOwnClassRecord) {
    VXPackHeaderLI package(nullptr);
    EXPECT_EQ(package.classInfo, &VXPackHeaderLIClassInfo);
    VXFileLI file(HeapFile("vornix.hlp", nullptr));
    EXPECT_EQ(file.classInfo, &VXFileLIClassInfo);
    EXPECT_EQ(file.classInfo->parent, &BSRootClassInfo);
    BSRoot root(&BSRootClassInfo);
    EXPECT_EQ(root.classInfo->parent, nullptr);
}
