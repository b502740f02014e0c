// The archive reader's list items in owning lists: the cursor and release of the records the
// items hold.
#include "archive/listitems.h"
#include "support/classinfo.h"
#include "support/owneditemlist.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <new>
#include <vector>

namespace {

// Returns a malloc block of strlen(text) + 1 bytes, the extra one for the terminator. The caller
// owns it, and text must not be null.
char *HeapText(const char *text) {
    char *copy = static_cast<char *>(malloc(strlen(text) + 1));
    strcpy(copy, text);
    return copy;
}

// calloc zeroes the whole record, so name is the only field set and any other pointer in it starts
// out null. Record and name are two separate heap blocks, and both must be released.
VXFile *HeapFile(const char *name) {
    VXFile *file = static_cast<VXFile *>(calloc(1, sizeof(VXFile)));
    file->name = HeapText(name);
    return file;
}

VXPackHeader *HeapPackHeader(uint16_t number) {
    VXPackHeader *header = static_cast<VXPackHeader *>(calloc(1, sizeof(VXPackHeader)));
    header->number = number;
    return header;
}

} // namespace

TEST(OwnedItemList, CursorYieldsItemObjectsInAppendOrder) {
    OwnedItemList<VXPackHeaderLI> packages(true);
    // The numbers are neither ascending nor descending, so a sorted list (1, 7, 30000) or a
    // reversed one (1, 30000, 7) would fail the comparison below.
    for (uint16_t number : {uint16_t(7), uint16_t(30000), uint16_t(1)})
        packages.Append(new (std::nothrow) VXPackHeaderLI(HeapPackHeader(number)));
    std::vector<int> numbers;
    for (auto it = packages.begin(); it != packages.end(); ++it) numbers.push_back(it.item()->header->number);
    EXPECT_EQ(numbers, (std::vector<int>{7, 30000, 1}));
}

// LeakSanitizer reports any header, file record or text left behind.
TEST(ListItems, DestroyingOwningListsReleasesEveryRecord) {
    {
        // The inner block ends the lists' lives before the single items are tested.
        OwnedItemList<VXPackHeaderLI> packages(true);
        packages.Append(new (std::nothrow) VXPackHeaderLI(HeapPackHeader(30000)));
        // An item may hold no record; destroying it has to work as well.
        packages.Append(new (std::nothrow) VXPackHeaderLI(nullptr));
        packages.Append(nullptr);

        OwnedItemList<VXFileLI> files(true);
        files.Append(new (std::nothrow) VXFileLI(HeapFile("vornix.exe")));
        files.Append(new (std::nothrow) VXFileLI(HeapFile("vxartl.dll")));
    }
    // Deleting through a BSRoot pointer releases the file record only if the destructor is
    // virtual.
    BSRoot *object = new (std::nothrow) VXFileLI(HeapFile("vornix.ini"));
    delete object;
    object = new (std::nothrow) VXPackHeaderLI(HeapPackHeader(1));
    delete object;
}
