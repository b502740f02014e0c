// The inputs of vxa create: the files of each package found on the host, and the format's
// limits checked on them before anything is written.
#pragma once

#include "options.h"

#include <stdint.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vxa {

struct InputFile {
    std::string hostPath;
    std::string name; // entry name, backslashes
    uint32_t time = 0;
    uint64_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

struct InputPackage : PackageArgument {
    std::vector<InputFile> files;
};

// Why collecting the inputs failed: the file concerned and the reason.
struct Failure {
    std::string subject, reason;
};

// The files of package's paths: a file under its base name, a directory's files below it
// named relative to it with backslashes, sorted; and the package within the format's limits.
bool CollectPackage(InputPackage &package, Failure *failure);

// Where stored data (store) would take the archive past the format's 2 GB, the file that does
// it; extendedSize bytes of extended data come before them. With compression the sizes are
// known only once compressed; the writer then stops at that file.
bool CheckArchiveSize(const std::vector<InputPackage> &packages, bool store, uint64_t extendedSize,
                      Failure *failure);

} // namespace vxa
