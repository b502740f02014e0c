// Entry data decoded or copied beside the archive library's own copy: bzip2 entries on several
// threads, stored entries copied by the kernel, both read from the host file with pread.
#pragma once

#include "archive/entry_copy.h"
#include "archive/records.h"

#include "codec/worker_pool.h"

#include <functional>
#include <mutex>
#include <stdint.h>
#include <sys/types.h>

class VXArchive;

namespace vxa {

struct Measure;

// Whether the entry's method (archive/methods.h) has the trait: VX_METHOD_AS_IS (stored data,
// copied and checked piece by piece below), VX_METHOD_BZIP2_BLOCKS (decoded by blocks below).
// An unknown method has none.
bool HasTrait(const VXFileHeader &header, unsigned trait);

// An entry of a method with neither trait: decoded by the method's own decoder through the
// archive library (VXArchive::decodeEntryAt) from offset, holding LibraryHandleLock.
VXCopyResult DecodeWholeEntry(VXArchive &archive, long offset, const VXFileHeader &header, VXSink sink);

// jobs, or the machine's cores when 0 (the default of -j).
unsigned JobCount(unsigned jobs);

// Whether an entry holds several blocks, to be decoded block by block on the pool's threads,
// its blocks beside other entries; smaller ones are decoded several at a time on one thread each.
bool DecodesByBlocks(const VXFileHeader &header);
// Whether an entry's work goes to the pool's threads piece by piece: a large bzip2 entry's blocks
// (DecodesByBlocks), a large stored entry's checksum beside its copy.
bool UsesThePool(const VXFileHeader &header);
// What decoding a smaller entry on one thread holds while it runs, in bytes.
size_t DecodeEntryCost(const VXFileHeader &header);
// What an entry in flight keeps until it is finished, in bytes: the window of one decoded block
// by block (no more than its data and their output), else its compressed size.
uint64_t EntryWeight(const VXFileHeader &header);

// libbz2's memory for the work of one small entry or file on one thread: the pool's, kept from
// one piece of work to the next within its bound. libbz2 asks for a whole block's arrays even
// for a small entry; taken from the system and given back for each of thousands of entries,
// every thread's map and unmap would wait for the others' page faults.
vxcodec::BzMemoryCache *SmallWorkMemory(vxcodec::WorkerPool &pool);

// One bzip2 entry whose data start at offset in the host file fd, decoded block by block on
// pool's workers (alone: on this thread, with SmallWorkMemory) into sink and held to the
// declared size. Damaged data are decoded again from the library handle through the archive
// library (VXArchive::decodeEntryAt), once restart has put the sink back to its start (false:
// it cannot), so that result and output are those of that copy alone; it holds
// LibraryHandleLock meanwhile.
VXCopyResult DecodeBzip2Entry(int fd, VXArchive &archive, uint64_t offset, const VXFileHeader &header,
                              vxcodec::WorkerPool &pool, bool alone, VXSink sink,
                              const std::function<bool()> &restart);

// The archive library's handle has one file position: whoever reads through it while entries
// are worked on at once holds this.
std::mutex &LibraryHandleLock();

// A stored entry whose data start at offset in the host file from, into the output file to
// from its position, held to the declared size, with its size reserved first where the file
// system can: read into a buffer, measured there (counted and checksummed) and written from it,
// the file's position left behind what was written. With a pool its pieces go to the workers,
// each read, checksummed and written at its place, and measure gets their checksums combined
// in order. A copy that stops early leaves the file holding what went through before the stop.
// The VX_COPY_ result VXDecodeEntry gives for stored data.
VXCopyResult CopyStoredEntry(int from, uint64_t offset, const VXFileHeader &header, int to, Measure *measure,
                             vxcodec::WorkerPool *pool);

// What copying or checking a stored entry on one thread holds while it runs, in bytes.
size_t StoredCopyCost(const VXFileHeader &header);

// Where a copy of bytes stopped short, or WHOLE.
enum class CopyStop { WHOLE, ENDED, READ_FAILED, WRITE_FAILED };
// count bytes of from at at read into a buffer, measured (counted, checksummed, the progress
// advanced beyond what it counted) and, unless to is -1, written to to at into (writeOut: and
// sent on to the disk as they go, for a file that is synced at the end): on this thread,
// or with a pool piece by piece on its workers, each piece read, checksummed and written at its
// place and measure given their checksums combined in order (the caller only waits meanwhile,
// running a piece no worker has taken). Where it stops short (the source ends, a read or a
// write fails, *error then holding errno), measure has what went through before the stop,
// bytes behind it may have been written too, and no piece still runs.
CopyStop CopyMeasured(int from, off_t at, uint64_t count, int to, off_t into, bool writeOut, Measure *measure,
                      vxcodec::WorkerPool *pool, int *error);
// size bytes of fd from at reserved where the file system can, for a copy larger than one
// write; false (errno saying which) only where there is no room.
bool ReserveOutput(int fd, off_t at, uint64_t size);

// A stored entry whose data start at offset in the host file fd, read into measure and held to
// the declared size, piece by piece on pool's workers when it has any: the VX_COPY_ result and
// the bytes VXDecodeEntry gives for stored data.
VXCopyResult CheckStoredEntry(int fd, uint64_t offset, const VXFileHeader &header, Measure *measure,
                              vxcodec::WorkerPool *pool);

} // namespace vxa
