/*
 * Manages one malloc block with a used size and a capacity. Growth goes through reserve, which may
 * move the block, so pointers from data() are good only until the next growth.
 */
#include "byte_buffer.h"

#include <stdlib.h>
#include <string.h>

namespace vxcodec {

ByteBuffer::~ByteBuffer() { free(data_); }

bool ByteBuffer::reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    // Growing by half keeps repeated small appends cheap: from 100, a request for 101 gives 150,
    // one for 400 gives 400.
    size_t grown = capacity_ + capacity_ / 2;
    if (grown < capacity) grown = capacity;
    void *moved = realloc(data_, grown);
    // A failed realloc leaves the old block valid, so data_ and the contents stay.
    if (!moved) return false;
    data_ = static_cast<unsigned char *>(moved);
    capacity_ = grown;
    return true;
}

bool ByteBuffer::append(const void *bytes, size_t count) {
    if (count == 0) return true;
    if (!reserve(size_ + count)) return false;
    memcpy(data_ + size_, bytes, count);
    size_ += count;
    return true;
}

void ByteBuffer::consume(size_t count) {
    if (count >= size_) {
        size_ = 0;
        return;
    }
    memmove(data_, data_ + count, size_ - count);
    size_ -= count;
}

void ByteBuffer::release() {
    free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

void ByteBuffer::swap(ByteBuffer &other) {
    unsigned char *data = data_;
    size_t size = size_, capacity = capacity_;
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = data;
    other.size_ = size;
    other.capacity_ = capacity;
}

} // namespace vxcodec
