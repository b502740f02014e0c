// `vxa test` on arbitrary bytes as the archive, through the tool's own command code: it ends with
// exit status 0 or 1 and leaves no handle open.
#include "fuzz_scratch.h"
#include "testsupport/open_descriptors.h"
#include "tools/vxa/vxa.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

vxfuzz::Scratch *gScratch;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    gScratch = new vxfuzz::Scratch("vxa");
    setenv("OS2_DRIVES", "C=/", 1); // as the tool sets it: host paths
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = gScratch->writeInput("input.vxa", data, size);
    int before = vxtest::OpenDescriptorCount();
    vxa::Exit status = vxa::Test({path});
    if (status != vxa::EXIT_OK && status != vxa::EXIT_FAILED) {
        fprintf(stderr, "vxa test ended with %d\n", int(status));
        abort();
    }
    if (vxtest::OpenDescriptorCount() != before) {
        fprintf(stderr, "a handle was left open\n");
        abort();
    }
    return 0;
}
