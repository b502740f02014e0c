// Large files of vxa create streamed into their entries a megabyte at a time, compressed by
// the block-parallel codec, or stored over the compressed data when bzip2 does not help.
#include "encoder.h"

#include "archive/checksum.h"
#include "codec/bzip2_blocks.h"
#include "decoding.h"
#include "limits.h"

#include <errno.h>
#include <fcntl.h>
#include <functional>
#include <string.h>
#include <unistd.h>

namespace vxa {

namespace {

const size_t STREAM_CHUNK = 1 << 20; // one read of a streamed file

// Reads fd to its end a chunk at a time into feed, which may stop it by returning false.
// False on a read error, with its reason in *error.
bool ReadChunks(int fd, std::vector<unsigned char> &buffer,
                const std::function<bool(const unsigned char *, size_t)> &feed, std::string *error) {
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = strerror(errno);
            return false;
        }
        if (n == 0 || !feed(buffer.data(), size_t(n))) return true;
    }
}

// One streamed entry: its file, what has been read of it, and the writer's result.
struct Stream {
    VXArchiveWriter &writer;
    int fd;
    Progress &progress;
    std::string *error;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(STREAM_CHUNK);
    uint64_t size = 0;
    uint32_t crc = VX_CHECKSUM_START;
    bool read = true; // false: a read failed, and *error says why
    uint32_t result = VX_WRITE_OK;
};

uint32_t WriteResultOf(vxcodec::Bzip2Status status, uint32_t written) {
    if (status == vxcodec::Bzip2Status::SinkFailed) return written;
    if (status == vxcodec::Bzip2Status::NoMemory) return VX_WRITE_NO_MEMORY;
    if (status != vxcodec::Bzip2Status::Ok) return VX_WRITE_BZIP2;
    return VX_WRITE_OK;
}

// The file compressed into the entry. When that does not make it smaller, *method becomes 0:
// the data are to be stored over the compressed ones, read again from the file's start.
void Compress(Stream &s, const Compression &o, uint16_t *method) {
    uint32_t written = VX_WRITE_OK;
    vxcodec::Bzip2BlockEncoder encoder(o.level, JobCount(o.jobs), [&](const unsigned char *bytes, size_t count) {
        written = s.writer.writeEntryData(bytes, (unsigned long)count);
        return written == VX_WRITE_OK;
    });
    vxcodec::Bzip2Status status = vxcodec::Bzip2Status::Ok;
    s.read = ReadChunks(s.fd, s.buffer, [&](const unsigned char *data, size_t count) {
        s.crc = VXChecksumUpdate(s.crc, data, count);
        s.size += count;
        s.progress.add(count);
        status = encoder.write(data, count);
        return status == vxcodec::Bzip2Status::Ok;
    }, s.error);
    if (s.read && status == vxcodec::Bzip2Status::Ok) status = encoder.finish();
    s.result = WriteResultOf(status, written);
    if (!s.read || s.result || encoder.bytesOut() < s.size) return;
    *method = VX_METHOD_STORED;
    s.result = s.writer.restartEntryData();
    if (!s.result && lseek(s.fd, 0, SEEK_SET) != 0) {
        *s.error = strerror(errno);
        s.read = false;
    }
}

// The file's data stored in the entry; counted: the progress has had them already.
void Store(Stream &s, bool counted) {
    s.size = 0;
    s.crc = VX_CHECKSUM_START;
    s.read = ReadChunks(s.fd, s.buffer, [&](const unsigned char *data, size_t count) {
        s.crc = VXChecksumUpdate(s.crc, data, count);
        s.size += count;
        if (!counted) s.progress.add(count);
        s.result = s.writer.writeEntryData(data, (unsigned long)count);
        return s.result == VX_WRITE_OK;
    }, s.error);
}

} // namespace

uint32_t StreamEntry(VXArchiveWriter &writer, const InputFile &file, const Compression &o, Progress &progress,
                     std::string *error) {
    if (file.size > MAX_ENTRY_SIZE) {
        *error = VXWriteResultText(VX_WRITE_TOO_LARGE);
        return VX_WRITE_OK;
    }
    int fd = ::open(file.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = strerror(errno);
        return VX_WRITE_OK;
    }
    VXWriterEntry entry;
    entry.name = file.name.c_str();
    entry.time = file.time;
    entry.method = o.store ? VX_METHOD_STORED : VX_METHOD_BZIP2;
    uint16_t method = entry.method;
    Stream s{writer, fd, progress, error};
    s.result = writer.beginEntry(entry);
    if (!s.result && method == VX_METHOD_BZIP2) Compress(s, o, &method);
    if (s.read && !s.result && method == VX_METHOD_STORED) Store(s, entry.method == VX_METHOD_BZIP2);
    ::close(fd);
    if (!s.read) return VX_WRITE_OK;
    if (!s.result && s.size > MAX_ENTRY_SIZE) {
        *error = VXWriteResultText(VX_WRITE_TOO_LARGE);
        return VX_WRITE_OK;
    }
    if (!s.result) s.result = writer.endEntry(method, uint32_t(s.size), s.crc);
    return s.result;
}

} // namespace vxa
