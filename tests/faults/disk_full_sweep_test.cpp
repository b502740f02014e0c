// The real stub with a full disk at every write of its unpack: for k = 1, 2, ... the k-th write
// below the temporary directory fails with ENOSPC (a preloaded write, helpers/), until a run
// has fewer writes than k and starts the installer. Every run with a failed write must show one
// message with 112, start nothing, leave no file of the package and write nothing outside.
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"
#include "testsupport/sandbox.h"
#include "tools/mklx/lx_image.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

using vxtest::ArchiveRecipe;
using vxtest::EntryRecipe;
using vxtest::PackageRecipe;

namespace {

const int kTimeLimitMs = 20000;
const int kMostWrites = 1000; // far more than the unpack makes: a sweep that never ends is a failure
const char kMessageEnd[] = "The following error was reported: 112\n";

class DiskFullSweep : public ::testing::Test {
protected:
    void SetUp() override {
        std::string stub = vxtest::ReadFile(vxtest::BinPath("os2stub"));
        if (stub.empty()) GTEST_SKIP() << "no os2stub in " << vxtest::BinPath("");
        preload = std::string(VX_TEST_BIN_DIR) + "/vx_disk_full.so";
        if (!vxtest::FileExists(preload)) GTEST_SKIP() << "no " << preload;
        for (const char *d : {"c/DL", "c/TEMP", "run"}) vxtest::MakeDirs(dir / d);
        char real[PATH_MAX];
        ASSERT_NE(realpath((dir / "c/TEMP").c_str(), real), nullptr);
        temp = real;
        vxtest::WriteFile(dir / "loader.sh", "#!/bin/sh\necho \"$1\" >> '" + dir / "started" + "'\n", 0755);
        ArchiveRecipe recipe;
        recipe.script = "install\n";
        recipe.packages = {PackageRecipe{1, {EntryRecipe{"readme.txt", "sample"}}}, PackageRecipe{30000, files}};
        std::string error;
        ASSERT_TRUE(vxtest::WriteArchive(dir / "a.vxa", recipe, &error)) << error;
        ASSERT_TRUE(vxtest::WriteSelfInstalling(stub, dir / "a.vxa", dir / "c/DL/setup.exe", &error)) << error;
        ASSERT_EQ(chmod((dir / "c/DL/setup.exe").c_str(), 0755), 0);
    }

    // Runs the stub with the k-th write below TEMP failing; true when that write happened.
    bool RunWithFullDiskAt(int k, vxtest::RunResult *run) {
        vxtest::ChildOptions options;
        options.argv = {dir / "c/DL/setup.exe"};
        options.env = {{"OS2_DRIVES", "C=" + dir / "c"}, {"OS2_USER_INI", dir / "OS2.INI"},
                       {"OS2_PM", "headless"}, {"OS2_LX_LOADER", dir / "loader.sh"}, {"TMP", "C:\\TEMP"},
                       {"XDG_RUNTIME_DIR", dir / "run"}, {"PATH", "/usr/bin:/bin"},
                       {"LD_PRELOAD", preload}, {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                       {"VXFAULT_DISK_FULL_AT", std::to_string(k)},
                       {"VXFAULT_DISK_FULL_UNDER", temp + "/"},
                       {"VXFAULT_DISK_FULL_LOG", dir / "fired"}};
        options.replaceEnvironment = true;
        options.cwd = dir / "c/DL";
        options.in = options.out = vxtest::Stream::Null;
        unlink((dir / "fired").c_str());
        *run = vxtest::Run(options, kTimeLimitMs);
        return vxtest::FileExists(dir / "fired");
    }

    // No file of the package in what the run left in TEMP, and nothing written elsewhere.
    void ExpectNothingOfThePackageLeft(const std::string &what) {
        for (const std::string &path : vxtest::ListTree(temp)) {
            std::string name = path.substr(path.find_last_of('/', path.size() - 2) + 1);
            for (const EntryRecipe &f : files) EXPECT_NE(name, f.name) << what << ": left " << path;
        }
        std::vector<std::string> drive = vxtest::ListTree(dir / "c");
        for (const std::string &entry : drive)
            EXPECT_TRUE(entry == "DL/" || entry == "DL/setup.exe" || entry.compare(0, 5, "TEMP/") == 0)
                << what << ": wrote " << entry;
        EXPECT_FALSE(vxtest::FileExists(dir / "OS2.INI")) << what;
    }

    const std::vector<EntryRecipe> files = {
        {"vornix.exe", mklx::BuildLxImage({"@#Vornix Project:0.9.21#@Vornix"}), VX_METHOD_BZIP2},
        {"vxartl.dll", vxtest::LetterRuns(100000, 7)}, // several writes of 0x6000 bytes
        {"vornix.hlp", vxtest::LetterRuns(60000, 8), VX_METHOD_BZIP2},
        {"vornix.tmf", "messages"},
        {"vornix.ini", "ini"},
        {"extra.dat", "no installer name"},
    };
    vxtest::ScratchDir dir;
    std::string preload, temp;
};

} // namespace

TEST_F(DiskFullSweep, EveryFailedWriteEndsWithOneMessageOf112AndNothingStarted) {
    int failed = 0;
    for (int k = 1; k <= kMostWrites; k++) {
        std::string what = "write " + std::to_string(k) + " failed";
        vxtest::RunResult run;
        bool fired = RunWithFullDiskAt(k, &run);
        ASSERT_FALSE(run.timedOut) << what;
        if (!fired) {
            EXPECT_EQ(run.exitCode, 0) << "no write failed: " << run.err;
            EXPECT_TRUE(vxtest::FileExists(dir / "started"));
            EXPECT_GT(k, 1) << "the unpack wrote nothing";
            break;
        }
        failed++;
        EXPECT_EQ(run.exitCode, 1) << what << ": " << run.err;
        EXPECT_EQ(run.err.compare(0, 15, "Vornix: Error: "), 0) << what << ": " << run.err;
        EXPECT_TRUE(run.err.size() > sizeof kMessageEnd &&
                    run.err.compare(run.err.size() - (sizeof kMessageEnd - 1), std::string::npos, kMessageEnd) == 0)
            << what << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": one message line: " << run.err;
        EXPECT_FALSE(vxtest::FileExists(dir / "started")) << what << ": the installer was started";
        ExpectNothingOfThePackageLeft(what);
        system(("rm -rf '" + temp + "'/*").c_str());
        if (testing::Test::HasFailure()) break;
    }
    printf("[ sweep    ] %d runs with a full disk at one write of the unpack\n", failed);
    EXPECT_GT(failed, 5);
}
