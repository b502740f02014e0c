// Start-up run end to end: which temporary directory the stub picks, arguments that change
// nothing, a system without Presentation Manager, and the search for another archive when the
// stub's own lacks the installer.
#include "testsupport/sfx_sandbox.h"
#include "testsupport/case_name.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ostream>

namespace e2e {
namespace {

// ---- The temporary directory --------------------------------------------------------------

struct TempDirCase {
    const char *name;
    // Handed to RunStub as the environment to add. A variable set to an empty string here is not
    // the same as one listed in unset: an empty TMP still wins and means the current directory.
    std::map<std::string, std::string> set;
    std::vector<std::string> unset;
    // Ends in a backslash in every row, roots included, because the program path is matched
    // against it as a prefix of the private directory's name.
    const char *parent;           // where the private directory is made, as the program path shows it
    // From here on the fields have defaults, so a row may stop after parent, as TmpWins does.
    const char *cwd = "C:\\DL";   // where the stub is started
    bool tmpOnT = false;          // drive T maps the host's /tmp
    const char *tmpSeen = "C:\\TEMP"; // TMP (and TEMP, when it is not set) as the installer gets it
};
// Found by googletest through argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const TempDirCase &c, std::ostream *os) { *os << c.name; }

// What a recorded loader call holds for a variable the installer did not get. It keeps "not there"
// apart from an empty value, which a row expects as "".
const char kUnset[] = "<unset>";

// The rows pin the order TMP, TEMP, TMPDIR, then the default. A row that tests a lower one lists
// the higher ones in unset, so that no value from elsewhere outranks it. Drive-relative example:
// from C:\WORK, C:TEMP gives C:\WORK\TEMP\, while D:TMP gives D:\TMP\, because the start directory
// says nothing about drive D.
const TempDirCase kTempDirCases[] = {
    // /tmp lies on no drive of the sandbox, so nothing is added and the stub's default stands.
    {"NoneSetMeansTheRootOfC", {}, {"TMP", "TEMP", "TMPDIR"}, "C:\\", "C:\\DL", false, kUnset},
    // As CONFIG.SYS sets them on OS/2: the installer gets them too.
    {"NoneSetAndTmpOnADriveMeansTmp", {}, {"TMP", "TEMP", "TMPDIR"}, "T:\\", "C:\\DL", true, "T:\\"},
    // Below the drive's current directory, as OS/2 reads such a path.
    {"DriveRelativeTmpIsBelowThatDrivesCurrentDirectory", {{"TMP", "C:TEMP"}}, {}, "C:\\WORK\\TEMP\\",
     "C:\\WORK", false, "C:TEMP"},
    {"DriveAloneIsThatDrivesCurrentDirectory", {{"TMP", "C:"}}, {}, "C:\\WORK\\", "C:\\WORK", false, "C:"},
    {"DriveRelativeOnAnotherDriveIsBelowItsRoot", {{"TMP", "D:TMP"}}, {}, "D:\\TMP\\", "C:\\WORK", false,
     "D:TMP"},
    {"TmpWins", {{"TMP", "C:\\TEMP"}, {"TEMP", "D:\\TMP"}, {"TMPDIR", "D:\\TMP"}}, {}, "C:\\TEMP\\"},
    {"EmptyTmpWinsOverTempAndMeansTheCurrentDirectory", {{"TMP", ""}, {"TEMP", "D:\\TMP"}}, {}, "C:\\DL\\",
     "C:\\DL", false, ""},
    {"TempWinsOverTmpdir", {{"TEMP", "D:\\TMP"}, {"TMPDIR", "C:\\TEMP"}}, {"TMP"}, "D:\\TMP\\", "C:\\DL", false,
     kUnset},
    {"TmpdirAlone", {{"TMPDIR", "D:\\TMP"}}, {"TMP", "TEMP"}, "D:\\TMP\\", "C:\\DL", false, kUnset},
    {"TrailingBackslashAddsNoSecondOne", {{"TMP", "D:\\TMP\\"}}, {}, "D:\\TMP\\", "C:\\DL", false, "D:\\TMP\\"},
};

// Links are resolved because the result is compared as text with the directory the loader ran in,
// which may name the target where /tmp is itself a link. If realpath fails, the plain name stands.
std::string HostTmp() {
    char canonical[PATH_MAX];
    return ::realpath("/tmp", canonical) != nullptr ? canonical : "/tmp";
}

class StartupTempDir : public ::testing::TestWithParam<TempDirCase> {};

// The directory is checked from two sides: as the OS/2 program path in the recorded
// DosStartSession call, and as the host directory the installer found itself in.
TEST_P(StartupTempDir, ThePrivateDirectoryIsMadeInTheChosenTemporaryDirectory) {
    const TempDirCase &c = GetParam();
    SfxSandbox box;
    // Made for all rows alike, before the run: some point TMP at D:\TMP, others start in C:\WORK
    // and expect its TEMP subdirectory.
    vxtest::MakeDirs(box.Host("D:\\TMP"));
    vxtest::MakeDirs(box.Host("C:\\WORK\\TEMP"));
    box.MakeSelfInstaller(kStub);
    RunOptions options;
    // This assignment replaces the whole map, so OS2_DRIVES can only be added after it.
    options.env = c.set;
    options.unset = c.unset;
    options.cwd = box.Host(c.cwd);
    // One variable carries the whole drive list, so C and D have to be repeated beside T.
    if (c.tmpOnT) options.env["OS2_DRIVES"] = "C=" + box.root() + "/c;D=" + box.root() + "/d;T=" + HostTmp();

    StubRun run = box.RunStub(kStub, options);

    EXPECT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();
    auto starts = run.calls("DosStartSession");
    // An assertion that ends the test, since starts[0] is read next and does not exist when
    // nothing was started.
    ASSERT_EQ(starts.size(), 1u) << run.boxText();
    std::string parent = c.parent;
    EXPECT_TRUE(SfxSandbox::IsPrivateProgram(starts[0]["program"], parent)) << starts[0]["program"];
    ASSERT_EQ(run.loaderCalls.size(), 1u);
    std::string privateDir = run.loaderCalls[0].cwd;
    // Cutting at the last slash leaves the parent: <root>/c/TEMP/VXSFX0000ABCD becomes
    // <root>/c/TEMP. For drive T the expected value is the same HostTmp() that went into
    // OS2_DRIVES.
    EXPECT_EQ(privateDir.substr(0, privateDir.rfind('/')), c.tmpOnT ? HostTmp() : box.Host(parent));
    EXPECT_EQ(run.loaderCalls[0].ini, "embedded");
    EXPECT_EQ(run.loaderCalls[0].tmp, c.tmpSeen);
    if (c.set.count("TEMP") == 0) { EXPECT_EQ(run.loaderCalls[0].temp, c.tmpOnT ? c.tmpSeen : kUnset); }
    EXPECT_FALSE(vxtest::FileExists(privateDir)) << "the private directory is removed after the run";
}

INSTANTIATE_TEST_SUITE_P(Environments, StartupTempDir, ::testing::ValuesIn(kTempDirCases),
                         vxtest::CaseName<TempDirCase>);

// Both runs share one sandbox, so the plain run serves as the yardstick for the one with
// arguments.
TEST(Startup, ArgumentsGivenToTheStubChangeNothing) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    StubRun plain = box.RunStub(kStub);
    RunOptions withArgs;
    // -S is also an option the stub itself gives the installer, so forwarded arguments would show
    // up as a second archive in the inputs checked below. An argument with a space and an empty
    // one are there for the quoting.
    withArgs.args = {"--help", "-S", "C:\\OTHER.VXA", "two words", ""};
    StubRun given = box.RunStub(kStub, withArgs);

    for (const StubRun *run : {&plain, &given}) {
        EXPECT_EQ(run->exitCode(), 0) << run->result.err;
        EXPECT_EQ(run->boxCount(), 0) << run->boxText();
        EXPECT_EQ(run->result.out, "");
        ASSERT_EQ(run->calls("DosStartSession").size(), 1u);
        EXPECT_EQ(run->calls("DosStartSession")[0]["inputs"], "-I -S C:\\DL\\PKG.EXE");
    }
    // The sandbox's own list gathers the calls of both runs, unlike the loaderCalls of a single
    // StubRun.
    ASSERT_EQ(box.LoaderCalls().size(), 2u);
    EXPECT_EQ(box.LoaderCalls()[0].args, box.LoaderCalls()[1].args);
}

// ---- No Presentation Manager --------------------------------------------------------------

TEST(Startup, WithoutPresentationManagerNothingIsUnpackedAndTheBoxCannotShow) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    RunOptions options;
    options.env["OS2_PM"] = "none";

    StubRun run = box.RunStub(kStub, options);

    // The loop ends without a result: 15023, in a box that cannot be shown.
    EXPECT_EQ(run.exitCode(), 255);
    ASSERT_EQ(run.boxCount(), 1);
    EXPECT_EQ(run.boxText(), e2e::GenericMessage(15023));
    // The attempt is recorded with its text all the same; 0xFFFF is MBID_ERROR, the answer of
    // WinMessageBox when it fails.
    EXPECT_EQ(run.calls("WinMessageBox")[0].num("result"), 0xFFFF);
    EXPECT_EQ(run.result.err, "Vornix: Error: " + e2e::GenericMessage(15023) + "\n")
        << "no box, so the message goes to standard error";
    // The failure comes before any work: no thread, no session, no installer, and no private
    // directory left in C:\TEMP.
    EXPECT_TRUE(run.calls("DosCreateThread").empty());
    EXPECT_TRUE(run.calls("DosStartSession").empty());
    EXPECT_TRUE(run.loaderCalls.empty());
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty());
}

TEST(Startup, AMessageThatCannotBeShownEndsWith255) {
    SfxSandbox box;
    // Gives the stub a message of its own to deliver, so the text expected below is the one about
    // this directory and not 15023.
    box.Register("D:\\NOWHERE");
    box.MakeSelfInstaller(kStub);
    RunOptions options;
    options.env["OS2_PM"] = "none";
    StubRun run = box.RunStub(kStub, options);
    // The rows further down that find no installer show their box and end with 1; 255 is for a box
    // that failed.
    EXPECT_EQ(run.exitCode(), 255);
    EXPECT_EQ(run.boxText(), e2e::InvalidDirectoryMessage("D:\\NOWHERE"));
    EXPECT_EQ(run.result.err, "Vornix: Error: " + e2e::InvalidDirectoryMessage("D:\\NOWHERE") + "\n");
    // The registered entry is gone from the profile even though the message reached no box.
    EXPECT_EQ(box.ProfileText(), SfxSandbox::ProfileWithoutEntry());
}

// ---- The search for another archive -------------------------------------------------------

enum class Kind { Archive, ArchiveWithoutInstaller, SelfInstaller, NoArchive, Directory };

struct Neighbour {
    const char *name; // in C:\DL beside the stub, or a full OS/2 path
    Kind kind;
};

struct FallbackCase {
    const char *name;
    const char *stub;         // the stub's name in C:\DL
    // When false the stub still carries a valid archive, but with the sample package alone.
    bool stubHasInstaller;
    std::vector<Neighbour> neighbours;
    // Must repeat the neighbour's name exactly as written there, path and case included, or be
    // "embedded" for the stub's own installer.
    const char *origin;       // whose installer ran, or null: none was found
    const char *cwd = "C:\\DL"; // where the stub is started
};
void PrintTo(const FallbackCase &c, std::ostream *os) { *os << c.name; }

// File names matter here: broken.vxa sorts before good.vxa and zbroken.vxa after it, and the stub
// called vornix-a.exe is named like a self-installer, so the search meets the stub itself before
// vornix-b.exe.
const FallbackCase kFallbackCases[] = {
    {"OwnInstallerWinsOverArchivesAbout", "PKG.EXE", true,
     {{"a.vxa", Kind::Archive}, {"vornix-setup.exe", Kind::SelfInstaller}}, "embedded"},
    {"ArchiveBesideTheStub", "PKG.EXE", false, {{"a.vxa", Kind::Archive}}, "a.vxa"},
    {"ArchivesComeBeforeSelfInstallers", "PKG.EXE", false,
     {{"a.vxa", Kind::Archive}, {"vornix-setup.exe", Kind::SelfInstaller}}, "a.vxa"},
    {"SelfInstallerBesideTheStub", "PKG.EXE", false, {{"vornix-setup.exe", Kind::SelfInstaller}},
     "vornix-setup.exe"},
    {"BrokenArchiveTriedFirstIsPassedOver", "PKG.EXE", false,
     {{"broken.vxa", Kind::NoArchive}, {"good.vxa", Kind::Archive}}, "good.vxa"},
    {"BrokenArchiveTriedLastDoesNotMatter", "PKG.EXE", false,
     {{"zbroken.vxa", Kind::NoArchive}, {"good.vxa", Kind::Archive}}, "good.vxa"},
    {"ArchiveWithoutTheInstallerIsPassedOver", "PKG.EXE", false,
     {{"a.vxa", Kind::ArchiveWithoutInstaller}, {"b.vxa", Kind::Archive}}, "b.vxa"},
    {"TheStubItselfIsACandidateThatFails", "vornix-a.exe", false, {{"vornix-b.exe", Kind::SelfInstaller}},
     "vornix-b.exe"},
    {"ADirectoryNamedLikeAnArchiveIsNoCandidate", "PKG.EXE", false, {{"x.vxa", Kind::Directory}}, nullptr},
    {"NoCandidateAtAll", "PKG.EXE", false, {{"readme.txt", Kind::NoArchive}}, nullptr},
    {"NamesMatchWhateverTheirCase", "PKG.EXE", false, {{"GOOD.VXA", Kind::Archive}}, "GOOD.VXA"},
    {"SelfInstallerNamesMatchWhateverTheirCase", "PKG.EXE", false, {{"VORNIX-SETUP.EXE", Kind::SelfInstaller}},
     "VORNIX-SETUP.EXE"},
    // The search looks in the directory the stub was started from, not in the stub's own.
    {"TheCurrentDirectoryIsSearched", "PKG.EXE", false, {{"C:\\WORK\\a.vxa", Kind::Archive}}, "C:\\WORK\\a.vxa",
     "C:\\WORK"},
    {"TheStubsOwnDirectoryIsNotSearched", "PKG.EXE", false,
     {{"a.vxa", Kind::Archive}, {"C:\\WORK\\readme.txt", Kind::NoArchive}}, nullptr, "C:\\WORK"},
};

class StartupFallback : public ::testing::TestWithParam<FallbackCase> {};

// Each installer is built with its origin in it, and the loader reports that origin back as ini,
// which tells whose installer really ran.
TEST_P(StartupFallback, TheInstallerComesFromTheFirstArchiveThatHasIt) {
    const FallbackCase &c = GetParam();
    SfxSandbox box;
    const std::string stub = std::string("C:\\DL\\") + c.stub;
    if (c.stubHasInstaller) box.MakeSelfInstaller(stub);
    else box.MakeSelfInstaller(stub, std::vector<e2e::Package>{box.SamplePackage()});
    // Rows that start in C:\WORK need it before the neighbours are written there and before the
    // stub is started in it.
    vxtest::MakeDirs(box.Host(c.cwd));
    for (const Neighbour &n : c.neighbours) {
        const std::string os2Path = std::string(n.name).find('\\') != std::string::npos
                                        ? std::string(n.name)
                                        : std::string("C:\\DL\\") + n.name;
        InstallerSpec recipe;
        recipe.origin = n.name;
        std::vector<e2e::Package> packages = {box.SamplePackage()};
        // The other kinds keep the sample package only, which is what makes
        // ArchiveWithoutInstaller readable yet useless to the search.
        if (n.kind == Kind::Archive || n.kind == Kind::SelfInstaller)
            packages.push_back(box.InstallerPackage(recipe));
        switch (n.kind) {
        case Kind::Archive:
        case Kind::ArchiveWithoutInstaller: box.MakeArchive(box.Host(os2Path), packages); break;
        case Kind::SelfInstaller: box.MakeSelfInstaller(os2Path, packages); break;
        case Kind::NoArchive: vxtest::WriteFile(box.Host(os2Path), "no archive in here\n"); break;
        case Kind::Directory: vxtest::MakeDirs(box.Host(os2Path)); break;
        }
    }

    RunOptions options;
    options.cwd = box.Host(c.cwd);
    StubRun run = box.RunStub(stub, options);

    // Handled first and left by return, because the comparison with c.origin below must not be
    // given a null pointer.
    if (c.origin == nullptr) {
        EXPECT_EQ(run.exitCode(), 1);
        EXPECT_EQ(run.boxText(), e2e::InstallFirstMessage());
        EXPECT_TRUE(run.loaderCalls.empty());
        return;
    }
    EXPECT_EQ(run.exitCode(), 0) << run.result.err << run.boxText();
    ASSERT_EQ(run.loaderCalls.size(), 1u) << run.boxText();
    EXPECT_EQ(run.loaderCalls[0].ini, c.origin);
    // The archive named on the command line is still the stub itself.
    EXPECT_EQ(run.loaderCalls[0].args, "-I -S " + stub);
    EXPECT_TRUE(vxtest::ListDir(box.Host("C:\\TEMP")).empty());
}

INSTANTIATE_TEST_SUITE_P(Directories, StartupFallback, ::testing::ValuesIn(kFallbackCases),
                         vxtest::CaseName<FallbackCase>);

} // namespace
} // namespace e2e
