// A growable byte buffer on malloc/realloc, so that every allocation of the codec can be made to
// fail in tests; growing reports failure instead of throwing.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vxcodec {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;

    unsigned char *data() { return data_; }
    const unsigned char *data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

    // Room for at least capacity bytes; false when the memory cannot be had.
    bool reserve(size_t capacity);
    bool append(const void *bytes, size_t count);
    bool push(unsigned char byte) { return append(&byte, 1); }
    // Size within the capacity (new bytes are whatever the memory held).
    void resize(size_t size) { size_ = size; }
    void clear() { size_ = 0; }
    // Drops the first count bytes.
    void consume(size_t count);
    void release();
    void swap(ByteBuffer &other);

private:
    unsigned char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace vxcodec
