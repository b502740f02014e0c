// The inputs of vxa create: the files of each package found on the host, as the command line
// and the lists name them and the excludes leave them, and the format's limits checked on them
// before anything is written.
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

// How the inputs are chosen and what times their entries get.
struct InputRules {
    std::vector<std::string> excludes; // a file or directory whose stored name matches one is left out
    bool nullEnded = false;            // lists end each path with NUL instead of a line end
    bool setTime = false;              // every entry gets time (--mtime)
    bool clampTime = false;            // no entry gets a time later than time (SOURCE_DATE_EPOCH)
    uint32_t time = 0;
};

// What collecting the inputs found. Each refusal and each input left out is named as it is
// found; a refusal stops the run before anything is written, once every input is checked.
struct Collected {
    size_t refusals = 0;   // what the format cannot hold, names that collide, paths that are not there
    size_t leftOut = 0;    // inputs left out with a warning, or with an error when unreadable
    size_t unreadable = 0; // of those, the files and directories that cannot be read
};

// The files of package's paths and lists: a file under its base name, a directory's files below
// it named relative to it with backslashes, sorted, both below PREFIX for a PATH=PREFIX; a
// list's paths are stored as the list gives them. Then the package checked against the
// format's limits, every refusal named.
void CollectPackage(InputPackage &package, const InputRules &rules, Collected *collected);

// Where stored data (store) would take the archive past the format's 2 GB, the file that does
// it is named as a refusal; extendedSize bytes of extended data come before them. With
// compression the sizes are known only once compressed; the writer then stops at that file.
void CheckArchiveSize(const std::vector<InputPackage> &packages, bool store, uint64_t extendedSize,
                      Collected *collected);

// Seconds since 1970 (UTC) from --mtime's "@SECONDS", "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"
// ('T' for the space also), within what an entry's time holds; false when text is none of them.
bool ParseEntryTime(const std::string &text, uint32_t *time);

} // namespace vxa
