// The header location as the per-offset algorithm reads: the probe, then one seek and one
// 532-byte read at every offset from 0 until the magic stands there. The yardstick for the
// reader's block-wise scan; nothing outside bench/ uses it.
#pragma once

#include "archive/records.h"

#include <stdint.h>

// 0 with offset set when found, otherwise the reader's error code.
uint32_t ReferenceFindArchiveHeader(int handle, VXArchiveHeader *header, uint32_t *offset);
