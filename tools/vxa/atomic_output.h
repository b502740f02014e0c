// The output of vxa create and vxa sfx: written to a temporary file beside the target and
// renamed over it at the end, so that the target is either the old file or the whole new one.
#pragma once

#include <stddef.h>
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

// Files written under a temporary name in their directory and renamed into place once whole
// (extract's output files), several at a time on several threads: a signal that ends the run
// removes every one not yet renamed. One set at a time, and not beside an AtomicOutput.
class PendingFiles {
public:
    explicit PendingFiles(size_t room); // at most room at a time
    ~PendingFiles();
    PendingFiles(const PendingFiles &) = delete;
    PendingFiles &operator=(const PendingFiles &) = delete;
    // A new file in the directory dir under a fresh temporary name, which *name receives, opened
    // for reading and writing with mode (less the umask); watched as *slot until forget. -1, with
    // errno, when none can be made.
    int create(int dir, mode_t mode, std::string *name, int *slot);
    // The file of slot renamed or removed: no longer the signal's to remove.
    void forget(int slot);
};

} // namespace vxa
