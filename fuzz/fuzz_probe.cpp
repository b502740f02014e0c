// ProbeExeVersion on arbitrary bytes as the executable: a code, a terminated version text that
// fits its buffer, the fix field never written, nothing left open.
#include "fuzz_scratch.h"
#include "stub/version_probe.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

vxfuzz::Scratch *gScratch;

void Check(bool condition, const char *what) {
    if (condition) return;
    fprintf(stderr, "%s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    gScratch = new vxfuzz::Scratch("probe");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    gScratch->writeInput("probe.exe", data, size);
    VersionInfo version = {0, 0, 0, 0x5EED};
    char text[VERSION_TEXT_SIZE + 1];
    memset(text, 'x', sizeof text);
    ULONG rc = ProbeExeVersion("C:\\probe.exe", &version, text);
    Check(memchr(text, 0, VERSION_TEXT_SIZE) != nullptr, "version text not terminated inside its buffer");
    Check(text[VERSION_TEXT_SIZE] == 'x', "version text written past its buffer");
    Check(version.fix == 0x5EED, "fix written");
    VersionInfo again = {0, 0, 0, 0};
    Check(ProbeExeVersion("C:\\probe.exe", &again, nullptr) == rc, "result depends on the text buffer");
    ExeProbe probe;
    if (OpenExeProbe("C:\\probe.exe", &probe) == 0) {
        Check(probe.handle != 0, "open probe without a handle");
        CloseExeProbe(&probe);
    }
    return 0;
}
