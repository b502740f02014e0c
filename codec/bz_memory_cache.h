// Memory for the libbz2 streams of one encoder or decoder, and for the codec's own block writer,
// kept from one stream to the next: both ask for the same few large arrays for every stream, and
// taking them from the system anew each time costs a page fault for every page. At most as many
// sets are kept as streams run at once, and no more than a bound in bytes, so the cache holds no
// more than the busiest moment needed, nor more than the bound whatever the thread count.
#pragma once

#include <bzlib.h>
#include <mutex>
#include <stddef.h>
#include <stdint.h>

namespace vxcodec {

class BzMemoryCache {
public:
    // streams: how many libbz2 streams may be open at once; keepBytes: the most it keeps unused.
    explicit BzMemoryCache(unsigned streams, size_t keepBytes = SIZE_MAX);
    ~BzMemoryCache();
    BzMemoryCache(const BzMemoryCache &) = delete;
    BzMemoryCache &operator=(const BzMemoryCache &) = delete;

    // The stream takes its memory from the cache (from malloc when the cache is null).
    static void Attach(BzMemoryCache *cache, bz_stream *stream);
    // A block of bytes from the cache, or from malloc when cache is null; null when there is no
    // memory. Give returns it (and takes null).
    static void *Take(BzMemoryCache *cache, size_t bytes);
    static void Give(BzMemoryCache *cache, void *block);

private:
    static void *Allocate(void *cache, int count, int size);
    static void Release(void *cache, void *block);

    std::mutex mutex_;
    void **kept_ = nullptr;  // blocks released, each behind a header that holds its size
    unsigned capacity_ = 0, count_ = 0;
    size_t keepBytes_ = SIZE_MAX, keptBytes_ = 0;
};

} // namespace vxcodec
