// A cap on the size of every file this process and the programs it starts write, for tests of
// bzip2 bombs: a regression that decodes one in full fails fast instead of filling the disk.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace vxtest {

// While it lives, a write that would make a file longer than limit bytes fails (EFBIG) instead
// of raising SIGXFSZ; child processes inherit both.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        struct rlimit capped = {limit, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit old_;
    void (*oldHandler_)(int);
};

} // namespace vxtest
