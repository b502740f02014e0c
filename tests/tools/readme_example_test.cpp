// What a packager does first, from a fresh clone: the README's "Making a self-installing file"
// commands exactly as written, and `cmake --install` after the demo has run.
#include "testsupport/sandbox.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The fenced shell blocks of one README section, joined in order.
std::string ShellBlocksOf(const std::string &readme, const std::string &heading) {
    size_t start = readme.find("\n## " + heading + "\n");
    if (start == std::string::npos) return "";
    size_t end = readme.find("\n## ", start + 1);
    std::istringstream section(readme.substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::string line, script;
    bool inBlock = false;
    while (std::getline(section, line)) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
        } else if (inBlock) {
            script += line + "\n";
        }
    }
    return script;
}

class FreshClone : public ::testing::Test {
protected:
    void SetUp() override {
        vxtest::RunResult clone = vxtest::Run({"/usr/bin/git", "clone", "--quiet", "--local", VX_SOURCE_DIR, dir_ / "src"});
        if (clone.exitCode != 0) GTEST_SKIP() << "cannot clone " << VX_SOURCE_DIR << ": " << clone.err;
    }

    // bash -e with the script, in the clone, as a packager's shell has it: none of the layer's
    // settings and no temporary directory set; SCRATCH names the test's own directory. The
    // README builds with -j"$(nproc)"; nproc honours OMP_NUM_THREADS, which keeps that build to
    // a share of a machine that runs other tests beside it.
    vxtest::RunResult Bash(const std::string &script) const {
        return vxtest::Run({"/bin/bash", "-euo", "pipefail", "-c", script},
                           {{"SCRATCH", dir_.path()}, {"OMP_NUM_THREADS", "4"}},
                           {"TMP", "TEMP", "TMPDIR", "OS2_DRIVES", "OS2_LX_LOADER", "OS2_USER_INI", "OS2_TRACE",
                            "OS2_PM"},
                           dir_ / "src");
    }

    vxtest::ScratchDir dir_;
};

TEST_F(FreshClone, ReadmeExampleRunsAsWritten) {
    std::string script = ShellBlocksOf(vxtest::ReadFile(dir_ / "src/README.md"), "Making a self-installing file");
    ASSERT_FALSE(script.empty()) << "no shell blocks under the README's heading";
    // The example's profile is the test's, so no installed Vornix of the machine takes part.
    vxtest::RunResult run = Bash("export OS2_USER_INI=\"$SCRATCH/OS2.INI\"\n" + script);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    EXPECT_TRUE(vxtest::FileExists(dir_ / "src/example/SETUP.EXE"));
    // os2-show-loader saw the unpacked installer, its arguments and the archive.
    EXPECT_NE(run.out.find("program:      " + dir_ / "src/example/VXSFX"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("arguments:    -I -S C:\\SETUP.EXE"), std::string::npos) << run.out;
    // The installer's files, and the lock file its stub holds for the run.
    EXPECT_NE(run.out.find("beside it:    VXSFX.LCK vornix.exe vornix.hlp vornix.ini vornix.tmf vxartl.dll"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("package 1 \"Sample\""), std::string::npos) << run.out;
    // Nothing of the run is left beside the self-installing file.
    for (const std::string &name : vxtest::ListDir(dir_ / "src/example"))
        EXPECT_EQ(name.rfind("VXSFX", 0), std::string::npos) << name;
}

TEST_F(FreshClone, InstallWorksAfterTheDemo) {
    vxtest::RunResult run = Bash("cmake -S . -B build -DVX_BUILD_TESTS=OFF >/dev/null\n"
                                 "OS2_PM=headless cmake --build build --target demo >/dev/null\n"
                                 "cmake --install build --prefix \"$SCRATCH/prefix\"\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    for (const char *program : {"vxa", "mklx", "os2-show-loader"})
        EXPECT_TRUE(vxtest::FileExists(dir_ / "prefix/bin/" + program)) << program;
    // The stub is no command: it lives where vxa create --sfx finds it.
    EXPECT_FALSE(vxtest::FileExists(dir_ / "prefix/bin/os2stub"));
    EXPECT_TRUE(vxtest::FileExists(dir_ / "prefix/lib/vxa/os2stub"));
    EXPECT_TRUE(vxtest::FileExists(dir_ / "prefix/share/bash-completion/completions/vxa"));
    for (const char *page : {"os2stub", "vxa", "mklx", "os2-show-loader"}) {
        std::string path = dir_ / "prefix/share/man/man1/" + std::string(page) + ".1.gz";
        vxtest::RunResult man = vxtest::Run({"/usr/bin/man", "-l", path}, {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}});
        EXPECT_EQ(man.exitCode, 0) << page << ": " << man.err;
        EXPECT_NE(man.out.find("NAME"), std::string::npos) << page << ": " << man.out;
        EXPECT_NE(man.out.find(page), std::string::npos) << page;
    }
    // vxa's page covers every command.
    vxtest::RunResult man = vxtest::Run({"/usr/bin/man", "-l", dir_ / "prefix/share/man/man1/vxa.1.gz"},
                                        {{"MANPAGER", "cat"}, {"MANWIDTH", "100"}});
    for (const char *command : {"vxa create", "vxa sfx", "vxa list", "vxa test", "vxa extract", "vxa script"})
        EXPECT_NE(man.out.find(command), std::string::npos) << command;
    // The installed vxa makes a self-installing file with the installed stub.
    vxtest::RunResult sfx = Bash("cd \"$SCRATCH\" && echo f > f.txt && "
                                 "prefix/bin/vxa create -q --sfx s.exe --package 1 f.txt && prefix/bin/vxa test -q s.exe");
    EXPECT_EQ(sfx.exitCode, 0) << sfx.err;
}

} // namespace
