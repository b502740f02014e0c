// The compression methods of file entries: one table of every method, read by everything that
// handles an entry's data (the extraction the stub runs, the writer, vxa's commands and the
// test recipes). Adding a method is one row of the table in methods.cpp and its codec.
#pragma once

#include "archive/entry_copy.h"
#include "archive/progress.h"
#include "archive/records.h"
#include "archive/writer.h"

#include <stddef.h>
#include <stdint.h>

// What a method's data allow beside its decoder: the faster ways vxa takes with them. A method
// with neither is decoded by its decoder alone, one whole entry at a time.
enum : unsigned {
    VX_METHOD_AS_IS = 1u << 0,        // the data are the entry's bytes: copied and checked piece by piece
    VX_METHOD_BZIP2_BLOCKS = 1u << 1, // the data are one bzip2 stream: decoded and made block by block
};

// An entry's data, compSize bytes from handle's position, into sink, never more than size
// bytes: a VX_COPY_ result (VX_COPY_LONGER, VX_COPY_SHORTER when they decode to another size).
typedef VXCopyResult (*VXMethodDecoder)(int handle, uint32_t compSize, uint32_t size, VXSink sink);
// size bytes at data in the method's form, at level 1..9 where it has levels, in a new malloc
// block (*out, released with free): a VX_WRITE_ result. progress learns of every input byte.
typedef VXWriteResult (*VXMethodEncoder)(const void *data, size_t size, int level, char **out, uint32_t *outSize,
                                         const VXProgress *progress);

struct VXMethod {
    uint16_t number;         // the method field of a VXFileHeader
    const char *name;        // as vxa list prints it
    bool stubUnpacks;        // the stub's extraction takes it; it stops at any other (SFXERR_METHOD)
    VXMethodDecoder decode;
    VXMethodEncoder encode;  // null: its entries are made as is (VX_METHOD_AS_IS), or cannot be made
    unsigned traits;         // VX_METHOD_AS_IS, VX_METHOD_BZIP2_BLOCKS
};

// The method of this number, or null: an unknown method, which every reader refuses by its number.
const VXMethod *VXFindMethod(uint16_t number);
inline bool VXMethodIsKnown(uint16_t number) { return VXFindMethod(number) != nullptr; }
// The method of this name (as list prints it), or null.
const VXMethod *VXFindMethodByName(const char *name);
// The index-th method of the table, null past its end.
const VXMethod *VXMethodAt(size_t index);
// Whether entries can be made with it.
inline bool VXMethodCanEncode(const VXMethod &method) {
    return method.encode != nullptr || (method.traits & VX_METHOD_AS_IS) != 0;
}

// For tests only, before anything reads the table: adds a method (the record stays the
// caller's) behind the format's own. False when its number or name is taken or the room for
// added methods is used up.
bool VXAddMethodForTests(const VXMethod *method);
