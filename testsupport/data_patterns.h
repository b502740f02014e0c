// Deterministic data for fixtures and benchmarks: the same size and seed always give the same
// bytes, so a test's input and a benchmark's figures do not move between runs.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>

namespace vxtest {

// The generator behind TextFileLike and ExecutableLike, for choices that go with them (sizes).
struct Xorshift64 {
    uint64_t state;
    explicit Xorshift64(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Letters cycling through a..m with about one byte in seven random: compressible a little.
std::string MostlyLetters(size_t size, uint32_t seed);
// Runs of 64 equal letters with about one byte in seven random: compressible a little.
std::string LetterRuns(size_t size, uint32_t seed);
// Runs of seven equal letters with about one byte in five random: bzip2 makes them smaller.
std::string Compressible(size_t size, uint32_t seed);
// Bytes with no structure (xorshift): bzip2 does not make them smaller.
std::string Incompressible(size_t size, uint32_t seed);
// Bytes with no structure: the high bytes of a linear congruential sequence from seed.
std::string LcgBytes(size_t size, uint32_t seed);
// Bytes with no structure from std::mt19937.
std::string RandomBytes(size_t size, uint32_t seed);

// Words and lines like a text file (a small vocabulary, some numbers).
std::string TextLike(size_t size, uint32_t seed);
// Words with common ones more frequent, CR LF lines of varying length, some sentences and
// numbers: the text files of an installer package.
std::string TextFileLike(size_t size, uint64_t seed);
// Segments as executables have them: instruction-like sequences, tables of growing numbers,
// noise.
std::string ExecutableLike(size_t size, uint64_t seed);

// Help-topic lines mixed with a pseudo-random walk: compresses somewhat but not to nothing.
std::string HelpTextAndNoise(size_t size);

// size bytes of byte.
std::string Runs(size_t size, unsigned char byte);
// Runs of exactly 4 equal bytes: bzip2's first stage makes 5 bytes of every 4.
std::string RunsOfFour(size_t size);

} // namespace vxtest
