// The real stub on installer packages that try to write outside its private directory, decode
// to far more than they declare, or fill the disk: nothing is written outside, nothing is
// started, the message gives the code, and no file of the package stays behind. On a
// temporary directory that another user could change, the stub refuses to unpack at all; where
// no one else can, another user's attempts to swap its private directory come to nothing.
#include "testsupport/archive_recipe.h"
#include "testsupport/case_name.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/hostile_tree.h"
#include "testsupport/join_cases.h"
#include "testsupport/sfx_sandbox.h"
#include "testsupport/small_disk.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <functional>
#include <ostream>
#include <pwd.h>
#include <set>
#include <sstream>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

using vxtest::EntryRecipe;

const int kTimeLimit = 60; // seconds; a bomb decoded in full takes far longer

// The five installer files of a sandbox installer as stored entries, named by prefix + name.
std::vector<EntryRecipe> InstallerEntries(const SfxSandbox &box, const InstallerSpec &recipe = {},
                                        const std::string &strip = "") {
    std::vector<EntryRecipe> entries;
    for (const std::string &path : box.InstallerPackage(recipe).files) {
        std::string name = path.substr(path.rfind('/') + 1);
        entries.push_back(vxtest::StoredEntry(name.substr(strip.size()), vxtest::ReadFile(path)));
    }
    return entries;
}

// C:\DL\PKG.EXE: the stub with a plain archive behind it whose package 30000 holds entries,
// under defaultPath; returns the plain archive's host path.
std::string MakeStub(const SfxSandbox &box, const std::string &defaultPath, const std::vector<EntryRecipe> &entries) {
    vxtest::ArchiveRecipe recipe;
    recipe.revision = 3;
    recipe.defaultPath = defaultPath;
    vxtest::PackageRecipe package;
    package.number = 30000;
    package.files = entries;
    recipe.packages = {package};
    std::string plain = box.root() + "/work/plain.vxa";
    vxtest::WriteFile(plain, vxtest::BuildArchive(recipe));
    box.MakeSelfInstallerFromArchive(kStub, plain);
    return plain;
}

// The paths of both drives outside the private directories of C:\TEMP.
std::vector<std::string> OutsidePrivateDirs(const SfxSandbox &box) {
    std::string temp = box.Host("C:\\TEMP") + "/";
    std::vector<std::string> outside;
    std::istringstream lines(box.DriveContents());
    for (std::string line; std::getline(lines, line);) {
        bool inside = line.compare(0, temp.size(), temp) == 0 &&
                      SfxSandbox::IsPrivateDirName(line.substr(temp.size(), 13));
        if (!inside) outside.push_back(line);
    }
    return outside;
}

// No file of the package in a private directory that is left.
void ExpectNoPackageFileLeft(const SfxSandbox &box, const std::vector<EntryRecipe> &entries) {
    for (const std::string &dir : SfxSandbox::PrivateDirsIn(box.Host("C:\\TEMP")))
        for (const EntryRecipe &e : entries)
            EXPECT_FALSE(vxtest::FileExists(box.Host("C:\\TEMP") + "/" + dir + "/" + e.name)) << e.name;
}

void ExpectNothingStarted(const StubRun &run) {
    EXPECT_TRUE(run.calls("DosStartSession").empty());
    EXPECT_TRUE(run.loaderCalls.empty());
}

// The archive's default path joined with one entry's name; the installer's own entries get the
// default path in front too, so no VORNIX.EXE is found and the user is asked to install one.
using vxtest::JoinCase;

class JoinedPaths : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinedPaths, NothingAppearsOutsideThePrivateDirectory) {
    const JoinCase &c = GetParam();
    SfxSandbox box;
    std::vector<EntryRecipe> entries = InstallerEntries(box);
    entries.push_back(vxtest::StoredEntry(c.entry, "escaped"));
    std::string plain = MakeStub(box, c.defaultPath, entries);
    std::vector<std::string> before = OutsidePrivateDirs(box);

    StubRun run = box.RunStub(kStub);

    EXPECT_EQ(run.exitCode(), 1) << run.result.err;
    EXPECT_EQ(run.boxText(), e2e::InstallFirstMessage());
    ExpectNothingStarted(run);
    EXPECT_EQ(OutsidePrivateDirs(box), before);

    vxtest::RunResult extracted =
        vxtest::Run({vxtest::BinPath("vxa"), "extract", "-C", box.root() + "/work/out", plain});
    bool refused = c.written == nullptr; // by vxa extract as by the stub
    EXPECT_EQ(extracted.exitCode, refused ? 1 : 0) << extracted.err;
    EXPECT_EQ(extracted.err.find(": unsafe name refused") != std::string::npos, refused) << extracted.err;
}

INSTANTIATE_TEST_SUITE_P(Paths, JoinedPaths, ::testing::ValuesIn(vxtest::kJoinCases), vxtest::CaseName<JoinCase>);

// A clean join is written, inside the private directory: here the default path and the names
// make the installer's own names, so the installer starts and sees the extra file beside it.
TEST(JoinedPath, ACleanJoinIsWrittenBesideTheInstaller) {
    SfxSandbox box;
    std::vector<EntryRecipe> entries;
    for (EntryRecipe &e : InstallerEntries(box))
        if (e.name.compare(0, 6, "vornix") == 0) {
            e.name = e.name.substr(6);
            entries.push_back(e);
        }
    entries.push_back(vxtest::StoredEntry("file", "data"));
    MakeStub(box, "vornix", entries);
    std::vector<std::string> before = OutsidePrivateDirs(box);

    StubRun run = box.RunStub(kStub);

    EXPECT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();
    ASSERT_EQ(run.loaderCalls.size(), 1u);
    EXPECT_EQ(run.loaderCalls[0].sums.count("vornixfile"), 1u) << run.loaderCalls[0].files;
    EXPECT_TRUE(SfxSandbox::IsPrivateProgram(run.calls("DosStartSession")[0]["program"], "C:\\TEMP\\"));
    EXPECT_EQ(OutsidePrivateDirs(box), before);
}

// Package 30000: the five installer files, then an entry of a few hundred bytes that declares
// 5 bytes and decodes to a gigabyte of zeros.
TEST(Bzip2Bomb, StopsTheUnpackStartsNothingAndLeavesNoFileOfThePackage) {
    SfxSandbox box;
    std::vector<EntryRecipe> entries = InstallerEntries(box);
    uint64_t decoded = 0;
    entries.push_back(vxtest::ZeroBombEntry("bomb.bin", 5, 1ull << 30, &decoded));
    ASSERT_GE(decoded, 1ull << 30);
    MakeStub(box, "", entries);
    std::vector<std::string> before = OutsidePrivateDirs(box);

    StubRun run;
    {
        // Writing on past the declared size would fail with 112 at 1 MiB instead of 13.
        vxtest::FileSizeLimit limit(1 << 20);
        e2e::RunOptions options;
        options.timeLimit = kTimeLimit;
        run = box.RunStub(kStub, options);
    }

    EXPECT_EQ(run.exitCode(), 1) << run.result.err;
    EXPECT_EQ(run.boxText(), e2e::GenericMessage(13));
    EXPECT_EQ(run.boxCount(), 1);
    ExpectNothingStarted(run);
    ExpectNoPackageFileLeft(box, entries);
    EXPECT_EQ(OutsidePrivateDirs(box), before);
}

// An installer entry whose bytes were changed after the archive was made, one byte, its header
// left as it was: a stored entry, and a bzip2 entry whose stream decodes cleanly to the changed
// bytes. Nothing the stub could start from them is started.
struct ChangedEntryCase {
    const char *name;
    const char *entry;      // the installer file whose bytes are changed
    uint16_t method;
};
void PrintTo(const ChangedEntryCase &c, std::ostream *os) { *os << c.name; }

const ChangedEntryCase kChangedEntries[] = {
    {"StoredProgram", "vornix.exe", VX_METHOD_STORED},
    {"StoredLastEntry", "vornix.ini", VX_METHOD_STORED},
    {"Bzip2Program", "vornix.exe", VX_METHOD_BZIP2},
    {"Bzip2HelpFile", "vornix.hlp", VX_METHOD_BZIP2},
};

class ChangedInstallerEntry : public ::testing::TestWithParam<ChangedEntryCase> {};

TEST_P(ChangedInstallerEntry, FailsTheUnpackWith13AndStartsNothing) {
    const ChangedEntryCase &c = GetParam();
    if (c.method == VX_METHOD_BZIP2 && !vxtest::HaveBzip2Program()) GTEST_SKIP() << "no bzip2 program";
    SfxSandbox box;
    InstallerSpec recipe;
    recipe.helpSize = 100000;
    std::vector<EntryRecipe> entries = InstallerEntries(box, recipe);
    bool found = false;
    for (EntryRecipe &e : entries) {
        if (e.name != c.entry) continue;
        found = true;
        std::string changed = e.data;
        changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x01);
        uint32_t crc = e.crc; // of the bytes as they were
        e = c.method == VX_METHOD_BZIP2 ? vxtest::Bzip2Entry(e.name, changed) : vxtest::StoredEntry(e.name, changed);
        e.crc = crc;
    }
    ASSERT_TRUE(found) << c.entry;
    MakeStub(box, "", entries);
    std::vector<std::string> before = OutsidePrivateDirs(box);

    StubRun run = box.RunStub(kStub);

    EXPECT_EQ(run.exitCode(), 1) << run.result.err;
    EXPECT_EQ(run.boxText(), e2e::GenericMessage(13));
    EXPECT_EQ(run.boxCount(), 1);
    ExpectNothingStarted(run);
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty()) << testing::PrintToString(vxtest::ListDir(box.Host("C:\\TEMP")));
    EXPECT_EQ(OutsidePrivateDirs(box), before);
}

INSTANTIATE_TEST_SUITE_P(Entries, ChangedInstallerEntry, ::testing::ValuesIn(kChangedEntries),
                         vxtest::CaseName<ChangedEntryCase>);

// The temporary directory on a tmpfs of 1 MiB, and an installer help file of 4 MB: the disk
// fills during the unpack.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    }
    void TearDown() override { EXPECT_TRUE(disk.unmount()) << strerror(errno); }

    SfxSandbox box;
    std::string temp = box.Host("C:\\TEMP");
    vxtest::SmallDisk disk{temp, "1m"};
};

TEST_F(FullDisk, StopsTheUnpackWithDiskFullAndStartsNothing) {
    InstallerSpec recipe;
    recipe.helpSize = 4000000;
    std::vector<EntryRecipe> entries = InstallerEntries(box, recipe);
    MakeStub(box, "", entries);

    e2e::RunOptions options;
    options.timeLimit = kTimeLimit;
    StubRun run = box.RunStub(kStub, options);

    EXPECT_EQ(run.exitCode(), 1) << run.result.err;
    EXPECT_EQ(run.boxText(), e2e::GenericMessage(112));
    EXPECT_EQ(run.boxCount(), 1);
    ExpectNothingStarted(run);
    ExpectNoPackageFileLeft(box, entries);
}

// ---- A temporary directory another user could change ---------------------------------------------

uid_t NobodyUid() {
    struct passwd *pw = ::getpwnam("nobody");
    return pw != nullptr ? pw->pw_uid : static_cast<uid_t>(65534);
}

struct TempDirCase {
    const char *name;
    const char *dir; // host, below the sandbox root, that gets the bits and owner
    mode_t bits;
    bool anotherUsers;
    bool refused;
};
void PrintTo(const TempDirCase &c, std::ostream *os) { *os << c.name; }

const TempDirCase kTempDirs[] = {
    {"WritableByAllWithoutTheStickyBit", "c/TEMP", 0777, false, true},
    {"WritableByTheGroup", "c/TEMP", 0775, false, true},
    {"StickyButAnotherUsers", "c/TEMP", 01777, true, true},
    {"AnotherUsersAndClosedToOthers", "c/TEMP", 0755, true, true},
    {"ADirectoryAboveItWritableByAll", "c", 0777, false, true},
    {"ADirectoryAboveItOfAnotherUser", "c", 0755, true, true},
    {"StickyAndWritableByAllAsTmpIs", "c/TEMP", 01777, false, false},
    {"TheUsersOwn", "c/TEMP", 0700, false, false},
};

class UnsafeTempDir : public ::testing::TestWithParam<TempDirCase> {};

// Refused: one message with 5, nothing written, nothing started; not even a stale directory of
// the user's own is swept there.
TEST_P(UnsafeTempDir, IsRefusedBeforeAnythingIsWritten) {
    const TempDirCase &c = GetParam();
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    const std::string temp = box.Host("C:\\TEMP");
    vxtest::MakeDirs(temp + "/VXSFX0000ABCD");
    vxtest::WriteFile(temp + "/VXSFX0000ABCD/VXSFX.LCK", "", 0600);
    ::chmod((temp + "/VXSFX0000ABCD").c_str(), 0700);
    const std::string dir = box.root() + "/" + c.dir;
    ASSERT_EQ(::chmod(dir.c_str(), c.bits), 0);
    if (c.anotherUsers && ::chown(dir.c_str(), NobodyUid(), static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "giving a directory to another user is refused here";
    std::string before = vxtest::SnapshotTree(box.root() + "/c") + vxtest::SnapshotTree(box.root() + "/d");

    StubRun run = box.RunStub(kStub);

    if (!c.refused) {
        EXPECT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();
        EXPECT_EQ(run.loaderCalls.size(), 1u);
        EXPECT_TRUE(SfxSandbox::PrivateDirsIn(temp).empty()) << "the stale one went too";
        return;
    }
    EXPECT_EQ(run.exitCode(), 1) << run.result.err;
    EXPECT_EQ(run.boxCount(), 1);
    EXPECT_EQ(run.boxText(), e2e::GenericMessage(5));
    ExpectNothingStarted(run);
    EXPECT_EQ(vxtest::SnapshotTree(box.root() + "/c") + vxtest::SnapshotTree(box.root() + "/d"), before);
}

INSTANTIATE_TEST_SUITE_P(Dirs, UnsafeTempDir, ::testing::ValuesIn(kTempDirs), vxtest::CaseName<TempDirCase>);

// ---- Another user tries to swap the private directory ---------------------------------------------

// What the other user runs: once, a link named like a private directory to the user's files;
// then, until told to stop (or two minutes have passed), every private directory that appears
// is renamed away and replaced by their own directory with their own installer, or by a link.
const char kSwapper[] =
    "cd \"$0\" || exit 1\n"
    "mkdir -p theirs && echo theirs > theirs/vornix.ini && cp \"$1\"/* theirs/ 2>/dev/null\n"
    "ln -s \"$2\" VXSFX0000000A\n"
    "touch started\n"
    "while [ ! -e stop ] && [ $SECONDS -lt 120 ]; do\n"
    "  for d in VXSFX*; do\n"
    "    [ \"$d\" = VXSFX0000000A ] && continue\n"
    "    [ -d \"$d\" ] && echo \"$d\" >> seen\n"
    "    if mv \"$d\" \"stolen.$RANDOM\" 2>/dev/null; then\n"
    "      if [ $((RANDOM % 2)) = 0 ]; then cp -r theirs \"$d\"; else ln -s \"$2\" \"$d\"; fi\n"
    "      echo \"$d\" >> swapped\n"
    "    fi\n"
    "  done\n"
    "done\n";

class SwapByAnotherUser : public ::testing::TestWithParam<bool> {}; // sticky or not

TEST_P(SwapByAnotherUser, TheirInstallerNeverRunsAndNothingOutsideIsRemoved) {
    const bool sticky = GetParam();
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    char pattern[] = "/tmp/vxswap.XXXXXX"; // outside the sandbox, which others may not enter
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string shared = pattern;
    ASSERT_EQ(::chmod(shared.c_str(), sticky ? 01777 : 0777), 0);
    vxtest::MakeDirs(box.Host("D:\\canary"));
    vxtest::WriteFile(box.Host("D:\\canary\\precious"), "the user's own");
    std::string canary = vxtest::SnapshotTree(box.root() + "/d");
    // Their installer: a copy of the real one's files but for vornix.ini, which says whose it is.
    std::string kit = shared + "/kit";
    vxtest::MakeDirs(kit);
    ::chmod(kit.c_str(), 0755);
    for (const std::string &file : box.InstallerPackage({}).files) {
        std::string name = file.substr(file.rfind('/'));
        if (name != "/vornix.ini") vxtest::WriteFile(kit + name, vxtest::ReadFile(file), 0644);
    }

    vxtest::RunResult swapper;
    std::thread other([&] {
        swapper = vxtest::Run({"/usr/bin/setpriv", "--reuid=" + std::to_string(NobodyUid()), "--regid=65534",
                               "--clear-groups", "/bin/bash", "-c", kSwapper, shared, kit, box.Host("D:\\canary")});
    });
    bool started = vxtest::WaitUntil([&] { return vxtest::FileExists(shared + "/started"); }, 10000);
    if (!started) {
        vxtest::WriteFile(shared + "/stop", "");
        other.join();
        vxtest::Run({"/bin/rm", "-rf", shared});
        GTEST_SKIP() << "running as nobody through setpriv is refused here: " << swapper.err;
    }
    RunOptions options;
    options.env["OS2_DRIVES"] = "C=" + box.root() + "/c;D=" + box.root() + "/d;E=" + shared;
    options.env["TMP"] = "E:\\";
    std::vector<StubRun> runs;
    for (int i = 0; i < 20; ++i) runs.push_back(box.RunStub(kStub, options));
    vxtest::WriteFile(shared + "/stop", "");
    other.join();
    std::string swapped = vxtest::ReadFile(shared + "/swapped");
    bool seen = !vxtest::ReadFile(shared + "/seen").empty();
    vxtest::Run({"/bin/rm", "-rf", shared});

    for (const StubRun &run : runs) {
        EXPECT_EQ(run.exitCode(), sticky ? 0 : 1) << run.result.err << run.boxText();
        if (!sticky) { EXPECT_EQ(run.boxText(), e2e::GenericMessage(5)); }
    }
    std::vector<LoaderCall> calls = box.LoaderCalls();
    EXPECT_EQ(calls.size(), sticky ? 20u : 0u);
    for (const LoaderCall &call : calls) EXPECT_EQ(call.ini, "embedded") << "their installer ran";
    EXPECT_TRUE(swapped.empty()) << "swapped: " << swapped;
    EXPECT_EQ(seen, sticky) << "the other user saw private directories come and go (only where they were made)";
    EXPECT_EQ(vxtest::SnapshotTree(box.root() + "/d"), canary);
}

INSTANTIATE_TEST_SUITE_P(TempDirs, SwapByAnotherUser, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Sticky" : "WritableByAll");
                         });

} // namespace
} // namespace e2e
