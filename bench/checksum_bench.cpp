// The archive checksum over 4 MB of mixed bytes: the reader's routine (the fastest method the CPU has),
// each method alone, and one table step per byte. All must give the same register.
#include "archive/checksum.h"
#include "testsupport/data_patterns.h"

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <vector>

namespace {

// Times four ways to compute one checksum over the same 4194304 bytes. Each benchmark hands a
// function to RunChecksum, which works out the expected register before the timed loop and
// compares every result with it, so a wrong routine reports an error instead of a speed.
const size_t DATA_SIZE = 4 << 20;

// The fixed seed gives every benchmark the same input.
std::vector<uint8_t> MixedBytes() {
    std::string bytes = vxtest::LcgBytes(DATA_SIZE, 777);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct ByteTable {
    uint32_t entry[256];
    ByteTable() {
        for (unsigned i = 0; i < 256; i++) entry[i] = VXChecksumTableEntry(i);
    }
};
// Filled during static initialisation, so building the table is not part of any timing.
const ByteTable BYTE_TABLE;

// The plain loop: one look-up in a local copy of the table per byte.
uint32_t BytewiseChecksum(const uint8_t *p, size_t size) {
    uint32_t reg = VX_CHECKSUM_START;
    // The low byte of the register, combined with the data byte, picks the entry: register
    // 0x12345678 and byte 0x01 give index 0x79, and 0x00123456 is what the entry is XORed into.
    for (size_t i = 0; i < size; i++) reg = (reg >> 8) ^ BYTE_TABLE.entry[(reg ^ p[i]) & 0xFF];
    return reg;
}

// Comparable with the others only as long as VXChecksum starts from VX_CHECKSUM_START and returns
// the register unchanged.
uint32_t ReaderChecksum(const uint8_t *p, size_t size) { return VXChecksum(p, size); }
uint32_t TableChecksum(const uint8_t *p, size_t size) {
    return VXChecksumUpdateBy(VX_CHECKSUM_TABLE, VX_CHECKSUM_START, p, size);
}
uint32_t FoldingChecksum(const uint8_t *p, size_t size) {
    return VXChecksumUpdateBy(VX_CHECKSUM_FOLDING, VX_CHECKSUM_START, p, size);
}

void RunChecksum(benchmark::State &state, uint32_t (*checksum)(const uint8_t *, size_t)) {
    std::vector<uint8_t> data = MixedBytes();
    uint32_t expected = VXChecksumUpdateBytewise(VX_CHECKSUM_START, data.data(), data.size());
    for (auto _ : state) {
        uint32_t reg = checksum(data.data(), data.size());
        if (reg != expected) {
            state.SkipWithError("checksum differs from the byte loop");
            break;
        }
        // Keeps the compiler from discarding the result as unused.
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Checksum_Reader(benchmark::State &state) { RunChecksum(state, ReaderChecksum); }
void BM_Checksum_Table(benchmark::State &state) { RunChecksum(state, TableChecksum); }
void BM_Checksum_Folding(benchmark::State &state) {
    // Asked before RunChecksum, so the folding routine is not called on a CPU that lacks the
    // instructions.
    if (!VXChecksumMethodAvailable(VX_CHECKSUM_FOLDING)) {
        state.SkipWithError("this CPU has no carry-less multiplication");
        return;
    }
    RunChecksum(state, FoldingChecksum);
}
void BM_Checksum_Bytewise(benchmark::State &state) { RunChecksum(state, BytewiseChecksum); }

} // namespace

BENCHMARK(BM_Checksum_Reader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Checksum_Table)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Checksum_Folding)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Checksum_Bytewise)->Unit(benchmark::kMicrosecond);
