// Writes to the user profile named by OS2_USER_INI, for the tests that need other processes.
//
//   profile_writer set APP KEY VALUE [TIMES]   write the entry TIMES times (default 1)
//   profile_writer delete APP KEY              delete one key
//   profile_writer churn APP KEY SIZE          forever: write SIZE bytes of 'a', then of 'b', ...,
//                                              printing "wrote N" after each write
// Exit code 0 when every write succeeded, 1 when one failed, 2 on a usage error.
#define INCL_WINSHELLDATA
#include <os2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Set(const char *app, const char *key, const char *value, long times) {
    for (long i = 0; i < times; ++i) {
        if (!PrfWriteProfileString(HINI_USERPROFILE, app, key, value)) return 1;
    }
    return 0;
}

int Churn(const char *app, const char *key, long size) {
    const std::string values[2] = {std::string(static_cast<size_t>(size), 'a'),
                                   std::string(static_cast<size_t>(size), 'b')};
    for (unsigned long n = 1;; ++n) {
        if (!PrfWriteProfileString(HINI_USERPROFILE, app, key, values[n % 2].c_str())) return 1;
        std::printf("wrote %lu\n", n);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "set" && (argc == 5 || argc == 6)) return Set(argv[2], argv[3], argv[4], argc == 6 ? std::atol(argv[5]) : 1);
    if (mode == "delete" && argc == 4) return PrfWriteProfileString(HINI_USERPROFILE, argv[2], argv[3], nullptr) ? 0 : 1;
    if (mode == "churn" && argc == 5) return Churn(argv[2], argv[3], std::atol(argv[4]));
    std::fprintf(stderr, "usage: profile_writer set APP KEY VALUE [TIMES] | delete APP KEY | churn APP KEY SIZE\n");
    return 2;
}
