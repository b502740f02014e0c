// The real stub on damaged self-installing files: every prefix of the archive behind it and a
// few thousand single-byte corruptions of it, each run headless with a time limit. Every run
// must end with the installer started (exit 0) or with one error message (exit 1, "Vornix:
// Error: ..." on standard error), and must write nothing outside the temporary directory.
// Only the archive part is damaged: a damaged stub program would not be the stub any more.
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"
#include "testsupport/sandbox.h"
#include "tools/mklx/lx_image.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::ArchiveRecipe;
using vxtest::EntryRecipe;
using vxtest::PackageRecipe;

namespace {

const int kTimeLimitMs = 20000;
const int kCorruptions = 2000;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const int kSample = 8; // a sanitizer build's stub runs several times slower: every 8th case
#else
const int kSample = 1;
#endif

class StubSweep : public ::testing::Test {
protected:
    void SetUp() override {
        stub = vxtest::ReadFile(vxtest::BinPath("os2stub"));
        if (stub.empty()) GTEST_SKIP() << "no os2stub in " << vxtest::BinPath("");
        for (const char *d : {"c/DL", "c/TEMP", "run"}) vxtest::MakeDirs(dir / d);
        vxtest::WriteFile(dir / "loader.sh", "#!/bin/sh\nexit 0\n", 0755);
        ArchiveRecipe recipe;
        recipe.script = "install\n";
        recipe.packages = {PackageRecipe{1, {EntryRecipe{"readme.txt", "sample"}}},
                         PackageRecipe{30000,
                                     {EntryRecipe{"vornix.exe", mklx::BuildLxImage({"@#Vornix Project:0.9.21#@Vornix"}), VX_METHOD_BZIP2},
                                      EntryRecipe{"vxartl.dll", "library"}, EntryRecipe{"vornix.hlp", "help", VX_METHOD_BZIP2},
                                      EntryRecipe{"vornix.tmf", "messages"}, EntryRecipe{"vornix.ini", "ini"}}}};
        std::string error;
        ASSERT_TRUE(vxtest::WriteArchive(dir / "a.vxa", recipe, &error)) << error;
        ASSERT_TRUE(vxtest::WriteSelfInstalling(stub, dir / "a.vxa", dir / "good.exe", &error)) << error;
        good = vxtest::ReadFile(dir / "good.exe");
        ASSERT_GT(good.size(), stub.size());
    }

    // Runs bytes as C:\DL\SETUP.EXE; checks how the run ended and what it left; empties TEMP.
    void RunDamaged(const std::string &bytes, const std::string &what) {
        std::string exe = dir / "c/DL/setup.exe";
        vxtest::WriteFile(exe, bytes, 0755);
        vxtest::ChildOptions options;
        options.argv = {exe};
        options.env = {{"OS2_DRIVES", "C=" + dir / "c"}, {"OS2_USER_INI", dir / "OS2.INI"},
                       {"OS2_PM", "headless"}, {"OS2_LX_LOADER", dir / "loader.sh"}, {"TMP", "C:\\TEMP"},
                       {"XDG_RUNTIME_DIR", dir / "run"}, {"PATH", "/usr/bin:/bin"}};
        options.replaceEnvironment = true;
        options.cwd = dir / "c/DL";
        options.in = options.out = vxtest::Stream::Null;
        vxtest::RunResult run = vxtest::Run(options, kTimeLimitMs);
        runs++;
        ASSERT_FALSE(run.timedOut) << what;
        if (run.exitCode == 0) {
            successes++;
            EXPECT_EQ(run.err, "") << what;
            // Whatever stays (a damaged name stops the deletion of the installer's files) stays
            // inside one private directory.
            std::vector<std::string> left;
            for (const std::string &name : vxtest::ListDir(dir / "c/TEMP"))
                if (!planted.count(name)) left.push_back(name);
            EXPECT_LE(left.size(), 1u) << what;
            for (const std::string &name : left) EXPECT_EQ(name.compare(0, 5, "VXSFX"), 0) << what << ": " << name;
        } else {
            EXPECT_EQ(run.exitCode, 1) << what << ": " << run.err;
            EXPECT_EQ(run.err.compare(0, 15, "Vornix: Error: "), 0) << what << ": " << run.err;
            EXPECT_TRUE(!run.err.empty() && run.err.back() == '\n' && run.err.find('\n') == run.err.size() - 1)
                << what << ": one message line: " << run.err;
            messages[run.err]++;
        }
        std::vector<std::string> outside = vxtest::ListTree(dir / "c");
        EXPECT_EQ(outside.size() >= 3 ? outside[0] + outside[1] + outside[2] : "", "DL/DL/setup.exeTEMP/") << what;
        EXPECT_FALSE(vxtest::FileExists(dir / "OS2.INI")) << what;
        for (const std::string &entry : outside)
            EXPECT_TRUE(entry == "DL/" || entry == "DL/setup.exe" || entry.compare(0, 5, "TEMP/") == 0)
                << what << ": wrote " << entry;
        system(("rm -rf '" + dir / "c/TEMP" + "'/*").c_str());
    }

    void TearDown() override {
        printf("[ sweep    ] %d runs, %d started the installer, %zu different messages\n", runs, successes,
               messages.size());
    }

    vxtest::ScratchDir dir;
    std::string stub, good;
    int runs = 0, successes = 0;
    std::map<std::string, int> messages;
    std::set<std::string> planted; // names in TEMP that the test put there
};

} // namespace

TEST_F(StubSweep, TheUndamagedFileStartsTheInstaller) {
    RunDamaged(good, "undamaged");
    EXPECT_EQ(successes, 1);
}

TEST_F(StubSweep, EveryPrefixOfTheArchiveEndsWithTheInstallerOrAMessage) {
    for (size_t length = stub.size(); length < good.size(); length += kSample) {
        RunDamaged(good.substr(0, length), "prefix of " + std::to_string(length) + " bytes");
        if (HasFatalFailure() || testing::Test::HasFailure()) break;
    }
}

TEST_F(StubSweep, SingleByteCorruptionsEndWithTheInstallerOrAMessage) {
    uint32_t x = 12345;
    size_t archiveBytes = good.size() - stub.size();
    for (int i = 0; i < kCorruptions / kSample; i++) {
        x = x * 1103515245u + 12345u;
        size_t at = stub.size() + (x >> 8) % archiveBytes;
        x = x * 1103515245u + 12345u;
        std::string bytes = good;
        bytes[at] = char(uint8_t(bytes[at]) ^ uint8_t(1 + (x >> 16) % 255));
        RunDamaged(bytes, "byte " + std::to_string(at) + " set to " + std::to_string(uint8_t(bytes[at])));
        if (testing::Test::HasFailure()) break;
    }
}

TEST_F(StubSweep, ADefaultPathThatLeavesTheTemporaryDirectoryWritesNothingOutsideIt) {
    vxtest::ArchiveLayout layout;
    ASSERT_TRUE(vxtest::ReadLayout(dir / "good.exe", &layout));
    const size_t headers[] = {stub.size(), size_t(layout.header)}; // behind the stub, and the probe copy
    for (const char *prefix : {"\\", "/", "..\\", "..\\..\\", "C:\\", "C:\\DL\\", "C:"}) {
        std::string bytes = good;
        for (size_t header : headers) {
            std::string field(256, '\0');
            field.replace(0, strlen(prefix), prefix);
            bytes.replace(header + 6, 256, field);
        }
        RunDamaged(bytes, std::string("defaultPath ") + prefix);
    }
}

TEST_F(StubSweep, LinksPlantedInTheSharedTemporaryDirectoryAreNotFollowed) {
    vxtest::WriteFile(dir / "victim.txt", "precious");
    for (const char *name : {"vornix.exe", "VORNIX.EXE", "vxartl.dll", "vornix.hlp", "vornix.tmf", "vornix.ini"}) {
        ASSERT_EQ(symlink((dir / "victim.txt").c_str(), (dir / "c/TEMP/" + name).c_str()), 0);
        planted.insert(name);
    }
    RunDamaged(good, "links planted in TEMP");
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(vxtest::ReadFile(dir / "victim.txt"), "precious");
}
