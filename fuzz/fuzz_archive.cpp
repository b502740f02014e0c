// VXArchive::open on arbitrary bytes, then extractPackage of every package into the scratch
// drive's "out" folder, the current directory. Whatever the bytes, open and extraction end with
// a code, no handle stays open, and nothing is created outside "out".
#include "archive/vxarchive.h"
#include "fuzz_scratch.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/open_descriptors.h"

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

vxfuzz::Scratch *gScratch;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    gScratch = new vxfuzz::Scratch("archive");
    static vxtest::FileSizeLimit bombs(8u << 20); // for the life of the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    gScratch->writeInput("input.vxa", data, size);
    int before = vxtest::OpenDescriptorCount();
    {
        VXArchive archive;
        if (archive.open("C:\\input.vxa") == 0) {
            std::vector<uint16_t> numbers;
            for (auto it = archive.packageList.begin(); it != archive.packageList.end(); ++it)
                numbers.push_back(it.item()->header->number);
            for (uint16_t number : numbers) archive.extractPackage(number);
            archive.close();
        }
    }
    if (vxtest::OpenDescriptorCount() != before) {
        fprintf(stderr, "a handle was left open\n");
        abort();
    }
    std::string stray = gScratch->strayPath("out", "input.vxa");
    if (!stray.empty()) {
        fprintf(stderr, "written outside the target directory: %s\n", stray.c_str());
        abort();
    }
    gScratch->clear("input.vxa");
    return 0;
}
