// vx_bench_copy: copies files into a directory by plain read and write calls of a fixed chunk
// size and nothing else. The floor for any extraction that copies through a buffer of that size.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool CopyFile(const char *from, const std::string &to, std::vector<char> &buffer) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    for (ssize_t got; ok && (got = read(in, buffer.data(), buffer.size())) != 0;)
        ok = got > 0 && write(out, buffer.data(), size_t(got)) == got;
    if (!ok) fprintf(stderr, "vx_bench_copy: %s to %s: %s\n", from, to.c_str(), strerror(errno));
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    long chunk = argc > 3 ? atol(argv[1]) : 0;
    if (chunk <= 0) {
        fputs("usage: vx_bench_copy CHUNK DIR FILE...\n", argc == 2 && !strcmp(argv[1], "--help") ? stdout : stderr);
        return argc == 2 && !strcmp(argv[1], "--help") ? 0 : 2;
    }
    std::vector<char> buffer(static_cast<size_t>(chunk));
    for (int i = 3; i < argc; i++) {
        const char *base = strrchr(argv[i], '/');
        if (!CopyFile(argv[i], std::string(argv[2]) + "/" + (base ? base + 1 : argv[i]), buffer)) return 1;
    }
    return 0;
}
