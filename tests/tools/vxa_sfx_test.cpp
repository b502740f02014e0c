// vxa sfx: a stub with the archive behind it and the header copy at the probe position; the
// result carries the run bit and opens through the probe, whatever the stub holds.
#include "archive/header_search.h"
#include "archive/vxarchive.h"
#include "vxa_fixture.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::JsonValue;
using vxtest::ReadFile;

namespace {

// Each instance takes a pair: the stub's length in bytes and the revision the plain archive is
// created with. Two lengths and two revisions combine to four runs of the test.
class Sfx : public vxtest::VxaTool, public ::testing::WithParamInterface<std::tuple<size_t, int>> {};

TEST_P(Sfx, OutputRunsAndOpensThroughTheProbe) {
    size_t stubLength = std::get<0>(GetParam());
    int revision = std::get<1>(GetParam());
    writeInputs(vxtest::BaseTree());
    writeInputs({{"vornix.exe", "MZ installer"}});
    // The stub carries the magic bytes and a revision-2 header, as a reader program might: a
    // scan from offset 0 would stop there.
    std::string stub = "MZ" + vxtest::Compressible(stubLength - 2, 9);
    // The bytes go in at offset 16, so the leading MZ that marks the stub as a program survives.
    // The write needs a stub of at least 22 bytes, and the shortest used here has 3000.
    const unsigned char decoy[] = {0x77, 0x04, 0x02, 0xBE, 0x02, 0x00};
    memcpy(&stub[16], decoy, sizeof decoy);
    vxtest::WriteFile(at("stub"), stub);
    ASSERT_EQ(vxa({"create", "--revision", std::to_string(revision), "plain.vxa", "--package", "1", "base",
                   "--package", "30000", "vornix.exe"})
                  .exitCode,
              0);
    // The listing of the plain archive is the baseline: the offsets and file counts found in
    // setup.exe are checked against it below.
    JsonValue plain = listJson("plain.vxa");

    vxtest::RunResult r = vxa({"sfx", "stub", "plain.vxa", "setup.exe"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(at("setup.exe").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the run bit";
    std::string bytes = ReadFile(at("setup.exe"));
    // This size check comes first because the comparisons that follow assume a whole stub with at
    // least one 572-byte header behind it.
    ASSERT_GE(bytes.size(), stub.size() + 572);
    EXPECT_EQ(bytes.compare(0, stub.size(), stub), 0) << "the stub comes first, unchanged";
    // 572 % 512 is 60, so the file must end 60 bytes past a multiple of 512. The 572-byte header
    // copy that ends it then starts at size - 572, which is a multiple of 512.
    EXPECT_EQ(bytes.size() % 512, 572u % 512) << "the copy ends the file at the probe position";

    JsonValue sfx = listJson("setup.exe");
    // The result is revision 4 for both parameters, so a revision 3 archive is raised on the way
    // while a revision 4 one keeps its number.
    EXPECT_EQ(sfx["revision"].integer(), 4);
    EXPECT_EQ(sfx["headerOffset"].integer(), (long long)VXProbePosition(bytes.size()));
    // Offsets count from the start of the file, so the packages move by the stub's length plus
    // whatever the header grew. With a 3000-byte stub that is 3040 for revision 3 and 3000 for
    // revision 4.
    long long moved = (long long)stubLength + (revision == 3 ? 40 : 0); // revision 3 gains its extension
    ASSERT_EQ(sfx["packages"].items.size(), 2u);
    for (size_t p = 0; p < 2; p++) {
        EXPECT_EQ(sfx["packages"][p]["offset"].integer(), plain["packages"][p]["offset"].integer() + moved);
        EXPECT_EQ(sfx["packages"][p]["files"].items.size(), plain["packages"][p]["files"].items.size());
    }
    // The original header still lies directly behind the stub, and list reports that place as well
    // as the copy found by the probe.
    EXPECT_NE(vxa({"list", "setup.exe"}).out.find("archive it names is at offset " + std::to_string(stubLength)),
              std::string::npos);

    EXPECT_EQ(vxa({"test", "setup.exe"}).exitCode, 0);
    ASSERT_EQ(vxa({"extract", "-C", "out", "setup.exe"}).exitCode, 0);
    // Index 2 relies on the order of BaseTree: that element has to stay the file which is
    // extracted as docs/big.bin.
    EXPECT_EQ(ReadFile(at("out/docs/big.bin")), vxtest::BaseTree()[2].data);

    // The same file is also read through the VXArchive class in this process, not only by the vxa
    // program. A return of 0 means success, and package 30000 is looked up by its number, as it is
    // the second one in the file.
    VXArchive archive;
    ASSERT_EQ(archive.open(at("setup.exe").c_str()), 0u);
    vxtest::MakeDirs(at("stub-out"));
    // The prefix ends in a slash because the expected file is the prefix and the entry name put
    // together: stub-out/ and vornix.exe.
    std::string prefix = at("stub-out/");
    EXPECT_EQ(archive.extractPackageTo(archive.findPackage(30000), prefix.c_str(), nullptr, nullptr), 0u);
    archive.close();
    EXPECT_EQ(ReadFile(at("stub-out/vornix.exe")), "MZ installer");
}

// 250001 bytes: beyond the scan's reach, so only the probe can find the archive.
INSTANTIATE_TEST_SUITE_P(StubsAndRevisions, Sfx,
                         ::testing::Combine(::testing::Values(size_t(3000), size_t(250001)), ::testing::Values(3, 4)));

class SfxInput : public vxtest::VxaTool {};

// Three refusals run in one directory, for a junk archive, a self-installing file given as archive
// and a stub that does not exist. The listing at the end covers all three outputs at once, so
// a.exe from the one good run must be the only executable in it.
TEST_F(SfxInput, ArchiveThatIsNotPlainIsRefusedAndNothingWritten) {
    writeInputs({{"stub", "MZ stub"}, {"junk.vxa", std::string(2000, 'j')}, {"f.txt", "f"}});
    vxtest::RunResult r = vxa({"sfx", "stub", "junk.vxa", "out.exe"});
    EXPECT_EQ(r.exitCode, 1);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the message begins with this text. What follows it is left open.
    EXPECT_EQ(r.err.rfind("vxa: junk.vxa: not a plain archive", 0), 0u) << r.err;
    EXPECT_FALSE(vxtest::FileExists(at("out.exe")));

    // A self-installing file is not a plain archive either: sfx takes what create wrote.
    ASSERT_EQ(vxa({"create", "a.vxa", "--package", "1", "f.txt"}).exitCode, 0);
    ASSERT_EQ(vxa({"sfx", "stub", "a.vxa", "a.exe"}).exitCode, 0);
    EXPECT_EQ(vxa({"sfx", "stub", "a.exe", "b.exe"}).exitCode, 1);

    r = vxa({"sfx", "missing-stub", "a.vxa", "c.exe"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: missing-stub: No such file or directory\n");
    EXPECT_EQ(vxtest::ListDir(dir.path()),
              (std::vector<std::string>{"a.exe", "a.vxa", "f.txt", "junk.vxa", "stub"}))
        << "no output and no temporary file left behind";
}

// sfx checks its stub (a program that holds no archive yet) and never writes over an input.
struct StubCase {
    // It becomes the last part of the test's name through the lambda at the instantiation, so it
    // must be unique in the list and hold only letters and digits.
    const char *label;
    std::vector<std::string> args; // behind "sfx"
    int exitCode;
    const char *errStart; // expected start of standard error ("" when none)
};

// The file names in a case's arguments refer to the files which the test body creates, so a new
// case can use only those or has to add its own there.
class SfxStub : public vxtest::VxaTool, public ::testing::WithParamInterface<StubCase> {};

TEST_P(SfxStub, IsCheckedBeforeAnythingIsWritten) {
    // The ELF literal is split behind \x7f because a hex escape swallows every hex digit after it,
    // and E is one. The padding of 600 bytes gives the three program stubs some length behind
    // their marks.
    writeInputs({{"f.txt", "f"},
                 {"elf", std::string("\x7f" "ELF") + std::string(600, 'e')},
                 {"mz", "MZ" + std::string(600, 'm')},
                 {"lx", "LX" + std::string(600, 'l')},
                 {"text", "#!/bin/sh\necho not a stub\n"}});
    ASSERT_EQ(vxa({"create", "a.vxa", "--package", "1", "f.txt"}).exitCode, 0);
    // This file serves twice: as a stub that already holds an archive, and as a bystander whose
    // bytes must not change.
    ASSERT_EQ(vxa({"sfx", "mz", "a.vxa", "setup.exe"}).exitCode, 0);
    // The link gives the archive a second name, so a check of OUT that compared only names would
    // miss that both are one file.
    ASSERT_EQ(symlink("a.vxa", at("link.vxa").c_str()), 0);
    // The snapshot is taken after the last input exists and before the command under test, so a
    // difference later can come only from that command.
    std::vector<std::string> before = vxtest::ListDir(dir.path());
    std::string archive = ReadFile(at("a.vxa")), setup = ReadFile(at("setup.exe"));

    std::vector<std::string> args = {"sfx"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    vxtest::RunResult r = vxa(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    EXPECT_EQ(r.err.rfind(GetParam().errStart, 0), 0u) << r.err;
    EXPECT_EQ(ReadFile(at("a.vxa")), archive) << "the inputs stay as they were";
    EXPECT_EQ(ReadFile(at("setup.exe")), setup);
    // A refused case must leave the listing as it was, temporary files included. The cases that
    // succeed all name out.exe as output, which is why the other branch can test that name.
    if (GetParam().exitCode != 0) {
        EXPECT_EQ(vxtest::ListDir(dir.path()), before) << "nothing written";
    } else {
        EXPECT_EQ(vxa({"test", "out.exe"}).exitCode, 0);
    }
}

// Exit status 1 stands for a stub whose content is refused, and --force lifts both of those
// refusals, whether it is given before or after the file names. Status 2 stands for a command line
// that is wrong in itself: OUT is one of the inputs, or an option is unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, SfxStub,
    ::testing::Values(StubCase{"Elf", {"elf", "a.vxa", "out.exe"}, 0, ""},
                      StubCase{"DosHeader", {"mz", "a.vxa", "out.exe"}, 0, ""},
                      StubCase{"LxHeader", {"lx", "a.vxa", "out.exe"}, 0, ""},
                      StubCase{"NotAProgram", {"text", "a.vxa", "out.exe"}, 1, "vxa: text: not an executable"},
                      StubCase{"NotAProgramForced", {"--force", "text", "a.vxa", "out.exe"}, 0, ""},
                      StubCase{"HoldsAnArchive", {"setup.exe", "a.vxa", "out.exe"}, 1,
                               "vxa: setup.exe: already holds an archive"},
                      StubCase{"HoldsAnArchiveForced", {"setup.exe", "a.vxa", "out.exe", "--force"}, 0, ""},
                      StubCase{"OutIsTheStub", {"mz", "a.vxa", "mz"}, 2, "vxa: sfx: OUT mz is also an input"},
                      StubCase{"OutIsTheArchive", {"mz", "a.vxa", "a.vxa"}, 2, "vxa: sfx: OUT a.vxa is also an input"},
                      StubCase{"OutLinksToTheArchive", {"mz", "a.vxa", "link.vxa"}, 2,
                               "vxa: sfx: OUT link.vxa is also an input"},
                      StubCase{"UnknownOption", {"--frce", "mz", "a.vxa", "out.exe"}, 2, "vxa: sfx: unknown option"}),
    [](const ::testing::TestParamInfo<StubCase> &info) { return std::string(info.param.label); });

} // namespace

namespace {

// create --sfx: the archive and the self-installing file in one step, byte for byte what
// create and then sfx make, with the stub named or the one vxa finds beside itself.
class OneStep : public vxtest::VxaTool {
protected:
    // The packages are given in the same order as in createSfx, 30000 before 1. The tests compare
    // whole files byte for byte, so both commands have to describe the same archive.
    void SetUp() override {
        writeInputs(vxtest::BaseTree());
        writeInputs({{"inst/vornix.exe", "MZ installer"}});
        ASSERT_EQ(vxa({"create", "-q", "plain.vxa", "--package", "30000", "inst", "--package", "1", "base"}).exitCode,
                  0);
    }
    // create --sfx with the options before OUT, in the scratch directory or with vxa from bin.
    vxtest::RunResult createSfx(const std::vector<std::string> &options, const std::string &out,
                                const std::string &program = "") {
        // The program's path is the first argument, so a test can run a copy of vxa from another
        // directory and see where that copy looks for its stub.
        std::vector<std::string> args = {program.empty() ? vxtest::BinPath("vxa") : program, "create", "-q"};
        args.insert(args.end(), options.begin(), options.end());
        for (const char *w : {"--package", "30000", "inst", "--package", "1", "base"}) args.push_back(w);
        // OUT belongs behind the options and before the first --package. Three words come before
        // the options, so with --sfx=stub and -j2 it is inserted at index 5, directly behind -j2.
        args.insert(args.begin() + 3 + long(options.size()), out);
        return vxtest::Run(args, {{"OS2_USER_INI", dir / "OS2.INI"}, {"OS2_PM", "headless"}}, {}, dir.path());
    }
};

TEST_F(OneStep, CreateSfxIsCreateThenSfx) {
    std::string stub = "MZ" + vxtest::Compressible(3000, 9);
    vxtest::WriteFile(at("stub"), stub);
    // The two-step files are made first, one for each stub, and serve as the reference for the
    // one-step results.
    ASSERT_EQ(vxa({"sfx", "stub", "plain.vxa", "two-steps.exe"}).exitCode, 0);
    ASSERT_EQ(vxa({"sfx", vxtest::BinPath("os2stub"), "plain.vxa", "built.exe"}).exitCode, 0);
    struct Case {
        std::vector<std::string> options;
        std::string expected; // the two-step file it must equal
    } cases[] = {
        {{"--sfx=stub"}, "two-steps.exe"},
        {{"--sfx=" + at("stub"), "-j2"}, "two-steps.exe"},
        {{"--sfx"}, "built.exe"}, // the build tree's os2stub, beside vxa
    };
    for (const Case &c : cases) {
        vxtest::RunResult r = createSfx(c.options, "setup.exe");
        // A failed run must end the test here: setup.exe from the round before is still in place,
        // and the first two cases expect the same bytes.
        ASSERT_EQ(r.exitCode, 0) << c.options[0] << ": " << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(ReadFile(at("setup.exe")) == ReadFile(at(c.expected))) << c.options[0];
        struct stat st;
        ASSERT_EQ(stat(at("setup.exe").c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR) << "the run bit";
        vxtest::RunResult tested = vxa({"test", "-q", "setup.exe"});
        EXPECT_EQ(tested.exitCode, 0) << tested.err;
    }
    // The summary counts what was written: the whole self-installing file.
    vxtest::RunResult r = vxa({"create", "--sfx=stub", "s.exe", "--package", "1", "base"});
    char out[32];
    // A kB is 1000 bytes here and is shown with one decimal, so a file of 3572 bytes would read
    // 3.6 kB. This run leaves out -q because the summary is what it looks at.
    snprintf(out, sizeof out, " in, %.1f kB out, ", double(ReadFile(at("s.exe")).size()) / 1e3);
    EXPECT_NE(r.err.find(out), std::string::npos) << out << " in " << r.err;
}

TEST_F(OneStep, AStubThatWillNotDoLeavesNothing) {
    vxtest::WriteFile(at("text"), "just text");
    vxtest::WriteFile(at("stub"), "MZ stub");
    ASSERT_EQ(vxa({"sfx", "stub", "plain.vxa", "selfinst.exe"}).exitCode, 0);
    // The first three cases fail on the stub file itself and give 1; the last two are usage errors
    // and give 2. Each text is compared as the start of the message only.
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"--sfx=text"}, 1, "vxa: text: not an executable (ELF, MZ or LX); nothing written (--force takes it all the same)\n"},
        {{"--sfx=selfinst.exe"}, 1, "vxa: selfinst.exe: already holds an archive; nothing written"},
        {{"--sfx=missing"}, 1, "vxa: missing: No such file or directory\n"},
        {{"--sfx="}, 2, "vxa: create: --sfx=STUB needs a STUB"},
        {{"--force"}, 2, "vxa: create: --force goes with --sfx"},
    };
    for (const Case &c : cases) {
        vxtest::RunResult r = createSfx(c.options, "out.exe");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.options[0] << ": " << r.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_FALSE(vxtest::FileExists(at("out.exe"))) << c.options[0];
    }
    // The same text file that was refused above is taken with --force, and its nine bytes must
    // open the result unchanged.
    vxtest::RunResult forced = createSfx({"--sfx=text", "--force"}, "out.exe");
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(ReadFile(at("out.exe")).compare(0, 9, "just text"), 0);
    // The listing comes after the refused runs and the forced one, so out.exe may be the only name
    // they added.
    EXPECT_EQ(vxtest::ListDir(dir.path()), (std::vector<std::string>{"base", "inst", "out.exe", "plain.vxa",
                                                                      "selfinst.exe", "stub", "text"}))
        << "no temporary file is left";
}

// As installed: vxa in PREFIX/bin finds PREFIX/lib/vxa/os2stub; without it, it names where it looked.
TEST_F(OneStep, AnInstalledVxaFindsItsStub) {
    vxtest::MakeDirs(at("prefix/bin"));
    vxtest::MakeDirs(at("prefix/lib/vxa"));
    // The program is copied so that its own location is the prefix. cp carries the execute
    // permission over to the copy, which has to be run next.
    ASSERT_EQ(vxtest::Run({"/bin/cp", vxtest::BinPath("vxa"), at("prefix/bin/vxa")}).exitCode, 0);
    vxtest::RunResult none = createSfx({"--sfx"}, "setup.exe", at("prefix/bin/vxa"));
    EXPECT_EQ(none.exitCode, 1);
    // The first run comes before the stub is installed, to get the message with both places. The
    // path keeps its bin/.. part, as it is built from the program's directory and not resolved.
    EXPECT_NE(none.err.find("no stub installed: neither " + at("prefix/bin/../lib/vxa/os2stub") + " nor " +
                            at("prefix/bin/os2stub") + " (name one with --sfx=STUB)"),
              std::string::npos)
        << none.err;
    EXPECT_FALSE(vxtest::FileExists(at("setup.exe")));
    ASSERT_EQ(vxtest::Run({"/bin/cp", vxtest::BinPath("os2stub"), at("prefix/lib/vxa/os2stub")}).exitCode, 0);
    vxtest::RunResult found = createSfx({"--sfx"}, "setup.exe", at("prefix/bin/vxa"));
    ASSERT_EQ(found.exitCode, 0) << found.err;
    // The reference is made by the vxa of the build tree with the same os2stub, so equal bytes
    // show that the installed copy picked up that stub.
    ASSERT_EQ(vxa({"sfx", vxtest::BinPath("os2stub"), "plain.vxa", "two-steps.exe"}).exitCode, 0);
    EXPECT_TRUE(ReadFile(at("setup.exe")) == ReadFile(at("two-steps.exe")));
}

} // namespace
