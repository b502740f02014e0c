// A native child program for the session tests. Writes its arguments, BEGINLIBPATH,
// LD_LIBRARY_PATH and working directory to the file named by CHILD_RECORD, then ends with the
// code in CHILD_EXIT, or by the signal in CHILD_SIGNAL; with CHILD_BLOCK set it waits to be killed.
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

static void WriteEnv(FILE *out, const char *name) {
    const char *value = std::getenv(name);
    if (value != nullptr) std::fprintf(out, "%s %s\n", name, value);
    else std::fprintf(out, "%s (unset)\n", name);
}

int main(int argc, char **argv) {
    const char *record = std::getenv("CHILD_RECORD");
    if (record != nullptr) {
        FILE *out = std::fopen(record, "w");
        if (out == nullptr) return 99;
        std::fprintf(out, "argc %d\n", argc - 1);
        for (int i = 1; i < argc; ++i) std::fprintf(out, "arg %s\n", argv[i]);
        WriteEnv(out, "BEGINLIBPATH");
        WriteEnv(out, "LD_LIBRARY_PATH");
        char cwd[PATH_MAX];
        std::fprintf(out, "cwd %s\n", ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
        std::fclose(out);
    }
    if (std::getenv("CHILD_BLOCK") != nullptr) {
        for (;;) ::pause();
    }
    if (const char *sig = std::getenv("CHILD_SIGNAL")) {
        std::signal(std::atoi(sig), SIG_DFL);
        ::raise(std::atoi(sig));
    }
    const char *code = std::getenv("CHILD_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
}
