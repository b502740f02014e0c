// The output of vxa create and vxa sfx: written to a temporary file beside the target and
// renamed over it at the end, so that the target is either the old file or the whole new one.
#pragma once

#include <string>
#include <sys/types.h>

namespace vxa {

// The words for errno after a failed write or sync: a full disk (or quota) as "no space left on
// device", else the system's text.
std::string WriteErrorText(int error);

// A temporary file beside target, renamed over it by commit. A signal that ends the run
// removes it; one output at a time.
class AtomicOutput {
public:
    explicit AtomicOutput(const std::string &target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;
    // The temporary file, or -1 when it could not be made (failure says why).
    int fd() const { return fd_; }
    // Why the temporary file could not be made: a missing directory, one that is no directory,
    // a full disk, or the system's reason.
    std::string failure() const;
    // Gives the file mode less the umask, syncs it and renames it over the target; else the
    // reason in *error, and the temporary file is gone.
    bool commit(mode_t mode, std::string *error);

private:
    std::string target_, temp_;
    int fd_;
    int error_ = 0; // errno of the failed creation
};

} // namespace vxa
