/*
 * Reuses freed blocks by exact size: Take looks through the kept list before it calls malloc, and
 * Release puts a block back there or frees it. Both libbz2's callbacks and direct Take and Give
 * calls end in this one list, which a mutex guards. Blocks in use are not tracked, so they must
 * come back before the cache is destroyed.
 */
#include "bz_memory_cache.h"

#include <new>
#include <stdlib.h>

namespace vxcodec {
namespace {

// libbz2 allocates four blocks for a stream (state and three arrays) when compressing, two or
// three when decoding.
constexpr unsigned kBlocksPerStream = 4;
// Keeps the block behind it aligned as malloc's own are.
constexpr size_t kHeader = alignof(max_align_t);

size_t &SizeOf(void *header) { return *static_cast<size_t *>(header); }

void *CodecAlloc(void *, int count, int size) { return malloc(size_t(count) * size_t(size)); }
void CodecFree(void *, void *block) { free(block); }

} // namespace

BzMemoryCache::BzMemoryCache(unsigned streams, size_t keepBytes) : keepBytes_(keepBytes) {
    kept_ = new (std::nothrow) void *[streams * kBlocksPerStream];
    // If the list could not be allocated, capacity_ stays 0 and Release frees each block instead
    // of keeping it.
    if (kept_) capacity_ = streams * kBlocksPerStream;
}

BzMemoryCache::~BzMemoryCache() {
    for (unsigned i = 0; i < count_; i++) free(kept_[i]);
    delete[] kept_;
}

void BzMemoryCache::Attach(BzMemoryCache *cache, bz_stream *stream) {
    stream->bzalloc = cache ? Allocate : CodecAlloc;
    stream->bzfree = cache ? Release : CodecFree;
    stream->opaque = cache;
}

void *BzMemoryCache::Allocate(void *opaque, int count, int size) {
    return Take(static_cast<BzMemoryCache *>(opaque), size_t(count) * size_t(size));
}

void *BzMemoryCache::Take(BzMemoryCache *kept, size_t wanted) {
    // Without a cache the block has no header, so Give must get the same null cache, or it would
    // free the wrong address.
    if (!kept) return malloc(wanted);
    BzMemoryCache &cache = *kept;
    void *header = nullptr;
    {
        std::lock_guard<std::mutex> lock(cache.mutex_);
        for (unsigned i = 0; i < cache.count_ && !header; i++) {
            if (SizeOf(cache.kept_[i]) != wanted) continue;
            header = cache.kept_[i];
            // The last entry fills the gap: with three kept and a match at 0, entry 2 moves to 0
            // and count_ becomes 2.
            cache.kept_[i] = cache.kept_[--cache.count_];
            cache.keptBytes_ -= wanted;
        }
    }
    if (!header) {
        header = malloc(kHeader + wanted);
        if (!header) return nullptr;
        SizeOf(header) = wanted;
    }
    return static_cast<char *>(header) + kHeader;
}

void BzMemoryCache::Release(void *opaque, void *block) {
    if (!block) return;
    BzMemoryCache &cache = *static_cast<BzMemoryCache *>(opaque);
    void *header = static_cast<char *>(block) - kHeader;
    {
        std::lock_guard<std::mutex> lock(cache.mutex_);
        // The bound counts the sizes asked for, without headers.
        if (cache.count_ < cache.capacity_ && cache.keptBytes_ + SizeOf(header) <= cache.keepBytes_) {
            cache.keptBytes_ += SizeOf(header);
            cache.kept_[cache.count_++] = header;
            return;
        }
    }
    free(header);
}

void BzMemoryCache::Give(BzMemoryCache *cache, void *block) {
    if (cache)
        Release(cache, block);
    else
        free(block);
}

} // namespace vxcodec
