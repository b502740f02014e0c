// Header location on a self-installing file whose stub is 199000 bytes and which carries no
// header copy at the probe position: the probe misses, and the scan must walk up to the archive.
// The reader's block-wise scan against the per-offset search.
#include "archive/header_search.h"
#include "archive/writer.h"
#include "bench/per_offset_search.h"

#include <benchmark/benchmark.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

namespace {

const uint32_t STUB_SIZE = 199000;

// Bytes that look like code and data: many 0x77 bytes (the magic's first byte), never the magic.
std::string StubBytes() {
    std::string stub(STUB_SIZE, '\0');
    uint32_t x = 12345;
    for (uint32_t i = 0; i < STUB_SIZE; i++) {
        x = x * 1103515245u + 12345u;
        stub[i] = char(x >> 24);
        if (i >= 3 && VXHasArchiveMagic(&stub[i - 3])) stub[i] = 0;
    }
    return stub;
}

// The stub, then a small archive written behind it, without the header copy near the end.
class SelfInstallingFile {
public:
    SelfInstallingFile() {
        char dir[] = "/tmp/vx_bench_XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        path_ = dir_ + "/setup.exe";
        int h = _sopen(path_.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYWR, _S_IREAD | _S_IWRITE);
        if (h == -1) return;
        std::string stub = StubBytes();
        std::string data(100000, 'd');
        VXWriterOptions options;
        VXWriterEntry entry;
        entry.name = "readme.txt";
        entry.size = entry.compSize = uint32_t(data.size());
        entry.data = data.data();
        VXArchiveWriter writer;
        ok_ = _write(h, stub.data(), STUB_SIZE) == long(STUB_SIZE) && writer.begin(h, options, 1) == VX_WRITE_OK &&
              writer.beginPackage(1, "docs") == VX_WRITE_OK && writer.addEntry(entry) == VX_WRITE_OK &&
              writer.finish() == VX_WRITE_OK;
        _close(h);
    }
    ~SelfInstallingFile() {
        if (!path_.empty()) unlink(path_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    bool ok() const { return ok_; }
    const std::string &path() const { return path_; }

private:
    std::string dir_, path_;
    bool ok_ = false;
};

void RunLocate(benchmark::State &state, uint32_t (*locate)(int, VXArchiveHeader *, uint32_t *)) {
    SelfInstallingFile file;
    int h = file.ok() ? _sopen(file.path().c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0) : -1;
    if (h == -1) {
        state.SkipWithError("cannot write the self-installing file");
        return;
    }
    for (auto _ : state) {
        VXArchiveHeader header;
        uint32_t offset = 0;
        uint32_t result = locate(h, &header, &offset);
        if (result != 0 || offset != STUB_SIZE) {
            state.SkipWithError("the header was not found behind the stub");
            break;
        }
        benchmark::DoNotOptimize(header);
    }
    _close(h);
}

void BM_HeaderLocation_Reader(benchmark::State &state) { RunLocate(state, VXFindArchiveHeader); }
void BM_HeaderLocation_PerOffset(benchmark::State &state) { RunLocate(state, ReferenceFindArchiveHeader); }

} // namespace

BENCHMARK(BM_HeaderLocation_Reader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeaderLocation_PerOffset)->Unit(benchmark::kMillisecond);
