// The "runs" method of the tests: its decoder (held to the declared size, as the format's own)
// and its encoder, and its row of the method table.
#include "testsupport/runs_method.h"

#include "archive/methods.h"
#include "archive/writer.h"

#include <errno.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

namespace vxtest {

namespace {

const unsigned long CHUNK = 0x6000; // even: a chunk holds whole pairs

VXCopyResult Decode(int handle, uint32_t compSize, uint32_t size, VXSink sink) {
    char *in = static_cast<char *>(malloc(CHUNK));
    char *run = static_cast<char *>(malloc(256));
    VXCopyResult result = in && run ? VX_COPY_OK : VX_COPY_NO_MEMORY;
    uint32_t room = size, remaining = compSize;
    while (result == VX_COPY_OK && remaining != 0) {
        unsigned long chunk = remaining < CHUNK ? remaining : CHUNK;
        long got = _read(handle, in, chunk);
        if (got < 0) {
            result = VX_COPY_READ_ERROR;
            break;
        }
        remaining -= uint32_t(chunk);
        // A short read, or a count without its byte: the data end inside the entry.
        if ((unsigned long)got < chunk || got % 2 != 0) result = VX_COPY_DATA_SHORT;
        for (long i = 0; i + 1 < got; i += 2) {
            unsigned long count = (unsigned char)in[i] + 1ul;
            bool fits = count <= room;
            unsigned long taken = fits ? count : room;
            memset(run, in[i + 1], taken);
            errno = 0;
            if (taken && sink.write(sink.context, run, taken) != long(taken)) {
                result = VXCopyWriteFailure();
                break;
            }
            room -= uint32_t(taken);
            if (!fits) {
                result = VX_COPY_LONGER;
                break;
            }
        }
    }
    free(in);
    free(run);
    return result == VX_COPY_OK && room != 0 ? VX_COPY_SHORTER : result;
}

VXWriteResult Encode(const void *data, size_t size, int, char **out, uint32_t *outSize, const VXProgress *progress) {
    std::string runs = RunsOf(std::string(static_cast<const char *>(data), size));
    *out = static_cast<char *>(malloc(runs.size() + 1));
    if (!*out) return VX_WRITE_NO_MEMORY;
    memcpy(*out, runs.data(), runs.size());
    *outSize = uint32_t(runs.size());
    VXAdvance(progress, (unsigned long)size);
    return VX_WRITE_OK;
}

const VXMethod RUNS = {RUNS_METHOD, "runs", false, Decode, Encode, 0};

} // namespace

std::string RunsOf(const std::string &data) {
    std::string out;
    for (size_t i = 0; i < data.size();) {
        size_t n = 1;
        while (n < 256 && i + n < data.size() && data[i + n] == data[i]) n++;
        out += char(n - 1);
        out += data[i];
        i += n;
    }
    return out;
}

bool AddRunsMethod() {
    return VXFindMethod(RUNS_METHOD) == &RUNS || VXAddMethodForTests(&RUNS);
}

} // namespace vxtest
