// The data pattern generators. Their formulas are fixed: tests and the committed fuzz seeds
// depend on the exact bytes.
#include "testsupport/data_patterns.h"

#include <random>

namespace vxtest {
namespace {

// Letters from letterOf(i), about one byte in seven replaced by a random one.
template <typename LetterOf> std::string LettersWithNoise(size_t size, uint32_t seed, LetterOf letterOf) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        // The sequence steps once per byte whichever branch is taken, so a shorter result is the
        // start of a longer one with the same seed.
        x = x * 1103515245u + 12345u;
        out[i] = char((x >> 16) % 7 == 0 ? (x >> 8) : letterOf(i));
    }
    return out;
}

// The order counts, since TextFileLike favours the first twelve words. It also draws modulo the
// number of words, so adding, removing or moving one changes its output.
const char *const WORDS[] = {
    "the", "of", "and", "to", "a", "in", "is", "that", "for", "it", "as", "with", "be", "on", "not",
    "this", "by", "are", "or", "from", "at", "which", "an", "but", "all", "package", "install",
    "file", "directory", "archive", "version", "system", "program", "window", "profile", "error",
    "message", "installer", "library", "session", "queue", "thread", "handle", "drive", "path",
    "configuration", "user", "desktop", "object", "folder", "settings", "printer", "network",
    "before", "after", "during", "without", "between", "through", "select", "choose", "continue",
    "cancel", "help", "options", "default", "restart", "complete", "required", "optional",
};
const size_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];

// A fixed set of instruction-like byte sequences, the same for every file.
struct Instructions {
    std::string sequence[256];
    Instructions() {
        Xorshift64 r(4711);
        // All 256 sequences, 1 to 6 bytes each, come from one generator in turn, so an extra draw
        // in one would change those that follow. About two bytes in three are below 64.
        for (std::string &s : sequence)
            for (uint32_t n = 1 + r.below(6); n > 0; n--) s += char(r.below(3) ? r.below(64) : r.next() >> 24);
    }
};

// Made on first use, not at the start of every program that links the library.
const Instructions &TheInstructions() {
    static const Instructions instructions;
    return instructions;
}

} // namespace

// Words with common ones more frequent, lines of varying length, some sentences and numbers.
std::string TextFileLike(size_t size, uint64_t seed) {
    Xorshift64 r(seed);
    std::string out;
    out.reserve(size + 64);
    size_t lineStart = 0;
    while (out.size() < size) {
        uint32_t pick = r.below(uint32_t(WORD_COUNT));
        // Half the picks are folded: 25 either stays "package" or becomes 25 % 12 = 1, "of".
        pick = r.below(2) ? pick : pick % 12; // skew towards the first words
        out += WORDS[pick];
        uint32_t after = r.below(40);
        if (after == 0) out += ".";
        else if (after == 1) out += ",";
        else if (after == 2) out += " " + std::to_string(r.below(10000));
        // The limit is drawn anew after each word: a line of 50 characters or fewer never breaks
        // here, one of 80 or more always does.
        if (out.size() - lineStart > 50 + r.below(30)) {
            out += "\r\n";
            lineStart = out.size();
        } else {
            out += " ";
        }
    }
    // The last round may overshoot, and the cut can fall inside a word or between CR and LF.
    out.resize(size);
    return out;
}

// Segments as executables have them: code (instructions drawn with a skew towards common
// ones, some carrying a 32-bit operand), little-endian tables of growing numbers, and noise.
std::string ExecutableLike(size_t size, uint64_t seed) {
    const Instructions &instructions = TheInstructions();
    Xorshift64 r(seed);
    std::string out;
    out.reserve(size + 8192);
    while (out.size() < size) {
        // Of the 20 values, 15 give code, 4 a table and 1 noise; each segment aims for 256 to 4351
        // bytes.
        uint32_t kind = r.below(20);
        size_t end = out.size() + 256 + r.below(4096);
        if (kind < 15) {
            while (out.size() < end) {
                // The product of two draws favours low indexes: 128 and 128 give 16384 >> 8 = 64.
                // The largest, 255 * 255 >> 8, is 254, so the last sequence is never drawn.
                uint32_t pick = (r.below(256) * r.below(256)) >> 8;
                out += instructions.sequence[pick];
                if (r.below(8) == 0) {
                    uint32_t operand = r.below(4) ? r.below(4096) : r.next();
                    out.append(reinterpret_cast<const char *>(&operand), 4);
                }
            }
        } else if (kind < 19) {
            // The start is below 2^20 and a segment adds at most 64 fewer than 1100 times, so the
            // top byte of each entry stays zero.
            uint32_t value = r.next() & 0xFFFFF, step = 1 + r.below(64);
            while (out.size() < end) {
                out.append(reinterpret_cast<const char *>(&value), 4);
                value += step;
            }
        } else {
            while (out.size() < end) out += char(r.next() >> 24);
        }
    }
    out.resize(size);
    return out;
}

std::string MostlyLetters(size_t size, uint32_t seed) {
    return LettersWithNoise(size, seed, [](size_t i) { return char('a' + i % 13); });
}

std::string LetterRuns(size_t size, uint32_t seed) {
    return LettersWithNoise(size, seed, [](size_t i) { return char('a' + (i / 64) % 26); });
}

std::string Compressible(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = (x >> 16) % 5 == 0 ? char(x >> 24) : char('a' + (i / 7) % 20);
    }
    return out;
}

std::string Incompressible(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The + 1 keeps seed 0 from starting at state 0, which xorshift never leaves.
    uint32_t x = seed * 2654435761u + 1;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    return bytes;
}

std::string LcgBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The seed is the state itself, unmixed. Seed 0 works because the added 12345 moves it; its
    // first byte is 12345 >> 24 = 0.
    uint32_t x = seed;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return bytes;
}

std::string RandomBytes(size_t size, uint32_t seed) {
    // The C++ standard fixes the output of mt19937 for a seed, so the bytes do not depend on the
    // library; each keeps the low 8 bits of a draw.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

std::string TextLike(size_t size, uint32_t seed) {
    static const char *const words[] = {"the",     "package", "installer", "archive", "of",     "and",
                                        "file",    "system",  "to",        "a",       "version", "is",
                                        "unpacks", "its",     "directory", "with",    "OS/2",   "0.9.20",
                                        "profile", "window",  "entry",     "data",    "in",     "block"};
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        text += words[random() % (sizeof words / sizeof *words)];
        unsigned r = random() % 16;
        text += r == 0 ? "\n" : r == 1 ? ", " : " ";
        // The number comes after the separator and gets none of its own, so the next word joins
        // it, as in "4711the".
        if (random() % 97 == 0) text += std::to_string(random() % 100000);
    }
    text.resize(size);
    return text;
}

std::string HelpTextAndNoise(size_t size) {
    std::string data;
    data.reserve(size);
    uint32_t x = 2463534242u;
    while (data.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only multiples of four get a line, and 1000 is one too, so the topic numbers are 0, 4, 8
        // and so on up to 996.
        if (x % 4 == 0) data += "Vornix help topic " + std::to_string(x % 1000) + "\n";
        else data += static_cast<char>(x >> 24);
    }
    data.resize(size);
    return data;
}

std::string Runs(size_t size, unsigned char byte) { return std::string(size, static_cast<char>(byte)); }

std::string RunsOfFour(size_t size) {
    std::string bytes(size, '\0');
    // Indexes 0 to 3 give a and 4 to 7 give b; neighbouring runs differ, so none merges into a
    // longer one.
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>('a' + (i / 4) % 2);
    return bytes;
}

} // namespace vxtest
