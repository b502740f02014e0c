// Reads through the runtime's file handles that keep asking until the buffer is full, so a short
// count means the file ended (or failed after some bytes).
#pragma once

// Bytes read, 0 at the end of the file, -1 when the first read fails.
long VXReadFull(int handle, void *buffer, unsigned long count);

// Seeks to an absolute position; false when the position cannot be reached.
bool VXSeekTo(int handle, long long position);
