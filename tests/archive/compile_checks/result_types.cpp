// Compiled only by compile_checks/expect.cmake, once as it stands and once per wrong use: each
// set of result codes takes its own codes and refuses every other set's, at a parameter, a
// return, an assignment, an initialisation and a comparison. Each function below is one use,
// right as it stands; a VX_WRONG_ define puts another set's code in its place.
#define INCL_DOSERRORS
#include <os2.h>

#include "archive/entry_copy.h"
#include "archive/vxarchive.h"
#include "archive/writer.h"
#include "codec/bzip2_blocks.h"
#include "support/errors.h"
#include "tools/vxa/vxa.h"

const char *WriteText() {
#if defined(VX_WRONG_COPY_RESULT_TO_WRITE_TEXT)
    return VXWriteResultText(VX_COPY_DISK_FULL);
#else
    return VXWriteResultText(VX_WRITE_DISK_FULL);
#endif
}

const char *CopyText() {
#if defined(VX_WRONG_STUB_CODE_TO_COPY_TEXT)
    return VXCopyResultText(SFXERR_NO_MEMORY);
#else
    return VXCopyResultText(VX_COPY_NO_MEMORY);
#endif
}

VXCopyResult FromCodec() {
#if defined(VX_WRONG_CODEC_STATUS_AS_COPY_RESULT)
    VXCopyResult result = vxcodec::Bzip2Status::Corrupt;
#else
    VXCopyResult result = VX_COPY_BZIP2_DATA;
#endif
    return result;
}

VXCopyResult Returned() {
#if defined(VX_WRONG_WRITE_RESULT_RETURNED_AS_COPY_RESULT)
    return VX_WRITE_DISK_FULL;
#else
    return VX_COPY_DISK_FULL;
#endif
}

// 8 is a full disk to the copy and ERROR_NOT_ENOUGH_MEMORY to OS/2: the number only on purpose.
APIRET AsSystemCode() {
#if defined(VX_WRONG_COPY_RESULT_AS_APIRET)
    APIRET rc = VX_COPY_DISK_FULL;
#else
    APIRET rc = uint32_t(VX_COPY_DISK_FULL) == ERROR_NOT_ENOUGH_MEMORY ? ERROR_DISK_FULL : NO_ERROR;
#endif
    return rc;
}

void Report(VXEntryReport *report) {
#if defined(VX_WRONG_OUTCOME_IN_COPY_RESULT)
    report->copyResult = VX_ENTRY_COPY_FAILED;
#else
    report->outcome = VX_ENTRY_COPY_FAILED;
    report->copyResult = VX_COPY_LONGER;
#endif
}

bool SameCode() {
#if defined(VX_WRONG_COPY_RESULT_COMPARED_WITH_WRITE_RESULT)
    return VX_COPY_DISK_FULL == VX_WRITE_DISK_FULL;
#else
    return VX_COPY_DISK_FULL == Returned();
#endif
}

vxa::Exit Status(int failures) {
#if defined(VX_WRONG_COUNT_AS_EXIT_STATUS)
    return failures;
#else
    return failures ? vxa::EXIT_FAILED : vxa::EXIT_OK;
#endif
}

int main() {
    VXEntryReport report = {nullptr, nullptr, VX_ENTRY_WRITTEN, VX_COPY_OK, 0, 0};
    Report(&report);
    return WriteText()[0] + CopyText()[0] + int(FromCodec()) + int(AsSystemCode()) + SameCode() +
           int(Status(0));
}
