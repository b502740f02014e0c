// A private scratch tree for one fuzz process: drive C of the layer is its "c" folder, so that
// whatever path an input names, the code under test can touch nothing outside it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>

namespace vxfuzz {

class Scratch {
public:
    // Creates /tmp/vxfuzz-NAME-PID/c, maps it as drive C (OS2_DRIVES) and makes "c/out" the
    // working directory. Call before the first call into the layer. A normal exit removes it.
    explicit Scratch(const char *name);
    const std::string &root() const { return root_; }       // host path of the tree
    std::string drive() const { return root_ + "/c"; }      // host path of drive C
    // Writes bytes to c/NAME (host path returned); the OS/2 path is "C:\NAME".
    std::string writeInput(const char *name, const uint8_t *data, size_t size) const;
    // Empties drive C except the given input file, recreates "out" and goes back into it.
    void clear(const char *keep) const;
    // The first path of the tree that is neither drive C, its file keep, nor the folder target
    // of drive C or anything below it; empty when there is none. Links are not followed.
    std::string strayPath(const char *target, const char *keep) const;

private:
    std::string root_;
};

} // namespace vxfuzz
