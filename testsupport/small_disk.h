// A small tmpfs mounted on a directory, for tests of a disk that fills: the mount needs root,
// so a test skips where it is refused.
#pragma once

#include <errno.h>
#include <string.h>
#include <string>
#include <sys/mount.h>

namespace vxtest {

// While it lives, dir is a tmpfs of size (as mount takes it: "256k", "3m"); unmounted on
// destruction. refusal() says why it could not be mounted.
class SmallDisk {
public:
    SmallDisk(const std::string &dir, const char *size) : dir_(dir) {
        std::string options = std::string("size=") + size + ",mode=0755";
        mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_) refusal_ = "cannot mount a tmpfs on " + dir + ": " + strerror(errno);
    }
    ~SmallDisk() { unmount(); }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return mounted_; }
    // False, with errno, where it is still in use: a test may check that nothing holds it.
    bool unmount() {
        if (!mounted_) return true;
        if (umount(dir_.c_str()) != 0) return false;
        mounted_ = false;
        return true;
    }
    const std::string &refusal() const { return refusal_; }

private:
    std::string dir_;
    bool mounted_ = false;
    std::string refusal_;
};

} // namespace vxtest
