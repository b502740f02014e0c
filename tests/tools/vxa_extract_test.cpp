// vxa extract as packagers use it: every entry checked as vxa test checks it, no symbolic link
// followed below DIR (with openat2 and with the walk that stands in for it), entries picked by
// pattern, -k, -v, and the time and mode of what it writes.
#include "archive/checksum.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/case_name.h"
#include "vxa_fixture.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::EntryRecipe;
using vxtest::ReadFile;
using vxtest::RunResult;
using vxtest::StoredEntry;

namespace {

class Extract : public vxtest::VxaTool {
protected:
    // name: package 1 holding the entries.
    void writeArchive(const std::string &name, const std::vector<EntryRecipe> &files) {
        // Built from a recipe and not by vxa create, so that entries can carry sizes, checksums
        // and methods that are not true.
        vxtest::ArchiveRecipe recipe;
        recipe.revision = 3;
        vxtest::PackageRecipe package;
        package.files = files;
        recipe.packages = {package};
        vxtest::WriteFile(at(name), vxtest::BuildArchive(recipe));
    }
};

// Sets the umask of this process, and so of the vxa it starts, for the life of the object.
class ScopedUmask {
public:
    // umask sets the new mask and returns the previous one in the same call, which is the only
    // value needed to undo it.
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

private:
    mode_t old_;
};

struct DamagedCase {
    const char *name;
    EntryRecipe entry;     // named "bad.bin"
    std::string left;    // what its file holds afterwards
    std::string reason;  // behind "vxa: a.vxa: bad.bin: "
};

// Each entry starts out correct and is then spoiled in one place, so only that one check can
// object to it.
std::vector<DamagedCase> DamagedCases() {
    EntryRecipe longer = StoredEntry("bad.bin", "0123456789");
    // Ten bytes of data declared as five: extraction stops at the declared size and leaves
    // "01234". The next entry is the reverse, five bytes declared as ten, and leaves all it has.
    longer.size = 5;
    EntryRecipe shorter = StoredEntry("bad.bin", "01234");
    shorter.size = 10;
    EntryRecipe flipped = StoredEntry("bad.bin", "stored data");
    // Index 3 of "stored data" is 'r', 0x72; XOR 0x20 makes it 0x52, 'R', hence the "stoRed data"
    // expected below. The checksum field still belongs to the old bytes.
    flipped.data[3] ^= 0x20;
    EntryRecipe wrongCrc = StoredEntry("bad.bin", "stored data");
    wrongCrc.crc ^= 0x00010000;
    // The message shows the checksum of the bytes actually found first, then the one from the
    // entry's field, both as eight hex digits with leading zeros.
    auto checksum = [](const std::string &data, uint32_t expected) {
        char text[64];
        snprintf(text, sizeof text, "checksum %08x, %08x expected", VXChecksum(data.data(), data.size()), expected);
        return std::string(text);
    };
    return {
        {"SizeDeclaredTooSmall", longer, "01234", "longer than declared: more than 5 bytes"},
        {"SizeDeclaredTooLarge", shorter, "01234", "shorter than declared: fewer than 10 bytes"},
        {"FlippedByteInStoredData", flipped, "stoRed data", checksum("stoRed data", flipped.crc)},
        {"WrongChecksumField", wrongCrc, "stored data", checksum("stored data", wrongCrc.crc)},
    };
}

class Damaged : public Extract, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(Damaged, IsNamedMakesTheStatusOneAndItsFileStays) {
    const DamagedCase &c = GetParam();
    // The bad entry stands between two good ones, so the test sees both that earlier files survive
    // and that extraction goes on after the failure.
    writeArchive("a.vxa", {StoredEntry("first.txt", "first"), c.entry, StoredEntry("last.txt", "last")});
    RunResult r = vxa({"extract", "-q", "-C", "out", "a.vxa"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: a.vxa: bad.bin: " + c.reason + "\n");
    EXPECT_EQ(ReadFile(at("out/bad.bin")), c.left);
    EXPECT_EQ(ReadFile(at("out/first.txt")), "first");
    EXPECT_EQ(ReadFile(at("out/last.txt")), "last");
    // vxa test finds the same entry bad.
    EXPECT_EQ(vxa({"test", "-q", "a.vxa"}).exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Damaged, ::testing::ValuesIn(DamagedCases()), vxtest::CaseName<DamagedCase>);

TEST_F(Extract, AnUnknownMethodIsNamedAndNoFileIsMadeForIt) {
    EntryRecipe odd = StoredEntry("odd.bin", "data");
    // The archives here use 0 for stored and 1 for bzip2. An unknown method is refused before the
    // output file is created, unlike damaged data, which is noticed only while writing and leaves
    // a file behind.
    odd.method = 2;
    writeArchive("a.vxa", {odd, StoredEntry("next.txt", "next")});
    RunResult r = vxa({"extract", "-q", "-C", "out", "a.vxa"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: a.vxa: odd.bin: unknown compression method 2\n");
    EXPECT_EQ(vxtest::ListTree(at("out")), std::vector<std::string>{"next.txt"});
}

// Links that someone planted in the target before the extraction.
struct LinkCase {
    const char *name;
    std::vector<std::string> directories; // made below out/
    const char *link;                      // below out/
    const char *target;                    // of the link, relative to the link's directory
    const char *entry;                     // the entry that meets the link
    bool keep;                             // -k: a link is refused, not kept
};

// Followed, each link would lead out of out/. With docs/sub pointing to "../../elsewhere", the
// entry docs\sub\deep.txt would land in elsewhere/deep.txt. The link may be the first component, a
// deeper one or the file itself, and both separators must be seen as such. In the last case the
// target does not exist, so a plain create through the link would make it.
const LinkCase LINK_CASES[] = {
    {"FirstComponent", {}, "docs", "../elsewhere", "docs\\guide.txt", false},
    {"FirstOfSeveralComponents", {}, "docs", "../elsewhere", "docs\\sub\\deep.txt", false},
    {"DeeperComponent", {"docs"}, "docs/sub", "../../elsewhere", "docs\\sub\\deep.txt", false},
    {"DeeperComponentOtherSeparator", {"docs"}, "docs/sub", "../../elsewhere", "docs/sub/deep.txt", false},
    {"TheFileItself", {}, "readme.txt", "../elsewhere/victim", "readme.txt", false},
    {"TheFileItselfWithKeep", {}, "readme.txt", "../elsewhere/victim", "readme.txt", true},
    {"AFileThatDoesNotExistYet", {}, "new.txt", "../elsewhere/created", "new.txt", false},
};

// Each case with openat2 and with the walk of components that stands in where the kernel or a
// seccomp filter refuses openat2.
class PlantedLink : public Extract, public ::testing::WithParamInterface<std::tuple<LinkCase, bool>> {};

TEST_P(PlantedLink, IsRefusedAndNothingIsWrittenThroughIt) {
    const LinkCase &c = std::get<0>(GetParam());
    // The second parameter chooses the way: "1" in this variable makes vxa walk the components. It
    // is set in the test process, from which vxa inherits it.
    vxtest::ScopedEnv walk("VXA_NO_OPENAT2", std::get<1>(GetParam()) ? "1" : nullptr);
    writeArchive("a.vxa", {StoredEntry(c.entry, "planted?"), StoredEntry("ok.txt", "ok")});
    vxtest::MakeDirs(at("elsewhere/sub")); // a path through a link would find its directories
    vxtest::WriteFile(at("elsewhere/victim"), "victim");
    vxtest::MakeDirs(at("out"));
    for (const std::string &d : c.directories) vxtest::MakeDirs(at("out/" + d));
    ASSERT_EQ(symlink(c.target, at(std::string("out/") + c.link).c_str()), 0) << c.link;
    // Taken before the run, so that any file created through a link shows as a difference. The
    // listing holds names only, hence the separate look at the victim's content.
    std::vector<std::string> elsewhere = vxtest::ListTree(at("elsewhere"));

    std::vector<std::string> args = {"extract", "-q", "-C", "out", "a.vxa"};
    // Goes right behind the command word, among the options and ahead of the archive.
    if (c.keep) args.insert(args.begin() + 1, "-k");
    RunResult r = vxa(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, std::string("vxa: a.vxa: ") + c.entry + ": symbolic link in the output path refused; nothing "
                                                              "written\n");
    EXPECT_EQ(vxtest::ListTree(at("elsewhere")), elsewhere);
    EXPECT_EQ(ReadFile(at("elsewhere/victim")), "victim");
    // readlink does not terminate what it writes. The zeroed buffer and the size less one
    // guarantee a null for the string comparison.
    char target[256] = {};
    // Fails with -1 if the link was replaced by an ordinary file, so this also proves that it is
    // still a link.
    EXPECT_EQ(readlink(at(std::string("out/") + c.link).c_str(), target, sizeof target - 1),
              ssize_t(strlen(c.target)));
    EXPECT_STREQ(target, c.target) << "the link stays as it was";
    EXPECT_EQ(ReadFile(at("out/ok.txt")), "ok") << "the other entries are written";
}

// Seven cases times two ways give 14 tests. Each case comes twice, so the name needs the suffix to
// stay unique.
INSTANTIATE_TEST_SUITE_P(Cases, PlantedLink, ::testing::Combine(::testing::ValuesIn(LINK_CASES), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<LinkCase, bool>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Walk" : "_Openat2");
                         });

TEST_F(Extract, DirItselfMayBeALink) {
    writeArchive("a.vxa", {StoredEntry("docs\\guide.txt", "guide")});
    vxtest::MakeDirs(at("real"));
    // Only links below DIR are refused. DIR is the user's own choice, so a link there is followed
    // and the files arrive in real/.
    ASSERT_EQ(symlink("real", at("chosen").c_str()), 0);
    RunResult r = vxa({"extract", "-q", "-C", "chosen", "a.vxa"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(at("real/docs/guide.txt")), "guide");
}

TEST_F(Extract, ASpecialFileInTheWayIsNamedAndNotOpened) {
    writeArchive("a.vxa", {StoredEntry("pipe", "data"), StoredEntry("ok.txt", "ok")});
    vxtest::MakeDirs(at("out"));
    ASSERT_EQ(mkfifo(at("out/pipe").c_str(), 0600), 0);
    // Opening a FIFO for writing waits for a reader, and there is none; the limit of 60 seconds
    // turns such a hang into a failure.
    RunResult r = vxa({"extract", "-q", "-C", "out", "a.vxa"}, "", 60); // opening the FIFO would block
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: a.vxa: pipe: cannot create the output file: something that is not a file has its name\n");
    EXPECT_EQ(ReadFile(at("out/ok.txt")), "ok");
}

struct PatternCase {
    const char *name;
    std::vector<std::string> patterns;
    // Directories are listed too, with a slash at the end, so a directory made without need would
    // fail the case.
    std::vector<std::string> written; // the tree below out/
    const char *unmatched;            // the pattern named as matching nothing, or null
};

// A pattern has to cover the whole name, which is why "read" does not pick readme.txt; only a
// separator at the end, as in "docs\sub\", takes everything below. Letters match in either case,
// inside sets as well: [S-T] accepts the 't' of ".txt". Both separators are equal, and * runs
// across them, so "*.txt" reaches docs\sub\Deep.TXT. [!r] rejects a leading 'r' and accepts the
// 'd' of data.bin.
const PatternCase PATTERN_CASES[] = {
    {"StarCrossesSeparatorsAndCase", {"*.txt"}, {"docs/", "docs/Guide.txt", "docs/sub/", "docs/sub/Deep.TXT",
                                                  "readme.txt"}, nullptr},
    {"EitherSeparatorAndAnyCase", {"DOCS/GUIDE.TXT"}, {"docs/", "docs/Guide.txt"}, nullptr},
    {"BackslashPatternForASlashName", {"SRC\\*.c"}, {"src/", "src/main.c"}, nullptr},
    {"ADirectoryPicksWhatIsBelowIt", {"docs\\sub\\"}, {"docs/", "docs/sub/", "docs/sub/Deep.TXT"}, nullptr},
    {"QuestionMarkAndSet", {"?EADME.[S-T]xt"}, {"readme.txt"}, nullptr},
    {"NegatedSet", {"[!r]*.bin"}, {"data.bin"}, nullptr},
    {"APatternThatMatchesNothing", {"readme.txt", "*.doc"}, {"readme.txt"}, "*.doc"},
    {"APrefixIsNoMatch", {"read"}, {}, "read"},
};

class Patterns : public Extract, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(Patterns, PickTheEntriesTheyMatch) {
    const PatternCase &c = GetParam();
    writeArchive("a.vxa", {StoredEntry("docs\\Guide.txt", "guide"), StoredEntry("docs\\sub\\Deep.TXT", "deep"),
                           StoredEntry("readme.txt", "readme"), StoredEntry("src/main.c", "main"),
                           StoredEntry("data.bin", "data")});
    std::vector<std::string> args = {"extract", "-q", "-C", "out", "a.vxa"};
    args.insert(args.end(), c.patterns.begin(), c.patterns.end());
    RunResult r = vxa(args);
    EXPECT_EQ(vxtest::ListTree(at("out")), c.written);
    // A pattern without a match makes the status 1 but does not hold back the others: readme.txt
    // is still written beside the complaint about "*.doc".
    if (c.unmatched) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, std::string("vxa: a.vxa: ") + c.unmatched + ": no entry matches\n");
    } else {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Patterns, ::testing::ValuesIn(PATTERN_CASES), vxtest::CaseName<PatternCase>);

TEST_F(Extract, PatternsStartingWithADashFollowTheDoubleDash) {
    writeArchive("a.vxa", {StoredEntry("-v.txt", "dash"), StoredEntry("other.txt", "other")});
    // Behind the double dash "-v*" is a pattern. Read as the option -v it would print the names of
    // the files written, so the empty output matters here.
    RunResult r = vxa({"extract", "-q", "-C", "out", "--", "a.vxa", "-v*"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(vxtest::ListTree(at("out")), std::vector<std::string>{"-v.txt"});
}

TEST_F(Extract, KeepLeavesExistingFilesAndNamesThem) {
    writeArchive("a.vxa", {StoredEntry("readme.txt", "new readme"), StoredEntry("docs\\guide.txt", "guide")});
    vxtest::MakeDirs(at("out"));
    vxtest::WriteFile(at("out/readme.txt"), "mine");
    RunResult r = vxa({"extract", "-q", "-k", "-C", "out", "a.vxa"});
    // Keeping a file is what was asked for, so it gives a warning and leaves the status at 0, and
    // the remaining entries are extracted as usual.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "vxa: warning: a.vxa: readme.txt: kept: a file of that name exists\n");
    EXPECT_EQ(ReadFile(at("out/readme.txt")), "mine");
    EXPECT_EQ(ReadFile(at("out/docs/guide.txt")), "guide");
}

TEST_F(Extract, WithoutKeepAnExistingFileIsReplacedNotWrittenInto) {
    writeArchive("a.vxa", {StoredEntry("readme.txt", "new readme")});
    vxtest::MakeDirs(at("other"));
    vxtest::WriteFile(at("other/mine.txt"), "mine", 0444);
    vxtest::MakeDirs(at("out"));
    // Both names now share one inode. Truncating and rewriting out/readme.txt would change
    // other/mine.txt too, so the old name has to be given to a new file. Replacing also works on
    // the read-only mode 0444, since it needs write permission on the directory, not on the file.
    ASSERT_EQ(link(at("other/mine.txt").c_str(), at("out/readme.txt").c_str()), 0);
    RunResult r = vxa({"extract", "-q", "-C", "out", "a.vxa"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(at("out/readme.txt")), "new readme");
    EXPECT_EQ(ReadFile(at("other/mine.txt")), "mine") << "a hard link to the old file keeps its bytes";
}

TEST_F(Extract, VerbosePrintsEachFileWrittenOnStandardOutput) {
    writeArchive("a.vxa", {StoredEntry("docs\\guide.txt", "guide"), StoredEntry("readme.txt", "readme")});
    RunResult quiet = vxa({"extract", "-q", "-C", "out", "a.vxa"});
    EXPECT_EQ(quiet.out, "");
    // The slash behind "out" must not be doubled in the printed paths, and the backslash of the
    // entry name is printed as a slash, the way the file is found on disk.
    RunResult r = vxa({"extract", "-q", "-v", "-C", "out/", "a.vxa"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "out/docs/guide.txt\nout/readme.txt\n");
    vxtest::MakeDirs(at("here"));
    // Runs in here/ without -C, so the printed path has no directory in front. The archive is
    // given by its full path because the working directory is no longer the one that holds it.
    r = vxa({"extract", "-q", "-v", at("a.vxa"), "readme.txt"}, at("here"));
    EXPECT_EQ(r.out, "readme.txt\n");
}

// Files get the entry's time and 0666 less the umask; directories made on the way 0777 less it.
TEST_F(Extract, FilesGetTheEntrysTimeAndTheUsualMode) {
    std::vector<EntryRecipe> entries = {StoredEntry("old.txt", "old"), StoredEntry("dir\\sub\\late.txt", "late"),
                                      StoredEntry("empty", "")};
    // 4000000000 is above 2147483647; taken as a signed 32-bit number it would be -294967296, a
    // time before 1970. Zero is expected back as the time 0, not replaced by the current time.
    const uint32_t times[] = {1000000000u, 4000000000u, 0u}; // the second lies beyond 2038
    for (size_t i = 0; i < entries.size(); i++) entries[i].time1 = times[i];
    writeArchive("a.vxa", entries);
    // Worked out by clearing the mask's bits: 0666 less 022 is 0644 and 0777 less 022 is 0755;
    // less 077 they are 0600 and 0700.
    const struct {
        mode_t mask, file, directory;
    } masks[] = {{022, 0644, 0755}, {077, 0600, 0700}};
    for (const auto &m : masks) {
        SCOPED_TRACE("umask " + std::to_string(m.mask));
        // to_string prints decimal, so the directories are out18 and out63. Each mask gets its
        // own, as directories left from the first pass would keep their old mode.
        std::string out = "out" + std::to_string(m.mask);
        {
            // The block ends the changed umask right after the run, and also when the assertion
            // inside returns early.
            ScopedUmask mask(m.mask);
            RunResult r = vxa({"extract", "-q", "-C", out, "a.vxa"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
        const char *files[] = {"old.txt", "dir/sub/late.txt", "empty"};
        for (size_t i = 0; i < 3; i++) {
            struct stat st;
            ASSERT_EQ(stat(at(out + "/" + files[i]).c_str(), &st), 0) << files[i];
            // Masking with 07777 drops the file type but keeps the set-id and sticky bits, so one
            // of those set by mistake would be noticed.
            EXPECT_EQ(st.st_mode & 07777, m.file) << files[i];
            EXPECT_EQ((long long)st.st_mtime, (long long)times[i]) << files[i];
        }
        for (const char *d : {"dir", "dir/sub"}) {
            struct stat st;
            ASSERT_EQ(stat(at(out + "/" + d).c_str(), &st), 0) << d;
            EXPECT_EQ(st.st_mode & 07777, m.directory) << d;
        }
    }
}

} // namespace
