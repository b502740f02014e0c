// vx_bench_data: deterministic test data for the benchmarks. Text-like files (words, lines,
// punctuation), binary-like files (instruction-like sequences, tables of numbers, noise), a
// tree of many files of mixed sizes, and the five files of an installer package.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char *const USAGE =
    "usage: vx_bench_data text SIZE FILE\n"
    "       vx_bench_data binary SIZE FILE\n"
    "       vx_bench_data tree DIR FILES TOTAL\n"
    "       vx_bench_data installer DIR SIZE\n"
    "SIZE and TOTAL are bytes; the same arguments always give the same bytes.\n";

struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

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

// Words with common ones more frequent, lines of varying length, some sentences and numbers.
std::string TextBytes(size_t size, uint64_t seed) {
    Random r(seed);
    std::string out;
    out.reserve(size + 64);
    size_t lineStart = 0;
    while (out.size() < size) {
        uint32_t pick = r.below(uint32_t(WORD_COUNT));
        pick = r.below(2) ? pick : pick % 12; // skew towards the first words
        out += WORDS[pick];
        uint32_t after = r.below(40);
        if (after == 0) out += ".";
        else if (after == 1) out += ",";
        else if (after == 2) out += " " + std::to_string(r.below(10000));
        if (out.size() - lineStart > 50 + r.below(30)) {
            out += "\r\n";
            lineStart = out.size();
        } else {
            out += " ";
        }
    }
    out.resize(size);
    return out;
}

// A fixed set of instruction-like byte sequences, the same for every file.
struct Instructions {
    std::string sequence[256];
    Instructions() {
        Random r(4711);
        for (std::string &s : sequence)
            for (uint32_t n = 1 + r.below(6); n > 0; n--) s += char(r.below(3) ? r.below(64) : r.next() >> 24);
    }
};
const Instructions INSTRUCTIONS;

// Segments as executables have them: code (instructions drawn with a skew towards common
// ones, some carrying a 32-bit operand), little-endian tables of growing numbers, and noise.
std::string BinaryBytes(size_t size, uint64_t seed) {
    Random r(seed);
    std::string out;
    out.reserve(size + 8192);
    while (out.size() < size) {
        uint32_t kind = r.below(20);
        size_t end = out.size() + 256 + r.below(4096);
        if (kind < 15) {
            while (out.size() < end) {
                uint32_t pick = (r.below(256) * r.below(256)) >> 8;
                out += INSTRUCTIONS.sequence[pick];
                if (r.below(8) == 0) {
                    uint32_t operand = r.below(4) ? r.below(4096) : r.next();
                    out.append(reinterpret_cast<const char *>(&operand), 4);
                }
            }
        } else if (kind < 19) {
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

bool WriteFile(const std::string &path, const std::string &data) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "vx_bench_data: %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) fprintf(stderr, "vx_bench_data: %s: write failed\n", path.c_str());
    return ok;
}

bool MakeDir(const std::string &path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    fprintf(stderr, "vx_bench_data: %s: %s\n", path.c_str(), strerror(errno));
    return false;
}

// FILES files in ten subdirectories, sizes in sixteen doubling classes (each equally often, the
// largest 32768 times the smallest), text and binary alternating, scaled to about TOTAL bytes.
bool WriteTree(const std::string &dir, unsigned files, size_t total) {
    if (!MakeDir(dir)) return false;
    Random r(99);
    if (files == 0) return false;
    std::vector<double> weights(files);
    double sum = 0;
    for (unsigned i = 0; i < files; i++) {
        weights[i] = double(1u << r.below(16)) * (1.0 + r.below(1000) / 1000.0);
        sum += weights[i];
    }
    for (unsigned i = 0; i < files; i++) {
        std::string sub = dir + "/d" + std::to_string(i % 10);
        if (!MakeDir(sub)) return false;
        size_t size = size_t(weights[i] / sum * double(total)) + 16;
        bool text = i % 2 == 0;
        std::string name = sub + "/f" + std::to_string(i) + (text ? ".txt" : ".bin");
        if (!WriteFile(name, text ? TextBytes(size, i) : BinaryBytes(size, i))) return false;
    }
    return true;
}

// An LX executable that starts with its header, whose module description is a build-level
// signature of version 0.9.20, padded with code-like bytes to size.
std::string InstallerExe(size_t size) {
    std::string exe(196, '\0');
    exe[0] = 'L';
    exe[1] = 'X';
    uint32_t table = 196;
    memcpy(&exe[0x88], &table, 4);
    std::string description = "@#Vornix Project:0.9.20#@Vornix installer";
    exe += char(description.size());
    exe += description;
    exe += std::string(3, '\0');
    if (size > exe.size()) exe += BinaryBytes(size - exe.size(), 30000);
    return exe;
}

// The five installer files; the program and its library take most of size.
bool WriteInstaller(const std::string &dir, size_t size) {
    if (!MakeDir(dir)) return false;
    return WriteFile(dir + "/vornix.exe", InstallerExe(size / 2)) &&
           WriteFile(dir + "/vxartl.dll", BinaryBytes(size * 3 / 10, 30001)) &&
           WriteFile(dir + "/vornix.hlp", TextBytes(size * 15 / 100, 30002)) &&
           WriteFile(dir + "/vornix.tmf", TextBytes(size * 4 / 100, 30003)) &&
           WriteFile(dir + "/vornix.ini", TextBytes(size - size / 2 - size * 3 / 10 - size * 15 / 100 -
                                                        size * 4 / 100, 30004));
}

bool ParseSize(const char *text, size_t *size) {
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno || !end || *end || end == text) return false;
    *size = size_t(v);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    size_t size = 0, count = 0;
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--help") {
        fputs(USAGE, stdout);
        return 0;
    }
    bool ok = false;
    if ((mode == "text" || mode == "binary") && argc == 4 && ParseSize(argv[2], &size)) {
        ok = WriteFile(argv[3], mode == "text" ? TextBytes(size, size) : BinaryBytes(size, size));
    } else if (mode == "tree" && argc == 5 && ParseSize(argv[3], &count) && ParseSize(argv[4], &size)) {
        ok = WriteTree(argv[2], unsigned(count), size);
    } else if (mode == "installer" && argc == 4 && ParseSize(argv[3], &size)) {
        ok = WriteInstaller(argv[2], size);
    } else {
        fputs(USAGE, stderr);
        return 2;
    }
    return ok ? 0 : 1;
}
