// vx_bench_data: deterministic test data for the benchmarks. Text-like files (words, lines,
// punctuation), binary-like files (instruction-like sequences, tables of numbers, noise), a
// tree of many files of mixed sizes, and the five files of an installer package.
#include "testsupport/data_patterns.h"
#include "tools/mklx/lx_image.h"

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
    vxtest::Xorshift64 r(99);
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
        if (!WriteFile(name, text ? vxtest::TextFileLike(size, i) : vxtest::ExecutableLike(size, i))) return false;
    }
    return true;
}

// An LX executable that starts with its header, whose module description is a build-level
// signature of version 0.9.20, padded with code-like bytes to size.
std::string InstallerExe(size_t size) {
    mklx::LxImageOptions options;
    options.description = "@#Vornix Project:0.9.20#@Vornix installer";
    options.dosHeader = false;
    std::string exe = mklx::BuildLxImage(options);
    if (size > exe.size()) exe += vxtest::ExecutableLike(size - exe.size(), 30000);
    return exe;
}

// The five installer files; the program and its library take most of size.
bool WriteInstaller(const std::string &dir, size_t size) {
    if (!MakeDir(dir)) return false;
    return WriteFile(dir + "/vornix.exe", InstallerExe(size / 2)) &&
           WriteFile(dir + "/vxartl.dll", vxtest::ExecutableLike(size * 3 / 10, 30001)) &&
           WriteFile(dir + "/vornix.hlp", vxtest::TextFileLike(size * 15 / 100, 30002)) &&
           WriteFile(dir + "/vornix.tmf", vxtest::TextFileLike(size * 4 / 100, 30003)) &&
           WriteFile(dir + "/vornix.ini", vxtest::TextFileLike(size - size / 2 - size * 3 / 10 - size * 15 / 100 -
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
        ok = WriteFile(argv[3], mode == "text" ? vxtest::TextFileLike(size, size) : vxtest::ExecutableLike(size, size));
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
