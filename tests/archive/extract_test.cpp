// VXArchive::extractPackage: what lands on disk, which entries are skipped, and the codes that stop it.
#include "archive/vxarchive.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"
#include "testsupport/decoded_entries.h"
#include "testsupport/case_name.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/join_cases.h"
#include "testsupport/runs_method.h"
#include "testsupport/sandbox.h"
#include "support/errors.h"
#include "support/pathutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::ArchiveRecipe;
using vxtest::Bzip2Entry;
using vxtest::EntryRecipe;
using vxtest::PackageRecipe;
using vxtest::ReadFile;
using vxtest::StoredEntry;
using vxtest::ZeroBombEntry;

namespace {

// An archive in dir/t.vxa, extracted with dir/out as the current directory, as the stub does.
class Extraction : public ::testing::Test {
protected:
    // The old directory is read before the change, since TearDown needs it to go back. Entry names
    // are relative, so the change is what makes them land in out(). ChangeDirectory takes
    // drive-letter paths, hence the "C:" in front.
    void SetUp() override {
        vxtest::MakeDirs(out());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        startDir = cwd;
        ASSERT_EQ(ChangeDirectory(("C:" + out()).c_str()), 0u);
    }
    std::string out() const { return dir / "out"; }
    std::string outFile(const std::string &name) const { return out() + "/" + name; }

    // The code returned is open's when opening fails and extractPackage's otherwise, so a test
    // that expects an error must choose one that tells the two apart. Without outcomes both the
    // callback and its context are null.
    uint32_t OpenAndExtract(const ArchiveRecipe &recipe, uint16_t number, std::vector<std::string> *outcomes = nullptr) {
        vxtest::WriteFile(dir / "t.vxa", BuildArchive(recipe));
        uint32_t result = archive.open((dir / "t.vxa").c_str());
        if (result != 0) return result;
        opened = true;
        return archive.extractPackage(number, outcomes ? Collect : nullptr, outcomes);
    }
    // Turns each report into "outcome:copyResult" in numbers, so "0:0" is an entry written without
    // trouble. It is static because extractPackage takes a plain function with a context pointer,
    // which here is the caller's vector.
    static bool Collect(void *context, const VXEntryReport *report) {
        auto *outcomes = static_cast<std::vector<std::string> *>(context);
        outcomes->push_back(std::to_string(uint32_t(report->outcome)) + ":" +
                            std::to_string(uint32_t(report->copyResult)));
        return true;
    }
    // Runs before the fixture's members are destroyed, so the process has left the scratch
    // directory by the time dir goes.
    void TearDown() override {
        if (opened) archive.close();
        ChangeDirectory(("C:" + startDir).c_str());
    }

    vxtest::ScratchDir dir;
    std::string startDir;
    VXArchive archive;
    // Set only after open has returned 0; a test that calls archive.open itself must set it too,
    // or TearDown will not close the archive.
    bool opened = false;
};

// The number 30000 is what most tests pass to the extraction; a test that gives another here is
// about how packages are looked up.
ArchiveRecipe OnePackage(std::vector<EntryRecipe> files, uint16_t number = 30000) {
    ArchiveRecipe recipe;
    recipe.revision = 3;
    PackageRecipe p;
    p.number = number;
    p.files = std::move(files);
    recipe.packages = {p};
    return recipe;
}

using vxtest::JoinCase;

// WithParamInterface is used in place of TestWithParam because Extraction already derives from
// Test, and a second Test base would be ambiguous.
class Joins : public Extraction, public ::testing::WithParamInterface<JoinCase> {};

// A stored or bzip2 entry whose data decode to other than the declared size.
struct SizeCase {
    const char *name;
    uint16_t method;
    std::string data;      // what the data decode to
    uint32_t size;         // what the header declares
    // The reason expected beside VX_ENTRY_COPY_FAILED; no case here expects success.
    VXCopyResult copyResult;
    size_t kept;           // bytes of data on disk afterwards
};

class DeclaredSize : public Extraction, public ::testing::WithParamInterface<SizeCase> {};

} // namespace

TEST_F(Extraction, StoredAndBzip2ProgramStreamsComeOutByteForByte) {
    if (!vxtest::HaveBzip2Program()) GTEST_SKIP() << "no bzip2 program";
    // 300000 bytes fill twelve chunks of 0x6000 (24576) and part of a thirteenth. Level 1 splits
    // them into several bzip2 blocks, while level 9 holds them in one, so both ways through the
    // decoder are used.
    std::string big = vxtest::MostlyLetters(300000, 1); // several 0x6000 chunks each way
    ASSERT_EQ(OpenAndExtract(OnePackage({StoredEntry("stored.bin", big), Bzip2Entry("level1.bin", big, 1),
                                         Bzip2Entry("level9.bin", big, 9), StoredEntry("small.txt", "hello")}),
                             30000),
              0u);
    EXPECT_EQ(ReadFile(outFile("stored.bin")), big);
    EXPECT_EQ(ReadFile(outFile("level1.bin")), big);
    EXPECT_EQ(ReadFile(outFile("level9.bin")), big);
    EXPECT_EQ(ReadFile(outFile("small.txt")), "hello");
    struct stat st;
    ASSERT_EQ(stat(outFile("small.txt").c_str(), &st), 0);
    // Extracted files can be read and written by their owner alone, with no execute bit.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Extraction, MissingPackageWritesNothing) {
    // The archive holds package 5 only. The empty directory shows that the lookup fails before any
    // output is created.
    EXPECT_EQ(OpenAndExtract(OnePackage({StoredEntry("a", "x")}, 5), 30000), uint32_t(SFXERR_NO_PACKAGE));
    EXPECT_TRUE(vxtest::ListDir(out()).empty());
}

TEST_F(Extraction, FirstOfTwoPackagesWithTheSameNumberWins) {
    ArchiveRecipe recipe = OnePackage({StoredEntry("first.txt", "1")}, 3);
    PackageRecipe second;
    // Both packages carry number 3, so the lookup must stop at the first match; second.txt would
    // appear if it went on or took the last.
    second.number = 3;
    second.files = {StoredEntry("second.txt", "2")};
    recipe.packages.push_back(second);
    ASSERT_EQ(OpenAndExtract(recipe, 3), 0u);
    EXPECT_EQ(vxtest::ListDir(out()), (std::vector<std::string>{"first.txt"}));
}

TEST_F(Extraction, EntryInAMissingDirectoryIsSkippedAndTheRestWritten) {
    // The backslash in nodir\b.txt separates directories even on a host that uses slashes, and the
    // directory is not created for it. The content of c.txt shows that the walk stepped over the
    // skipped entry's data to the right place.
    ASSERT_EQ(OpenAndExtract(OnePackage({StoredEntry("a.txt", "A"), StoredEntry("nodir\\b.txt", "B"),
                                         StoredEntry("c.txt", "C")}),
                             30000),
              0u);
    EXPECT_EQ(vxtest::ListDir(out()), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(ReadFile(outFile("c.txt")), "C");
}

TEST_F(Extraction, EntriesWithCompSizeZeroGiveEmptyFiles) {
    EntryRecipe stored = StoredEntry("empty-stored", "");
    // Built as a stored entry and then relabelled, because Bzip2Entry would give data even for
    // empty text: a bzip2 stream has a header and a trailer of its own.
    EntryRecipe bzip2 = StoredEntry("empty-bzip2", "");
    bzip2.method = VX_METHOD_BZIP2;
    std::vector<std::string> outcomes;
    ASSERT_EQ(OpenAndExtract(OnePackage({stored, bzip2, StoredEntry("after", "ok")}), 30000, &outcomes), 0u);
    EXPECT_TRUE(vxtest::FileExists(outFile("empty-stored")));
    EXPECT_TRUE(vxtest::FileExists(outFile("empty-bzip2")));
    EXPECT_EQ(ReadFile(outFile("empty-bzip2")), "");
    EXPECT_EQ(ReadFile(outFile("after")), "ok");
    EXPECT_EQ(outcomes, (std::vector<std::string>{"0:0", "0:0", "0:0"}));
}

TEST_F(Extraction, CorruptBzip2EntryIsSkippedAndTheNextReadFromItsPlace) {
    if (!vxtest::HaveBzip2Program()) GTEST_SKIP() << "no bzip2 program";
    std::string text = vxtest::MostlyLetters(200000, 4);
    EntryRecipe bad = Bzip2Entry("bad.bin", text);
    // XOR with a nonzero value is sure to change the byte while the length stays the same, so the
    // next header is still where the archive says. The decoder may stop at any point, so the test
    // asks only for less than the full text.
    bad.data[bad.data.size() / 2] ^= 0x55;
    std::vector<std::string> outcomes;
    ASSERT_EQ(OpenAndExtract(OnePackage({bad, Bzip2Entry("good.bin", "good data")}), 30000, &outcomes), 0u);
    EXPECT_LT(ReadFile(outFile("bad.bin")).size(), text.size());
    EXPECT_EQ(ReadFile(outFile("good.bin")), "good data");
    ASSERT_EQ(outcomes.size(), 2u);
    // The 4 is the outcome's number written out, here and in the next test, so renumbering the
    // outcomes breaks both.
    EXPECT_EQ(outcomes[0], "4:" + std::to_string(uint32_t(VX_COPY_BZIP2_DATA)));
}

TEST_F(Extraction, DataLongerThanTheStreamAreWrittenAndTheNextEntryFound) {
    if (!vxtest::HaveBzip2Program()) GTEST_SKIP() << "no bzip2 program";
    EntryRecipe longer = Bzip2Entry("long.txt", "the text");
    longer.data += "trailing bytes in the same chunk";
    EntryRecipe longest = Bzip2Entry("longest.txt", "more text");
    // 0x9000 bytes are more than one 0x6000 chunk, so here whole reads hold nothing but surplus,
    // unlike the entry above. Both texts come out complete, yet both entries count as failed, and
    // the walk moves on by the stored length and not by where the stream ended.
    longest.data += std::string(0x9000, 'z'); // the extra bytes reach into the next chunk
    std::vector<std::string> outcomes;
    ASSERT_EQ(OpenAndExtract(OnePackage({longer, longest, StoredEntry("next.txt", "next")}), 30000, &outcomes), 0u);
    EXPECT_EQ(ReadFile(outFile("long.txt")), "the text");
    EXPECT_EQ(ReadFile(outFile("longest.txt")), "more text");
    EXPECT_EQ(ReadFile(outFile("next.txt")), "next");
    std::string failed = "4:" + std::to_string(uint32_t(VX_COPY_DATA_LONG));
    EXPECT_EQ(outcomes, (std::vector<std::string>{failed, failed, "0:0"}));
}

TEST_F(Extraction, Bzip2StreamCutShortKeepsWhatWasDecoded) {
    if (!vxtest::HaveBzip2Program()) GTEST_SKIP() << "no bzip2 program";
    EntryRecipe cut = Bzip2Entry("cut.bin", vxtest::MostlyLetters(1000, 2));
    // A bzip2 stream ends with a 6-byte end mark and a 4-byte checksum, so losing 6 bytes cuts
    // into that trailer and leaves the compressed block whole. The test asks only that the file
    // exists, not how much it holds.
    cut.data.resize(cut.data.size() - 6);
    ASSERT_EQ(OpenAndExtract(OnePackage({cut, StoredEntry("next", "n")}), 30000), 0u);
    EXPECT_TRUE(vxtest::FileExists(outFile("cut.bin")));
    EXPECT_EQ(ReadFile(outFile("next")), "n");
}

TEST_F(Extraction, ExistingFileIsEmptiedAndRewritten) {
    // The old content is far longer than the new, so leftovers would show if the file were
    // overwritten without being emptied.
    vxtest::WriteFile(outFile("a.txt"), std::string(5000, 'o'));
    ASSERT_EQ(OpenAndExtract(OnePackage({StoredEntry("a.txt", "new")}), 30000), 0u);
    EXPECT_EQ(ReadFile(outFile("a.txt")), "new");
}

TEST_F(Extraction, UnsafeNamesAreRefusedLikeFilesThatCannotBeCreated) {
    std::string outside = dir / "outside.txt";
    // The first two names climb from out/ to the very file checked below, one with backslashes and
    // one through a subdirectory with slashes. The next three are absolute, rooted at a backslash
    // and relative to a drive. In "fine..name" the dots are only part of a component, so it is
    // kept.
    std::vector<EntryRecipe> files = {
        StoredEntry("..\\outside.txt", "escaped"),  StoredEntry("sub/../../outside.txt", "escaped"),
        StoredEntry(outside, "absolute"),           StoredEntry("\\outside.txt", "rooted"),
        StoredEntry("C:outside.txt", "drive"),      StoredEntry("fine..name", "kept"),
    };
    std::vector<std::string> outcomes;
    // A refused name counts against its entry alone: the call still returns 0 and the last entry
    // is written.
    ASSERT_EQ(OpenAndExtract(OnePackage(files), 30000, &outcomes), 0u);
    EXPECT_FALSE(vxtest::FileExists(outside));
    EXPECT_EQ(vxtest::ListDir(out()), (std::vector<std::string>{"fine..name"}));
    std::string refused = std::to_string(uint32_t(VX_ENTRY_UNSAFE_NAME)) + ":0";
    EXPECT_EQ(outcomes, (std::vector<std::string>{refused, refused, refused, refused, refused, "0:0"}));
}

TEST_F(Extraction, SymbolicLinkAtTheOutputPathIsNotFollowed) {
    std::string target = dir / "target.txt";
    vxtest::WriteFile(target, "untouched");
    ASSERT_EQ(symlink(target.c_str(), outFile("link.txt").c_str()), 0);
    // The link stands where the first entry would be written. Opening it in the usual way would
    // put "payload" into target.txt, outside the output directory.
    ASSERT_EQ(OpenAndExtract(OnePackage({StoredEntry("link.txt", "payload"), StoredEntry("b", "b")}), 30000), 0u);
    EXPECT_EQ(ReadFile(target), "untouched");
    EXPECT_EQ(ReadFile(outFile("b")), "b");
}

TEST_F(Extraction, OutputPathOver255BytesSkipsTheEntry) {
    // 4 bytes of prefix and 252 of name make 256, while the name alone would fit. The default path
    // is put in front as it is, with no separator, which is why the second file is called pre-ok.
    ArchiveRecipe recipe = OnePackage({StoredEntry(std::string(252, 'L'), "x"), StoredEntry("ok", "y")});
    recipe.defaultPath = "pre-"; // with it the first name is one byte too many
    std::vector<std::string> outcomes;
    ASSERT_EQ(OpenAndExtract(recipe, 30000, &outcomes), 0u);
    EXPECT_EQ(outcomes[0], std::to_string(uint32_t(VX_ENTRY_PATH_TOO_LONG)) + ":0");
    EXPECT_EQ(ReadFile(outFile("pre-ok")), "y");
}

TEST_F(Extraction, MethodTwoAfterTwoGoodEntriesStopsAndLeavesAnEmptyFile) {
    EntryRecipe third = StoredEntry("c.txt", "never");
    // The output file is created before the method is refused, so c.txt is left behind empty.
    // Unlike a name that is refused, an unknown method ends the whole extraction, and d.txt is not
    // reached.
    third.method = 2;
    ASSERT_EQ(OpenAndExtract(OnePackage({StoredEntry("a.txt", "A"), StoredEntry("b.txt", "B"), third,
                                         StoredEntry("d.txt", "D")}),
                             30000),
              uint32_t(SFXERR_METHOD));
    EXPECT_EQ(vxtest::ListDir(out()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(ReadFile(outFile("a.txt")), "A");
    EXPECT_EQ(ReadFile(outFile("c.txt")), "");
}

// A method of the table that the stub may not unpack (the tests' "runs") stops the extraction
// as a method the table does not hold does; the library decodes it all the same for others.
TEST_F(Extraction, AMethodTheStubMayNotUnpackStopsItAsAnUnknownOneDoes) {
    ASSERT_TRUE(vxtest::AddRunsMethod());
    // The entry is made from the plain text first, so that its header describes the 10 decoded
    // bytes; only then are the method and the stored data replaced by the encoded form.
    EntryRecipe runs = StoredEntry("c.txt", "aaaabbbbcc");
    runs.method = vxtest::RUNS_METHOD;
    runs.data = vxtest::RunsOf(runs.data);
    std::vector<std::string> outcomes;
    ASSERT_EQ(OpenAndExtract(OnePackage({StoredEntry("a.txt", "A"), runs, StoredEntry("d.txt", "D")}), 30000,
                             &outcomes),
              uint32_t(SFXERR_METHOD));
    // Two reports for three entries: the one that stops the extraction is still reported, the one
    // behind it is not.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"0:0", std::to_string(uint32_t(VX_ENTRY_BAD_METHOD)) + ":0"}));
    EXPECT_EQ(vxtest::ListDir(out()), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(ReadFile(outFile("c.txt")), "");

    const VXPackHeader *package = archive.findPackage(30000);
    ASSERT_NE(package, nullptr);
    VXEntryIterator it = archive.entries(package);
    // Two steps bring the iterator to the second entry, c.txt, whose header and data offset are
    // used below.
    ASSERT_TRUE(it.next() && it.next());
    std::string decoded;
    auto keep = [](void *context, const void *data, unsigned long size) {
        // Returning the full size tells the decoder that the sink took everything.
        static_cast<std::string *>(context)->append(static_cast<const char *>(data), size);
        return long(size);
    };
    EXPECT_EQ(archive.decodeEntryAt(it.dataOffset(), it.header(), VXSink{keep, &decoded}), VX_COPY_OK);
    EXPECT_EQ(decoded, "aaaabbbbcc");
}

TEST_F(Extraction, WrongFileMagicMidPackageStopsAndKeepsEarlierFiles) {
    EntryRecipe second = StoredEntry("b.txt", "B");
    // The signature is checked before any output is created, so b.txt does not appear at all, in
    // contrast to the empty file an unknown method leaves. The a.txt on disk shows that open had
    // accepted the archive and the walk found the fault.
    second.magic = 0x1234;
    ASSERT_EQ(OpenAndExtract(OnePackage({StoredEntry("a.txt", "A"), second, StoredEntry("c.txt", "C")}), 30000),
              uint32_t(SFXERR_BAD_HEADER));
    EXPECT_EQ(vxtest::ListDir(out()), (std::vector<std::string>{"a.txt"}));
}

TEST_F(Extraction, ChecksumIsNotVerified) {
    EntryRecipe wrong = StoredEntry("a.txt", "A");
    // Flipping one bit is sure to make the header's checksum wrong. Neither the result nor the
    // file changes; comparing checksums is left to callers that decode the entries themselves.
    wrong.crc ^= 1;
    ASSERT_EQ(OpenAndExtract(OnePackage({wrong}), 30000), 0u);
    EXPECT_EQ(ReadFile(outFile("a.txt")), "A");
}

TEST_F(Extraction, PackageCanBeExtractedTwice) {
    ASSERT_EQ(OpenAndExtract(OnePackage({StoredEntry("a.txt", "A")}), 30000), 0u);
    // With the first copy removed, the file read below can only come from the second call, which
    // has to start again at the package's first entry.
    unlink(outFile("a.txt").c_str());
    EXPECT_EQ(archive.extractPackage(30000), 0u);
    EXPECT_EQ(ReadFile(outFile("a.txt")), "A");
}

TEST_F(Extraction, ArchiveCutInsideStoredDataWritesWhatWasRead) {
    // The archive shrinks after open: the stored copy reads short and writes what it got.
    ASSERT_EQ(OpenAndExtract(OnePackage({StoredEntry("a.txt", "A"), StoredEntry("b.bin", std::string(1000, 'b'))}),
                             30000),
              0u);
    std::string bytes = ReadFile(dir / "t.vxa");
    unlink(outFile("b.bin").c_str());
    // The data of b.bin stand at the end of the archive, so cutting 400 bytes leaves 600 of its
    // 1000. No header has to be read after them, which is why the extraction can still return 0.
    ASSERT_EQ(truncate((dir / "t.vxa").c_str(), off_t(bytes.size() - 400)), 0);
    EXPECT_EQ(archive.extractPackage(30000), 0u) << "the cut entry is the package's last";
    EXPECT_EQ(ReadFile(outFile("b.bin")), std::string(600, 'b'));
}

TEST_F(Extraction, VerifyReportsSizeAndChecksumOfEveryEntry) {
    if (!vxtest::HaveBzip2Program()) GTEST_SKIP() << "no bzip2 program";
    ArchiveRecipe recipe = OnePackage({StoredEntry("a", "alpha"), Bzip2Entry("b", "bravo")});
    vxtest::WriteFile(dir / "t.vxa", BuildArchive(recipe));
    ASSERT_EQ(archive.open((dir / "t.vxa").c_str()), 0u);
    opened = true;
    std::vector<uint64_t> sizes;
    std::vector<bool> crcOk;
    // Starts at 1 so that the 0 asserted below must have been stored by DecodeEntries.
    uint32_t walk = 1;
    for (const vxtest::DecodedEntry &e : vxtest::DecodeEntries(archive, archive.findPackage(30000), &walk)) {
        // The size and checksum in e come from the decoded bytes; the checksum is compared here
        // with the one the header declares.
        sizes.push_back(e.size);
        crcOk.push_back(e.crc == e.header.crc && e.copyResult == VX_COPY_OK);
    }
    ASSERT_EQ(walk, 0u);
    EXPECT_EQ(sizes, (std::vector<uint64_t>{5, 5}));
    EXPECT_EQ(crcOk, (std::vector<bool>{true, true}));
    EXPECT_TRUE(vxtest::ListDir(out()).empty()) << "verification writes nothing";
}

// Each part may be harmless alone; the joined path is what gets written.
TEST_P(Joins, TheJoinedPathIsCheckedNotItsParts) {
    const JoinCase &c = GetParam();
    // Files of these names may already exist in the host's root, so the test asks that nothing
    // there has changed, not that nothing is there.
    bool rootFiles[] = {vxtest::FileExists("/x.txt"), vxtest::FileExists("/z")};
    ArchiveRecipe recipe = OnePackage({StoredEntry(c.entry, "data")});
    recipe.defaultPath = c.defaultPath;
    std::vector<std::string> outcomes;
    ASSERT_EQ(OpenAndExtract(recipe, 30000, &outcomes), 0u);
    std::string outcome = std::to_string(uint32_t(c.written ? VX_ENTRY_WRITTEN : VX_ENTRY_UNSAFE_NAME)) + ":0";
    EXPECT_EQ(outcomes, std::vector<std::string>{outcome});
    // The whole scratch directory is listed, not just out/, so a file that climbed one level shows
    // up. The list is in sorted order, so a written file belongs between "out/" and "t.vxa".
    std::vector<std::string> tree = {"out/", "t.vxa"};
    if (c.written) tree.insert(tree.begin() + 1, std::string("out/") + c.written);
    EXPECT_EQ(vxtest::ListTree(dir.path()), tree);
    if (c.written) { EXPECT_EQ(ReadFile(outFile(c.written)), "data"); }
    EXPECT_EQ(vxtest::FileExists("/x.txt"), rootFiles[0]);
    EXPECT_EQ(vxtest::FileExists("/z"), rootFiles[1]);
}

INSTANTIATE_TEST_SUITE_P(Paths, Joins, ::testing::ValuesIn(vxtest::kJoinCases), vxtest::CaseName<JoinCase>);
// The path is the default path and the name put together directly. "x." and ".y" give x..y, a
// plain name. "x" and "..\z" give x..\z, which has no component that is just "..", but the name
// has one by itself and the entry is refused.
INSTANTIATE_TEST_SUITE_P(MorePaths, Joins,
                         ::testing::Values(JoinCase{"ColonAnywhere", "", "a:b", nullptr},
                                           JoinCase{"DotDotInTheNameAlone", "x", "..\\z", nullptr},
                                           JoinCase{"DotDotInTheDefaultPath", "..\\", "z", nullptr},
                                           JoinCase{"DotsThatMakeNoDotDotComponent", "x.", ".y", "x..y"}),
                         vxtest::CaseName<JoinCase>);

// At most size bytes reach the disk; the entry fails and the next one is still written.
TEST_P(DeclaredSize, DataThatDecodeToOtherThanTheirSizeFailTheEntry) {
    const SizeCase &c = GetParam();
    if (c.method == VX_METHOD_BZIP2 && !vxtest::HaveBzip2Program()) GTEST_SKIP() << "no bzip2 program";
    EntryRecipe entry = c.method == VX_METHOD_BZIP2 ? Bzip2Entry("e.bin", c.data) : StoredEntry("e.bin", c.data);
    // Only the declared size is changed; the stored data and their length stay as they were, so
    // the next entry keeps its place.
    entry.size = c.size;
    std::vector<std::string> outcomes;
    ASSERT_EQ(OpenAndExtract(OnePackage({entry, StoredEntry("next", "n")}), 30000, &outcomes), 0u);
    std::string failed = std::to_string(uint32_t(VX_ENTRY_COPY_FAILED)) + ":" + std::to_string(uint32_t(c.copyResult));
    EXPECT_EQ(outcomes, (std::vector<std::string>{failed, "0:0"}));
    // For data that are too short, kept is their full length; for data that are too long, it is
    // the declared size.
    EXPECT_EQ(ReadFile(outFile("e.bin")), c.data.substr(0, c.kept));
    EXPECT_EQ(ReadFile(outFile("next")), "n");
}

// In the case of 0x6001 bytes the declared size ends exactly with the first chunk, so the surplus
// byte arrives alone in the next read and must still be noticed. An empty bzip2 entry has a valid
// stream that decodes to nothing, so it fails as too short and not as corrupt.
INSTANTIATE_TEST_SUITE_P(
    StoredAndBzip2, DeclaredSize,
    ::testing::Values(SizeCase{"StoredLonger", VX_METHOD_STORED, "0123456789", 5, VX_COPY_LONGER, 5},
                      SizeCase{"StoredShorter", VX_METHOD_STORED, "01234", 10, VX_COPY_SHORTER, 5},
                      SizeCase{"StoredLongerByOneByteBehindAFullChunk", VX_METHOD_STORED,
                               vxtest::MostlyLetters(0x6001, 3), 0x6000, VX_COPY_LONGER, 0x6000},
                      SizeCase{"StoredDeclaringNothing", VX_METHOD_STORED, "abc", 0, VX_COPY_LONGER, 0},
                      SizeCase{"Bzip2Longer", VX_METHOD_BZIP2, "hello world", 5, VX_COPY_LONGER, 5},
                      SizeCase{"Bzip2Shorter", VX_METHOD_BZIP2, "hello", 11, VX_COPY_SHORTER, 5},
                      SizeCase{"Bzip2LongerByManyChunks", VX_METHOD_BZIP2, vxtest::MostlyLetters(300000, 8), 100000,
                               VX_COPY_LONGER, 100000},
                      SizeCase{"Bzip2WithoutDataDeclaringBytes", VX_METHOD_BZIP2, "", 3, VX_COPY_SHORTER, 0}),
    vxtest::CaseName<SizeCase>);

// A few hundred bytes that decode to a gigabyte of zeros, declaring 5: 5 bytes are written and
// decoding stops there; the next entry is read from its place.
TEST_F(Extraction, ABzip2BombIsCutAtItsDeclaredSize) {
    uint64_t decoded = 0;
    EntryRecipe bomb = ZeroBombEntry("bomb.bin", 5, 1ull << 30, &decoded);
    // These two checks make sure that the fixture is a bomb: a gigabyte or more once decoded, from
    // under 2000 bytes.
    ASSERT_GE(decoded, 1ull << 30);
    ASSERT_LT(bomb.data.size(), 2000u);
    // One MiB leaves ample room for the small archive and the 5 bytes of output, but not for the
    // decoded stream.
    vxtest::FileSizeLimit limit(1 << 20);
    std::vector<std::string> outcomes;
    ASSERT_EQ(OpenAndExtract(OnePackage({bomb, StoredEntry("next", "n")}), 30000, &outcomes), 0u);
    std::string longer =
        std::to_string(uint32_t(VX_ENTRY_COPY_FAILED)) + ":" + std::to_string(uint32_t(VX_COPY_LONGER));
    EXPECT_EQ(outcomes, (std::vector<std::string>{longer, "0:0"}));
    EXPECT_EQ(ReadFile(outFile("bomb.bin")), std::string(5, '\0'));
    EXPECT_EQ(ReadFile(outFile("next")), "n");
}

// The same stream declaring its true size is decoded in full: the limit is the declared size,
// not a cap of its own.
TEST_F(Extraction, ALargeEntryOfItsTrueSizeIsVerifiedInFull) {
    uint64_t decoded = 0;
    // The size is given as 0 at first because the exact count is known only once the stream has
    // been made; it is filled in on the next line. The cast loses nothing while the count is below
    // 2^32.
    EntryRecipe zeros = ZeroBombEntry("zeros.bin", 0, 1ull << 30, &decoded);
    zeros.size = uint32_t(decoded);
    vxtest::WriteFile(dir / "t.vxa", BuildArchive(OnePackage({zeros})));
    ASSERT_EQ(archive.open((dir / "t.vxa").c_str()), 0u);
    opened = true;
    uint32_t walk = 1;
    std::vector<vxtest::DecodedEntry> seen = vxtest::DecodeEntries(archive, archive.findPackage(30000), &walk);
    ASSERT_EQ(walk, 0u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].copyResult, VX_COPY_OK);
    EXPECT_EQ(seen[0].size, decoded);
}

namespace {

// A sink that keeps what it is given.
long Keep(void *context, const void *data, unsigned long size) {
    static_cast<std::string *>(context)->append(static_cast<const char *>(data), size);
    return long(size);
}

} // namespace

// A checked walk ends at the first header without the file signature; an unchecked one gives it
// like the others, and each entry's data can be decoded later from where the walk saw them.
TEST_F(Extraction, TheEntryWalkStopsAtABadSignatureUnlessItIsIgnored) {
    ArchiveRecipe recipe = OnePackage({StoredEntry("a", "alpha"), StoredEntry("b", "bravo"), StoredEntry("c", "charlie")});
    // Only the second header is damaged, so the walk has a good entry on either side of it.
    recipe.packages[0].files[1].magic = 1;
    vxtest::WriteFile(dir / "t.vxa", BuildArchive(recipe));
    ASSERT_EQ(archive.open((dir / "t.vxa").c_str()), 0u);
    opened = true;
    const VXPackHeader *package = archive.findPackage(30000);
    ASSERT_NE(package, nullptr);

    std::vector<std::string> checked;
    VXEntryIterator strict = archive.entries(package);
    while (strict.next()) checked.push_back(strict.header().name);
    EXPECT_EQ(checked, std::vector<std::string>{"a"});
    EXPECT_EQ(strict.result(), uint32_t(SFXERR_BAD_HEADER));

    // The headers are stored by value together with the data offsets, since the iterator moves on
    // before they are used.
    std::vector<std::pair<VXFileHeader, long>> seen;
    VXEntryIterator lenient = archive.entries(package, VX_SIGNATURE_IGNORED);
    while (lenient.next()) seen.push_back({lenient.header(), lenient.dataOffset()});
    EXPECT_EQ(lenient.result(), 0u);
    ASSERT_EQ(seen.size(), 3u);
    const char *const contents[] = {"alpha", "bravo", "charlie"};
    // i is unsigned, so it is tested before it is lowered: the body sees 2, 1 and 0. The damaged
    // signature of "b" does not matter to decodeEntryAt.
    for (size_t i = seen.size(); i-- > 0;) { // backwards: each decode finds its own place
        std::string decoded;
        EXPECT_EQ(archive.decodeEntryAt(seen[i].second, seen[i].first, VXSink{Keep, &decoded}), VX_COPY_OK);
        EXPECT_EQ(decoded, contents[i]);
    }
}

TEST_F(Extraction, DecodingAtAnOffsetRefusesAnUnknownMethodBeforeAnUnreachablePlace) {
    // The extraction serves only to leave an archive open, so that the errors below come from the
    // arguments.
    ASSERT_EQ(OpenAndExtract(OnePackage({StoredEntry("a", "alpha")}), 30000), 0u);
    VXFileHeader header;
    memset(&header, 0, sizeof header);
    header.size = header.compSize = 5;
    std::string decoded;
    // The zeroed header has method 0, which is known, so the call gets as far as the offset -1 and
    // fails there. With method 2 the same offset gives the method's error, so the method is looked
    // at first.
    EXPECT_EQ(archive.decodeEntryAt(-1, header, VXSink{Keep, &decoded}), VX_COPY_READ_ERROR);
    header.method = 2;
    EXPECT_EQ(archive.decodeEntryAt(-1, header, VXSink{Keep, &decoded}), VX_COPY_BAD_METHOD);
    EXPECT_EQ(decoded, "");
}

// decode() that reads an entry's data to their end leaves the walk there; one that stops early
// (more data than declared) leaves a seek behind them to next(). Either way the next header is read.
TEST_F(Extraction, TheEntryWalkGoesOnBehindDataItsDecodeLeftUnread) {
    // 100000 bytes are more than four 0x6000 chunks, so decoding that stops after the 10 declared
    // bytes leaves most of the data unread.
    EntryRecipe longer = StoredEntry("b", std::string(100000, 'b'));
    longer.size = 10;
    ArchiveRecipe recipe = OnePackage({StoredEntry("a", "alpha"), longer, StoredEntry("c", "charlie")});
    vxtest::WriteFile(dir / "t.vxa", BuildArchive(recipe));
    ASSERT_EQ(archive.open((dir / "t.vxa").c_str()), 0u);
    opened = true;
    std::vector<std::string> decoded;
    std::vector<VXCopyResult> results;
    VXEntryIterator it = archive.entries(archive.findPackage(30000));
    while (it.next()) {
        // A new string is added before each decode, because the sink writes straight into the last
        // element of the vector.
        decoded.emplace_back();
        results.push_back(it.decode(VXSink{Keep, &decoded.back()}));
    }
    EXPECT_EQ(it.result(), 0u);
    // The third result shows that next() found the header of "c" behind the unread data; had it
    // read on from where decoding stopped, it would have met the letters of "b".
    EXPECT_EQ(results, (std::vector<VXCopyResult>{VX_COPY_OK, VX_COPY_LONGER, VX_COPY_OK}));
    EXPECT_EQ(decoded, (std::vector<std::string>{"alpha", std::string(10, 'b'), "charlie"}));
}
