// The unpack worker thread and its fallback search of neighbouring archives.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_DOSPROCESS
#define INCL_WINMESSAGEMGR
#include <os2.h>

#include "stub/unpack_worker.h"

#include "archive/vxarchive.h"
#include "stub/installed_path.h"
#include "stub/startup.h"
#include "stub/version_probe.h"
#include "stub/wait_window.h"
#include "support/errors.h"
#include "support/itemlist.h"
#include "support/pathutil.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

const char *const INSTALLER_FILES[INSTALLER_FILE_COUNT] = {"vornix.exe", "vxartl.dll", "vornix.hlp", "vornix.tmf",
                                                             "vornix.ini"};

namespace {

const char *const FALLBACK_PATTERNS[] = {"*.vxa", "vornix-*.exe"};
const ULONG START_DIR_SIZE = 264;
const ULONG FIND_BUFFER_SIZE = 286;

// The installer's unpack is all or nothing: the files it created, and the first failure of an
// entry that was begun and not finished. Entries refused for their name (or length) are skipped.
struct UnpackRecord {
    ItemList created; // heap copies of the output paths
    ULONG failure;    // 0 while every entry begun was written completely
};

ULONG CopyFailureCode(VXCopyResult copyResult) {
    switch (copyResult) {
    case VX_COPY_DISK_FULL: return ERROR_DISK_FULL;
    case VX_COPY_WRITE_ERROR: return ERROR_WRITE_FAULT;
    case VX_COPY_READ_ERROR: return ERROR_READ_FAULT;
    case VX_COPY_NO_MEMORY:
    case VX_COPY_BZIP2_INIT: return SFXERR_NO_MEMORY; // the decompressor's set-up is its allocation
    default: return ERROR_INVALID_DATA;               // damaged data, or not the declared size
    }
}

// What an entry's outcome means for the unpack: 0 to go on. An installer is never started
// from bytes that do not match their checksum.
ULONG EntryFailureCode(const VXEntryReport &entry) {
    switch (entry.outcome) {
    case VX_ENTRY_WRITTEN: return entry.producedCrc == entry.header->crc ? NO_ERROR : ERROR_INVALID_DATA;
    case VX_ENTRY_COPY_FAILED: return CopyFailureCode(entry.copyResult);
    case VX_ENTRY_NOT_CREATED: return entry.copyResult == VX_COPY_DISK_FULL ? ERROR_DISK_FULL : NO_ERROR;
    default: return NO_ERROR; // refused, or a method the extraction stops on itself
    }
}

bool Remember(ItemList *list, const char *path) {
    size_t size = strlen(path) + 1;
    char *copy = static_cast<char *>(malloc(size));
    if (copy == nullptr) return false;
    memcpy(copy, path, size);
    if (ItemListAppend(list, copy) != nullptr) return true;
    free(copy);
    return false;
}

bool RecordEntry(void *context, const VXEntryReport *entry) {
    UnpackRecord *record = static_cast<UnpackRecord *>(context);
    bool created = entry->outcome == VX_ENTRY_WRITTEN || entry->outcome == VX_ENTRY_COPY_FAILED ||
                   entry->outcome == VX_ENTRY_BAD_METHOD;
    if (created && !Remember(&record->created, entry->outputPath)) {
        DosDelete(entry->outputPath); // it cannot be removed later: nothing holds its name
        record->failure = SFXERR_NO_MEMORY;
    }
    if (record->failure == NO_ERROR) record->failure = EntryFailureCode(*entry);
    return record->failure == NO_ERROR;
}

// Empties the list, deleting its files first when deleteFiles is set.
void RemoveCreated(ItemList *list, bool deleteFiles) {
    for (ItemNode *node = ItemListFirstNode(list); node != nullptr; node = ItemListFirstNode(list)) {
        if (deleteFiles) DosDelete(static_cast<const char *>(node->item));
        ItemListRemoveNode(list, node);
    }
}

// Extracts the installer package into the current directory completely, or removes what it
// wrote and returns why not.
ULONG ExtractIntoTarget(VXArchive &archive) {
    UnpackRecord record;
    ItemListInit(&record.created, true);
    record.failure = NO_ERROR;
    ULONG result = archive.extractPackage(INSTALLER_PACKAGE, RecordEntry, &record);
    if (result == NO_ERROR) result = record.failure;
    RemoveCreated(&record.created, result != NO_ERROR);
    return result;
}

} // namespace

ULONG ExtractInstaller(PCSZ archivePath, PCSZ targetDir) {
    VXArchive archive;
    ULONG result = archive.open(archivePath);
    if (result != NO_ERROR) return result;

    result = ChangeDirectory(targetDir);
    if (result == NO_ERROR) result = ExtractIntoTarget(archive);
    if (result == NO_ERROR) {
        VersionInfo version = {0, 0, 0, 0};
        result = ProbeExeVersion(INSTALLER_EXE, &version, nullptr);
        if (result != NO_ERROR) DeleteFiles(targetDir, INSTALLER_FILES, INSTALLER_FILE_COUNT);
    }
    archive.close();
    return result;
}

ULONG SearchAndUnpack(PCSZ directory, PCSZ pattern, PCSZ targetDir) {
    char path[CCHMAXPATH];
    alignas(8) char found[FIND_BUFFER_SIZE];
    FILEFINDBUF3 *entry = reinterpret_cast<FILEFINDBUF3 *>(found);

    HDIR search = HDIR_CREATE;
    ULONG count = 1;
    ULONG rc = JoinPath(path, sizeof path, directory, pattern);
    if (rc == NO_ERROR) rc = DosFindFirst(path, &search, FILE_NORMAL, found, sizeof found, &count, FIL_STANDARD);
    while (rc == NO_ERROR && count != 0) {
        if (JoinPath(path, sizeof path, directory, entry->achName) == NO_ERROR &&
            ExtractInstaller(path, targetDir) == NO_ERROR) {
            DosFindClose(search);
            return NO_ERROR;
        }
        count = 1;
        rc = DosFindNext(search, found, sizeof found, &count);
    }
    DosFindClose(search);
    return rc == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : rc;
}

ULONG UnpackInstaller(PCSZ targetDir) {
    // First, because the extraction changes the current directory.
    char startDir[START_DIR_SIZE];
    bool haveStartDir = QueryCurrentPath(startDir) == NO_ERROR;

    ULONG result = ExtractInstaller(StubExePath, targetDir);
    if (result != SFXERR_NO_PACKAGE) return result;
    if (!haveStartDir) return ERROR_FILE_NOT_FOUND; // nowhere to search
    for (const char *pattern : FALLBACK_PATTERNS) {
        result = SearchAndUnpack(startDir, pattern, targetDir);
        if (result == NO_ERROR) break;
    }
    return result;
}

void APIENTRY UnpackWorker(ULONG_PTR arg) {
    ULONG result = UnpackInstaller(reinterpret_cast<PCSZ>(arg));
    WinPostMsg(ResultWindow, WM_USER, MPARAM(uintptr_t(result)), MPARAM(0));
}
