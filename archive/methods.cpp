// The table of compression methods, and the room behind it for methods that tests add.
#include "archive/methods.h"

#include "archive/writer.h"

#include <string.h>

namespace {

const VXMethod METHODS[] = {
    {VX_METHOD_STORED, "stored", true, VXCopyStoredData, nullptr, VX_METHOD_AS_IS},
    {VX_METHOD_BZIP2, "bzip2", true, VXCopyBzip2Data, VXCompressBzip2, VX_METHOD_BZIP2_BLOCKS},
};
const size_t METHOD_COUNT = sizeof METHODS / sizeof METHODS[0];

const size_t ADDED_ROOM = 4;
const VXMethod *gAdded[ADDED_ROOM];
size_t gAddedCount = 0;

} // namespace

const VXMethod *VXMethodAt(size_t index) {
    if (index < METHOD_COUNT) return &METHODS[index];
    index -= METHOD_COUNT;
    return index < gAddedCount ? gAdded[index] : nullptr;
}

const VXMethod *VXFindMethod(uint16_t number) {
    for (size_t i = 0; const VXMethod *method = VXMethodAt(i); i++)
        if (method->number == number) return method;
    return nullptr;
}

const VXMethod *VXFindMethodByName(const char *name) {
    for (size_t i = 0; const VXMethod *method = VXMethodAt(i); i++)
        if (strcmp(method->name, name) == 0) return method;
    return nullptr;
}

bool VXAddMethodForTests(const VXMethod *method) {
    if (!method || !method->name || !method->decode || gAddedCount == ADDED_ROOM) return false;
    if (VXFindMethod(method->number) || VXFindMethodByName(method->name)) return false;
    gAdded[gAddedCount++] = method;
    return true;
}
