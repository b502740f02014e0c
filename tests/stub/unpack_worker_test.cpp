// The unpack worker on real self-installing files: from the stub itself, the fallback search
// beside it, and what it leaves in the target directory.
#include "stub/stub_fixture.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"
#include "testsupport/case_name.h"
#include "testsupport/fail_call.h"
#include "testsupport/open_descriptors.h"
#include "testsupport/runs_method.h"

#include "stub/startup.h"
#include "stub/unpack_worker.h"
#include "support/errors.h"
#include "support/pathutil.h"
#include "testsupport/layer_reset.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

// In alphabetical order, because directory listings are compared with it element by element. A new
// name has to go in its sorted place.
const std::vector<std::string> kInstallerFiles = {"vornix.exe", "vornix.hlp", "vornix.ini", "vornix.tmf",
                                                  "vxartl.dll"};

class UnpackWorkerTest : public StubSandbox {
protected:
    // Package 30000 as a plain archive at hostPath: the installer files of this version, then
    // the entries given.
    void MakeInstallerArchive(const std::string &hostPath, const std::string &version,
                              const std::vector<vxtest::EntryRecipe> &more) {
        // The counter keeps two archives of the same version in one test from sharing a directory.
        std::string dir = scratch("installer-" + version + "-" + std::to_string(++archives));
        MakeInstallerDir(dir, version);
        vxtest::PackageRecipe package;
        package.number = 30000;
        // The installer files come first in the package, so the extra entries of a test follow
        // files that are already unpacked.
        for (const std::string &name : kInstallerFiles)
            package.files.push_back(vxtest::StoredEntry(name, vxtest::ReadFile(dir + "/" + name)));
        package.files.insert(package.files.end(), more.begin(), more.end());
        vxtest::ArchiveRecipe recipe;
        recipe.revision = 3;
        recipe.packages = {package};
        vxtest::WriteFile(hostPath, vxtest::BuildArchive(recipe));
    }
    int archives = 0;

    void SetUp() override {
        StubSandbox::SetUp();
        MapDrives("C=" + CRoot() + ";D=" + DRoot(), C("DL"));
        // The worker finds its own archive through this global, and the fallback search looks in
        // the same directory. A test with another stub name has to set it again after SetUp.
        strcpy(StubExePath, "C:\\DL\\PKG.EXE");
    }

    // The version text inside the unpacked vornix.exe tells which archive it came from.
    bool UnpackedFrom(const std::string &version) {
        // The description has the version between ":" and "#@", so 0.9.2 would not match a file of
        // 0.9.21.
        return vxtest::ReadFile(C("TEMP/vornix.exe")).find(InstallerDescription(version)) != std::string::npos;
    }

    std::string CurrentPath() {
        char path[CCHMAXPATH] = "";
        QueryCurrentPath(path);
        return path;
    }
};

TEST_F(UnpackWorkerTest, OwnPackageIsUnpackedWithoutSearchingAndTheTargetBecomesCurrent) {
    // The neighbours carry higher versions than the stub. A worker that searched, or preferred the
    // newest, would unpack 0.9.30 or 0.9.31 and fail the version check.
    MakeSfxWithInstaller(C("DL/PKG.EXE"), "0.9.21");
    MakeSfxWithInstaller(C("DL/a.vxa"), "0.9.30");
    MakeSfxWithInstaller(C("DL/vornix-other.exe"), "0.9.31");

    EXPECT_EQ(UnpackInstaller("C:\\TEMP"), 0u);
    EXPECT_EQ(vxtest::ListDir(C("TEMP")), kInstallerFiles);
    EXPECT_TRUE(UnpackedFrom("0.9.21"));
    EXPECT_EQ(CurrentPath(), "C:\\TEMP");
}

// Each case: the files beside a stub that lacks package 30000, and which one must supply it.
struct FallbackCase {
    const char *name;
    // "dir" and "junk" are handled by the test itself; other values go to MakeSfxWithInstaller as
    // the version, where an empty one gives an archive with only package 1.
    std::vector<std::pair<std::string, std::string>> files; // name, installer version ("" none, "dir", "junk")
    ULONG expected;
    const char *from; // the version that must be unpacked, or null
};

class FallbackSearch : public UnpackWorkerTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackSearch, FindsTheInstallerBesideTheStub) {
    const FallbackCase &c = GetParam();
    // The empty version leaves package 30000 out of the stub, which is what sends the worker to
    // the neighbours.
    MakeSfxWithInstaller(C("DL/PKG.EXE"), "");
    for (const auto &file : c.files) {
        std::string host = C("DL/" + file.first);
        if (file.second == "dir") {
            // The directory has a candidate's name, so only its type can rule it out.
            vxtest::MakeDirs(host);
            vxtest::WriteFile(host + "/inside", "x");
        } else if (file.second == "junk") {
            vxtest::WriteFile(host, std::string(3000, 'j'));
        } else {
            MakeSfxWithInstaller(host, file.second);
        }
    }
    EXPECT_EQ(UnpackInstaller("C:\\TEMP"), c.expected);
    if (c.from != nullptr) {
        EXPECT_TRUE(UnpackedFrom(c.from));
    }
    // A failed search must leave nothing of the candidates it tried in the target.
    if (c.expected != 0) {
        EXPECT_EQ(vxtest::ListDir(C("TEMP")), std::vector<std::string>{});
    }
}

// In NoCandidate, setup.exe does hold a usable installer and is still not taken, because its name
// does not qualify. BrokenFirst and BrokenLast put the junk on either side of the good archive, so
// neither order may spoil the result. EveryCandidateFails expects the same code as having no
// candidate.
INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackSearch,
    ::testing::Values(
        FallbackCase{"VxaBeforeExe", {{"a.vxa", "0.9.22"}, {"vornix-setup.exe", "0.9.23"}}, 0, "0.9.22"},
        FallbackCase{"VxaInOtherCase", {{"A.VXA", "0.9.22"}}, 0, "0.9.22"},
        FallbackCase{"SelfInstallingExe", {{"vornix-setup.exe", "0.9.23"}}, 0, "0.9.23"},
        FallbackCase{"BrokenFirst", {{"broken.vxa", "junk"}, {"good.vxa", "0.9.24"}}, 0, "0.9.24"},
        FallbackCase{"BrokenLast", {{"good.vxa", "0.9.24"}, {"zbroken.vxa", "junk"}}, 0, "0.9.24"},
        FallbackCase{"VxaWithoutThePackage", {{"a.vxa", ""}, {"vornix-b.exe", "0.9.25"}}, 0, "0.9.25"},
        FallbackCase{"NoCandidate", {{"readme.txt", "junk"}, {"setup.exe", "0.9.26"}}, ERROR_FILE_NOT_FOUND,
                     nullptr},
        FallbackCase{"DirectoryIsNoCandidate", {{"x.vxa", "dir"}}, ERROR_FILE_NOT_FOUND, nullptr},
        FallbackCase{"EveryCandidateFails", {{"a.vxa", "junk"}, {"vornix-a.exe", ""}}, ERROR_FILE_NOT_FOUND,
                     nullptr}),
    vxtest::CaseName<FallbackCase>);

// The stub's own name fits the search, so it can turn up among its own neighbours. It has no
// package 30000, and that must not end the search before vornix-tools.exe is reached.
TEST_F(UnpackWorkerTest, StubNamedLikeACandidateIsTriedAndPassedOver) {
    MakeSfxWithInstaller(C("DL/vornix-setup.exe"), "");
    MakeSfxWithInstaller(C("DL/vornix-tools.exe"), "0.9.27");
    strcpy(StubExePath, "C:\\DL\\vornix-setup.exe");

    EXPECT_EQ(UnpackInstaller("C:\\TEMP"), 0u);
    EXPECT_TRUE(UnpackedFrom("0.9.27"));
}

TEST_F(UnpackWorkerTest, PackageWithoutTheExecutableKeepsTheOtherFiles) {
    std::string installer = scratch("no-exe");
    // An empty version here leaves out only vornix.exe. MakeSfxWithInstaller would drop the whole
    // package for it and start the fallback search, so the archive is built step by step.
    MakeInstallerDir(installer, "");
    MakeArchive(scratch("no-exe.vxa"), {{30000, installer}});
    MakeSfx(C("DL/PKG.EXE"), scratch("no-exe.vxa"));

    // The deletion stops at vornix.exe, the first name, which is not there.
    EXPECT_EQ(UnpackInstaller("C:\\TEMP"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(vxtest::ListDir(C("TEMP")),
              (std::vector<std::string>{"vornix.hlp", "vornix.ini", "vornix.tmf", "vxartl.dll"}));
}

// These packages unpack completely and are refused only when vornix.exe is examined: one is no
// executable, the other has too low a version. All five files must go again.
TEST_F(UnpackWorkerTest, RejectedInstallerIsDeleted) {
    struct Case {
        const char *version;
        ULONG expected;
    } cases[] = {
        {"text", ERROR_INVALID_EXE_SIGNATURE},
        {"0.9.13", SFXERR_INSTALLER_TOO_OLD},
    };
    for (const Case &c : cases) {
        std::string installer = scratch(std::string("rejected-") + c.version);
        MakeInstallerDir(installer, c.version);
        MakeArchive(installer + ".vxa", {{30000, installer}});
        // Overwrites the stub of the previous round; the target is empty again by then, as the
        // last check of each round demands.
        MakeSfx(C("DL/PKG.EXE"), installer + ".vxa");
        MakeSfxWithInstaller(C("DL/a.vxa"), "0.9.21"); // not searched: the stub has the package

        EXPECT_EQ(UnpackInstaller("C:\\TEMP"), c.expected) << c.version;
        EXPECT_EQ(vxtest::ListDir(C("TEMP")), std::vector<std::string>{}) << c.version;
    }
}

TEST_F(UnpackWorkerTest, FailuresBeforeTheExtractionAreReportedWithoutSearch) {
    // A usable neighbour: if the worker searched after these failures, it would return 0 instead
    // of the expected codes.
    MakeSfxWithInstaller(C("DL/a.vxa"), "0.9.21");
    struct Case {
        const char *name;
        std::string stubBytes; // empty: no stub file at all
        const char *target;
        ULONG expected;
    } cases[] = {
        {"no stub file", "", "C:\\TEMP", SFXERR_OPEN_ARCHIVE},
        {"stub without archive", std::string(5000, 's'), "C:\\TEMP", SFXERR_NO_ARCHIVE},
    };
    for (const Case &c : cases) {
        ::unlink(C("DL/PKG.EXE").c_str());
        // With empty bytes nothing is written, so after the unlink above there is no stub at all.
        if (!c.stubBytes.empty()) vxtest::WriteFile(C("DL/PKG.EXE"), c.stubBytes);
        EXPECT_EQ(UnpackInstaller(c.target), c.expected) << c.name;
        EXPECT_EQ(vxtest::ListDir(C("TEMP")), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(UnpackWorkerTest, MissingTargetDirectoryIsReportedWithoutSearch) {
    MakeSfxWithInstaller(C("DL/PKG.EXE"), "0.9.21");
    EXPECT_EQ(UnpackInstaller("C:\\NOWHERE"), ERROR_PATH_NOT_FOUND);
    // The current directory is still the one from SetUp, so a failed unpack does not move it.
    EXPECT_EQ(CurrentPath(), "C:\\DL");
}

// An entry begun and not written completely, or written with bytes that do not match its
// checksum, fails the whole unpack: every file written so far (not only the installer's
// names) is removed, nothing is probed, and the code says why.
struct BrokenEntryCase {
    const char *name;
    // A function rather than a finished entry, so the data is made inside the test, after the
    // check for the bzip2 program, and not while the parameters are set up.
    vxtest::EntryRecipe (*entry)();
};

vxtest::EntryRecipe Bomb() {
    uint64_t decoded = 0;
    return vxtest::ZeroBombEntry("bomb.bin", 5, 1ull << 30, &decoded);
}
vxtest::EntryRecipe StoredLonger() {
    vxtest::EntryRecipe e = vxtest::StoredEntry("longer.bin", "0123456789");
    e.size = 5;
    return e;
}
vxtest::EntryRecipe StoredShorter() {
    vxtest::EntryRecipe e = vxtest::StoredEntry("shorter.bin", "01234");
    e.size = 10;
    return e;
}
vxtest::EntryRecipe CorruptBzip2() {
    vxtest::EntryRecipe e = vxtest::Bzip2Entry("corrupt.bin", vxtest::MostlyLetters(50000, 3));
    e.data[e.data.size() / 2] ^= 0x55;
    return e;
}
// Bytes changed after the archive was made, the header left as it was: decoding cannot tell.
vxtest::EntryRecipe StoredNotItsChecksum() {
    vxtest::EntryRecipe e = vxtest::StoredEntry("changed.bin", vxtest::MostlyLetters(50000, 5));
    e.data[e.data.size() / 2] ^= 0x01;
    return e;
}
vxtest::EntryRecipe Bzip2NotItsChecksum() {
    std::string data = vxtest::MostlyLetters(50000, 6);
    uint32_t crc = vxtest::StoredEntry("changed.bin", data).crc;
    data[data.size() / 2] ^= 0x01;
    vxtest::EntryRecipe e = vxtest::Bzip2Entry("changed.bin", data);
    e.crc = crc;
    return e;
}
vxtest::EntryRecipe CutBzip2() {
    vxtest::EntryRecipe e = vxtest::Bzip2Entry("cut.bin", vxtest::MostlyLetters(50000, 4));
    e.data.resize(e.data.size() - 20);
    return e;
}

class BrokenEntry : public UnpackWorkerTest, public ::testing::WithParamInterface<BrokenEntryCase> {};

TEST_P(BrokenEntry, FailsTheUnpackWithInvalidDataAndLeavesNothing) {
    // Skips all five cases, including the stored ones that do not need the program.
    if (!vxtest::HaveBzip2Program()) GTEST_SKIP() << "no bzip2 program";
    // The broken entry comes after a file that is no installer name, and before another.
    MakeInstallerArchive(C("DL/PKG.EXE"), "0.9.21",
                         {vxtest::StoredEntry("readme.txt", "read me"), GetParam().entry(),
                          vxtest::StoredEntry("after.txt", "never written")});
    // Calls the extraction step directly, so no search for neighbours is involved in the result.
    EXPECT_EQ(ExtractInstaller(StubExePath, "C:\\TEMP"), ULONG(ERROR_INVALID_DATA));
    EXPECT_EQ(vxtest::ListDir(C("TEMP")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Entries, BrokenEntry,
                         ::testing::Values(BrokenEntryCase{"Bzip2Bomb", Bomb},
                                           BrokenEntryCase{"StoredLongerThanDeclared", StoredLonger},
                                           BrokenEntryCase{"StoredShorterThanDeclared", StoredShorter},
                                           BrokenEntryCase{"CorruptBzip2Data", CorruptBzip2},
                                           BrokenEntryCase{"Bzip2StreamCutShort", CutBzip2},
                                           BrokenEntryCase{"StoredNotItsChecksum", StoredNotItsChecksum},
                                           BrokenEntryCase{"Bzip2NotItsChecksum", Bzip2NotItsChecksum}),
                         vxtest::CaseName<BrokenEntryCase>);

// An installer entry of a method the stub may not unpack stops the unpack with SFXERR_METHOD
// and leaves nothing: one the method table does not hold, and one it holds for the tools only
// (the tests' "runs"). Neither is decoded as another method.
TEST_F(UnpackWorkerTest, AnEntryOfAMethodTheStubDoesNotUnpackFailsWithItsCodeAndLeavesNothing) {
    ASSERT_TRUE(vxtest::AddRunsMethod());
    struct Case {
        const char *name;
        uint16_t method;
    } cases[] = {{"unknown", 2}, {"runs", vxtest::RUNS_METHOD}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::EntryRecipe entry = vxtest::StoredEntry("vornix.hlp", "help text");
        entry.method = c.method;
        MakeInstallerArchive(C("DL/PKG.EXE"), "0.9.21", {vxtest::StoredEntry("readme.txt", "read me"), entry});
        EXPECT_EQ(ExtractInstaller(StubExePath, "C:\\TEMP"), ULONG(SFXERR_METHOD));
        EXPECT_EQ(vxtest::ListDir(C("TEMP")), std::vector<std::string>{});
    }
}

// Entries that are never begun are skipped as before: the rest of the package is the installer.
TEST_F(UnpackWorkerTest, EntriesRefusedForTheirNameOrNotCreatedAreSkipped) {
    // The first name climbs out of the target, the second starts at a drive root, and the third
    // needs a directory that does not exist. Only readme.txt can be created.
    MakeInstallerArchive(C("DL/PKG.EXE"), "0.9.21",
                         {vxtest::StoredEntry("..\\escaped.txt", "x"), vxtest::StoredEntry("C:\\rooted.txt", "x"),
                          vxtest::StoredEntry("nodir\\file.txt", "x"), vxtest::StoredEntry("readme.txt", "read me")});
    EXPECT_EQ(ExtractInstaller(StubExePath, "C:\\TEMP"), 0u);
    // "readme.txt" sorts before "vornix.exe", so it goes in front of the installer files.
    std::vector<std::string> expected = {"readme.txt"};
    expected.insert(expected.end(), kInstallerFiles.begin(), kInstallerFiles.end());
    EXPECT_EQ(vxtest::ListDir(C("TEMP")), expected);
    // C:\TEMP\.. is the root of C:, so either of the first two entries would show up here if it
    // had been written.
    EXPECT_EQ(vxtest::ListDir(CRoot()), (std::vector<std::string>{"DL", "TEMP"}));
}

// A neighbour that fails part-way is cleared away, so the next one unpacks into an empty target.
TEST_F(UnpackWorkerTest, ACandidateThatFailsPartWayLeavesACleanTargetForTheNext) {
    vxtest::ArchiveRecipe noInstaller;
    noInstaller.revision = 3;
    vxtest::PackageRecipe sample;
    sample.files = {vxtest::StoredEntry("sample.txt", "sample")};
    // The stub holds only the sample package, so the worker has to turn to a.vxa and then b.vxa.
    noInstaller.packages = {sample};
    vxtest::WriteFile(C("DL/PKG.EXE"), vxtest::BuildArchive(noInstaller));
    // The entry with the wrong size comes last, after the installer files and a-only.txt. If those
    // were not cleared, a-only.txt would appear in the final listing.
    MakeInstallerArchive(C("DL/a.vxa"), "0.9.30", {vxtest::StoredEntry("a-only.txt", "a"), StoredLonger()});
    MakeInstallerArchive(C("DL/b.vxa"), "0.9.21", {});

    EXPECT_EQ(UnpackInstaller("C:\\TEMP"), 0u);
    EXPECT_EQ(vxtest::ListDir(C("TEMP")), kInstallerFiles);
    EXPECT_TRUE(UnpackedFrom("0.9.21"));
}

// The third file the unpack creates, or its third write, fails with an errno of the layer's
// system calls; the code tells a full disk from other failures, and what was written goes.
struct LayerFailureCase {
    const char *name;
    bool onCreate; // the creation fails, else a write
    int error;
    ULONG expected;
};

class LayerFailure : public UnpackWorkerTest, public ::testing::WithParamInterface<LayerFailureCase> {};

TEST_P(LayerFailure, GivesItsCodeAndLeavesNothing) {
    const LayerFailureCase &c = GetParam();
    MakeInstallerArchive(C("DL/PKG.EXE"), "0.9.21",
                         {vxtest::StoredEntry("big.bin", vxtest::MostlyLetters(100000, 2))});
    const std::string under = C("TEMP/");
    auto below = [under](const std::string &path) { return path.compare(0, under.size(), under) == 0; };
    ULONG result = 0;
    int calls = 0;
    {
        vxtest::FailCall fault(c.onCreate ? vxtest::Call::open : vxtest::Call::write, c.error);
        fault.onCall(3);
        if (c.onCreate) {
            fault.onlyIf([below](const vxtest::CallSeen &open) {
                return (open.numbers.at(0) & O_CREAT) != 0 && below(open.paths.at(0));
            });
        } else {
            fault.onPathIf(below);
        }
        result = ExtractInstaller(StubExePath, "C:\\TEMP");
        calls = fault.calls();
    }
    vxtest::ResetLayerForTests();
    EXPECT_GE(calls, 3) << "the failure never happened";
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(vxtest::ListDir(C("TEMP")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LayerFailure,
    ::testing::Values(LayerFailureCase{"WriteOnAFullDisk", false, ENOSPC, ERROR_DISK_FULL},
                      LayerFailureCase{"WriteOverTheQuota", false, EDQUOT, ERROR_DISK_FULL},
                      LayerFailureCase{"WritePastTheFileSizeLimit", false, EFBIG, ERROR_DISK_FULL},
                      LayerFailureCase{"WriteError", false, EIO, ERROR_WRITE_FAULT},
                      LayerFailureCase{"CreationOnAFullDisk", true, ENOSPC, ERROR_DISK_FULL}),
    vxtest::CaseName<LayerFailureCase>);

} // namespace
