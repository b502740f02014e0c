// Stored entries copied by the kernel (copy_file_range), with read and write where it refuses.
#include "decoding.h"

#include "host_files.h"

#include <algorithm>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <vector>

namespace vxa {

namespace {

const size_t PIECE = 4 << 20; // one copy_file_range call, then its read-back
const size_t BUFFER = 1 << 20;

// Errors that say the kernel will not copy between these files; read and write will.
bool Refused(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

// VXA_NO_COPY_FILE_RANGE=1 is a test switch for the read and write path.
bool KernelCopyWanted() {
    const char *off = getenv("VXA_NO_COPY_FILE_RANGE");
    return !(off && strcmp(off, "1") == 0);
}

uint32_t WriteFailure() { return VXErrnoMeansDiskFull() ? VX_COPY_DISK_FULL : VX_COPY_WRITE_ERROR; }

} // namespace

// The checksum is taken from the output file read back after each piece: what the file holds,
// not what was meant to go there, at the cost of reading it once from the page cache.
uint32_t CopyStoredEntry(int from, uint64_t offset, const VXFileHeader &header, int to, VXSink write, VXSink measure) {
    uint64_t wanted = std::min<uint64_t>(header.compSize, header.size), done = 0;
    off_t start = lseek(to, 0, SEEK_CUR);
    std::vector<unsigned char> buffer(size_t(std::min<uint64_t>(std::max<uint64_t>(wanted, 1), BUFFER)));
    bool kernel = KernelCopyWanted() && start >= 0;
    while (done < wanted) {
        size_t piece = size_t(std::min<uint64_t>(wanted - done, kernel ? PIECE : buffer.size()));
        if (kernel) {
            loff_t in = loff_t(offset + done);
            ssize_t n = copy_file_range(from, &in, to, nullptr, piece, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && Refused(errno)) {
                kernel = false;
                continue;
            }
            if (n < 0) return WriteFailure();
            if (n == 0) return VX_COPY_DATA_SHORT; // the archive ends inside the entry
            for (size_t back = 0; back < size_t(n);) {
                size_t count = std::min(size_t(n) - back, buffer.size());
                ssize_t got = PreadAll(to, buffer.data(), count, start + off_t(done + back));
                if (got != ssize_t(count)) return VX_COPY_WRITE_ERROR; // the file does not hold what was copied
                measure.write(measure.context, buffer.data(), (unsigned long)count);
                back += count;
            }
            done += uint64_t(n);
        } else {
            ssize_t got = PreadAll(from, buffer.data(), piece, off_t(offset + done));
            if (got < 0) return VX_COPY_READ_ERROR;
            errno = 0;
            if (got > 0 && write.write(write.context, buffer.data(), (unsigned long)got) != long(got))
                return WriteFailure();
            if (size_t(got) < piece) return VX_COPY_DATA_SHORT;
            done += uint64_t(got);
        }
    }
    if (header.compSize > header.size) return VX_COPY_LONGER;
    return header.compSize < header.size ? VX_COPY_SHORTER : VX_COPY_OK;
}

} // namespace vxa
