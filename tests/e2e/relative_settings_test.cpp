// Settings given as relative host paths, run end to end: OS2_USER_INI and OS2_LX_LOADER name
// the same files for the whole run, taken from the directory the stub started in, although the
// unpack makes the private directory current before the launch looks the profile up again and
// starts the loader; the loader, started there, gets them as the absolute paths the stub used.
#include "testsupport/sfx_sandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <utility>

namespace e2e {
namespace {

std::string RealPath(const std::string &path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? buffer : "<" + path + " names no file>";
}

TEST(RelativeSettings, AreTakenFromTheStartDirectoryAfterTheUnpackChangedIt) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    // Usable but older than the stub: the embedded copy is unpacked, and "-d" names this one.
    box.InstallAt("D:\\APPS\\VORNIX", "0.9.19");
    box.Register("D:\\APPS\\VORNIX");
    struct Case {
        const char *what;
        std::string cwd; // under the sandbox's root
        const char *profile;
        const char *loader;
    } cases[] = {
        {"bare names, off the drives", "", "OS2.INI", "loader.sh"},
        {"dotted names, off the drives", "", "./OS2.INI", "./loader.sh"},
        {"names that climb, from the stub's own directory on C:", "/c/DL", "../../OS2.INI", "../../loader.sh"},
    };
    size_t starts = 0;
    for (const Case &c : cases) {
        RunOptions options;
        options.cwd = box.root() + c.cwd;
        options.env["OS2_USER_INI"] = c.profile;
        options.env["OS2_LX_LOADER"] = c.loader;
        StubRun run = box.RunStub(kStub, options);
        EXPECT_EQ(run.exitCode(), 0) << c.what << ": " << run.result.err;
        ASSERT_EQ(run.loaderCalls.size(), ++starts) << c.what << ": the loader did not start";
        const e2e::LoaderCall &call = run.loaderCalls.back();
        EXPECT_EQ(call.ini, "embedded") << c.what;
        EXPECT_EQ(call.cwd.compare(0, box.root().size() + 13, box.root() + "/c/TEMP/VXSFX"), 0)
            << c.what << ": the launch runs where the worker went, " << call.cwd;
        EXPECT_EQ(call.args, "-I -S -dD:\\APPS\\VORNIX C:\\DL\\PKG.EXE") << c.what << ": the second lookup";
        EXPECT_EQ(box.ProfileText(), SfxSandbox::ProfileWithoutEntry() + "[Vornix]\nPath=D:\\APPS\\VORNIX\n")
            << c.what;
        // The child, started in the private directory, gets the files the stub used.
        const std::pair<const char *, std::string> settings[] = {{"OS2_USER_INI", box.root() + "/OS2.INI"},
                                                                 {"OS2_LX_LOADER", box.root() + "/loader.sh"}};
        for (const auto &setting : settings) {
            auto got = call.env.find(setting.first);
            ASSERT_NE(got, call.env.end()) << c.what << ": " << setting.first << " unset in the child";
            EXPECT_EQ(got->second.compare(0, 1, "/"), 0) << c.what << ": " << setting.first << "=" << got->second;
            EXPECT_EQ(RealPath(got->second), setting.second) << c.what << ": " << setting.first << "=" << got->second;
        }
    }
}

} // namespace
} // namespace e2e
