// Full reads and absolute seeks over io.h handles.
#include "archive/file_read.h"

#include <io.h>
#include <limits.h>

long VXReadFull(int handle, void *buffer, unsigned long count) {
    char *out = static_cast<char *>(buffer);
    unsigned long total = 0;
    while (total < count) {
        long n = _read(handle, out + total, count - total);
        if (n < 0) return total ? long(total) : -1;
        if (n == 0) break;
        total += unsigned(n);
    }
    return long(total);
}

bool VXSeekTo(int handle, long long position) {
    // The range is checked before the cast: with a 32-bit long, 0x100000000 would otherwise narrow
    // to 0 and the seek would land on the start of the file.
    if (position < 0 || position > LONG_MAX) return false;
    return _lseek(handle, long(position), _SEEK_SET) == long(position);
}
