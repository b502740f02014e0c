// Whole reads and writes on host descriptors, through the system-call table.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Reads until count bytes, the end of the file or an error. Returns the bytes read (short only
// at the end), or -1 with errno set when an error comes before any byte.
ssize_t Os2ReadAll(int fd, void *buffer, size_t count);
// Writes every byte. Returns 0, or an errno value with written telling how far it got.
int Os2WriteAll(int fd, const void *buffer, size_t count, size_t &written);
// A descriptor from a 32-bit handle; -1 for a value no descriptor can have.
int Os2FdOfHandle(unsigned long handle);
