// Opening an executable and finding its LX header: behind a DOS header's pointer at 0x3C, or
// at the start of a file that has no DOS header.
#include "stub/version_probe.h"

#include <string.h>

namespace {

const ULONG DOS_HEADER_SIZE = 64;
const ULONG DOS_RELOCATION_OFFSET_FIELD = 0x18;
const ULONG DOS_NEW_HEADER_FIELD = 0x3C;
// A relocation table this far in leaves room for the new-style header's offset at 0x3C.
const ULONG MIN_RELOCATION_OFFSET = 0x40;

const ULONG OPEN_EXISTING_ONLY = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
const ULONG OPEN_MODE_PROBE = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT |
                              OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_FAIL_ON_ERROR;

ULONG ReadUShort(const BYTE *bytes) { return bytes[0] | (ULONG)bytes[1] << 8; }

ULONG ReadULong(const BYTE *bytes) {
    return bytes[0] | (ULONG)bytes[1] << 8 | (ULONG)bytes[2] << 16 | (ULONG)bytes[3] << 24;
}

ULONG SeekTo(HFILE handle, ULONG offset) {
    ULONG position = 0;
    return DosSetFilePtr(handle, (LONG)offset, FILE_BEGIN, &position);
}

// Reads up to size bytes at the current position; what the file does not supply stays as
// the caller cleared it.
ULONG ReadBytes(HFILE handle, void *buffer, ULONG size) {
    ULONG got = 0;
    return DosRead(handle, buffer, size, &got);
}

// Where the new-style header starts. hasHeader is false for a DOS program whose relocation
// table starts below 0x40, which has no such header.
ULONG FindNewHeader(HFILE handle, ULONG *offset, bool *hasHeader) {
    BYTE dosHeader[DOS_HEADER_SIZE];
    memset(dosHeader, 0, sizeof dosHeader);
    ULONG rc = SeekTo(handle, 0);
    if (rc == NO_ERROR) rc = ReadBytes(handle, dosHeader, sizeof dosHeader);
    if (rc != NO_ERROR) return rc;

    *offset = 0;
    *hasHeader = true;
    if (dosHeader[0] != 'M' || dosHeader[1] != 'Z') return NO_ERROR;
    if (ReadUShort(dosHeader + DOS_RELOCATION_OFFSET_FIELD) < MIN_RELOCATION_OFFSET) {
        *hasHeader = false;
        return NO_ERROR;
    }
    *offset = ReadULong(dosHeader + DOS_NEW_HEADER_FIELD);
    return NO_ERROR;
}

// Copies the LX header at offset into the probe, or tells that the header there is not LX.
ULONG ReadLxHeader(HFILE handle, ULONG offset, ExeProbe *probe) {
    BYTE signature[2] = {0, 0};
    ULONG rc = SeekTo(handle, offset);
    if (rc == NO_ERROR) rc = ReadBytes(handle, signature, sizeof signature);
    if (rc != NO_ERROR) return rc;
    if (signature[0] != 'L' || signature[1] != 'X') return ERROR_INVALID_EXE_SIGNATURE;
    // Back to the header's start. A failed seek here is reported: the read would copy the
    // header from two bytes too far.
    rc = SeekTo(handle, offset);
    if (rc != NO_ERROR) return rc;
    probe->kind = EXEKIND_LX;
    return ReadBytes(handle, probe->lxHeader, sizeof probe->lxHeader);
}

} // namespace

ULONG OpenExeProbe(const char *path, ExeProbe *probe) {
    memset(probe, 0, sizeof *probe);
    HFILE handle = 0;
    ULONG action = 0;
    ULONG rc = DosOpen(path, &handle, &action, 0, FILE_NORMAL, OPEN_EXISTING_ONLY, OPEN_MODE_PROBE, NULL);
    if (rc != NO_ERROR) return rc;

    ULONG offset = 0;
    bool hasHeader = false;
    rc = FindNewHeader(handle, &offset, &hasHeader);
    if (rc == NO_ERROR && hasHeader) rc = ReadLxHeader(handle, offset, probe);

    probe->handle = handle;
    if (rc != NO_ERROR) CloseExeProbe(probe);
    return rc;
}

void CloseExeProbe(ExeProbe *probe) {
    if (probe != NULL && probe->handle != 0) DosClose(probe->handle);
}
