// vxa test and extract on damaged archives: every bad entry is named with its reason, the
// others are still checked or written, and the exit status is 1.
#include "vxa_fixture.h"

#include "testsupport/archive_recipe.h"

#include <algorithm>

using vxtest::JsonValue;
using vxtest::ReadFile;

namespace {

class Damage : public vxtest::VxaTool {
protected:
    // a.vxa: package 1 holds big.bin (bzip2), notes.txt (stored), last.bin (bzip2).
    void SetUp() override {
        writeInputs({{"in/big.bin", vxtest::Compressible(100000, 4)},
                     {"in/notes.txt", "short notes"},
                     {"in/last.bin", vxtest::Compressible(5000, 5)}});
        ASSERT_EQ(vxa({"create", "a.vxa", "--package", "1", "in/big.bin", "in/notes.txt", "in/last.bin"}).exitCode,
                  0);
        JsonValue list = listJson("a.vxa");
        long long pos = list["packages"][0]["offset"].integer();
        for (const JsonValue &file : list["packages"][0]["files"].items) {
            entryStart.push_back(pos);
            compSize.push_back(file["compSize"].integer());
            pos += 285 + file["compSize"].integer();
        }
        ASSERT_EQ(list["packages"][0]["files"][0]["method"].integer(), 1);
        ASSERT_EQ(list["packages"][0]["files"][1]["method"].integer(), 0);
    }
    // bad.vxa: a.vxa with the byte at offset XORed with 0x20.
    void writeDamaged(long long offset) {
        std::string bytes = ReadFile(at("a.vxa"));
        bytes[size_t(offset)] ^= 0x20;
        vxtest::WriteFile(at("bad.vxa"), bytes);
    }
    long long dataStart(size_t entry) const { return entryStart[entry] + 285; }

    std::vector<long long> entryStart, compSize;
};

TEST_F(Damage, TestNamesEachBadEntryAndWhy) {
    struct Case {
        const char *what;
        size_t entry;
        long long offset; // inside the entry: header bytes 0..284, data behind
        const char *complaint;
    };
    std::vector<Case> cases = {
        // Where a flip lands depends on the coder's bytes: these offsets are for the default coder.
        {"flipped byte in bzip2 data", 0, 285 + 5000, "vxa: bad.vxa: big.bin: corrupt bzip2 data\n"},
        // Decoding stops at the declared size, before bzip2's own checksum would tell.
        {"flipped byte that makes bzip2 data decode to more", 0, 285 + 1000,
         "vxa: bad.vxa: big.bin: longer than declared: more than 100000 bytes\n"},
        {"flipped byte in stored data", 1, 285 + 3, "vxa: bad.vxa: notes.txt: checksum "},
        {"flipped size in the entry header", 1, 8, "vxa: bad.vxa: notes.txt: shorter than declared: 11 of 43 bytes\n"},
        {"flipped checksum in the entry header", 2, 16, "vxa: bad.vxa: last.bin: checksum "},
        {"flipped entry signature", 1, 0, "vxa: bad.vxa: package 1: corrupt header data\n"},
    };
    EXPECT_EQ(vxa({"test", "a.vxa"}).exitCode, 0);
    for (const Case &c : cases) {
        writeDamaged(entryStart[c.entry] + c.offset);
        vxtest::RunResult r = vxa({"test", "bad.vxa"});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.err.rfind(c.complaint, 0), 0u) << c.what << ": " << r.err;
        // The bad entry's line, then the summary.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << c.what << ": only the bad entry: " << r.err;
        EXPECT_NE(r.err.find("\nvxa: test: "), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
    }
}

TEST_F(Damage, ExtractNamesTheCorruptEntryAndWritesTheOthers) {
    writeDamaged(dataStart(0) + 5000);
    vxtest::RunResult r = vxa({"extract", "-q", "-C", "out", "bad.vxa"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: bad.vxa: big.bin: corrupt bzip2 data\n");
    EXPECT_EQ(ReadFile(at("out/notes.txt")), "short notes");
    EXPECT_EQ(ReadFile(at("out/last.bin")), vxtest::Compressible(5000, 5));
}

// An entry header without the signature ends extraction's walk there: the entries before it
// are written, none after it, and the package is named; for every -j.
TEST_F(Damage, ExtractStopsAtAnEntryHeaderWithoutTheSignature) {
    writeDamaged(entryStart[1]);
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        std::string out = std::string("out") + jobs;
        vxtest::RunResult r = vxa({"extract", "-q", "-j", jobs, "-C", out, "bad.vxa"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "vxa: bad.vxa: package 1: corrupt header data\n");
        EXPECT_TRUE(ReadFile(at(out + "/big.bin")) == vxtest::Compressible(100000, 4));
        EXPECT_FALSE(vxtest::FileExists(at(out + "/notes.txt")));
        EXPECT_FALSE(vxtest::FileExists(at(out + "/last.bin")));
    }
}

TEST_F(Damage, CutArchiveIsNotOpened) {
    std::string bytes = ReadFile(at("a.vxa"));
    vxtest::WriteFile(at("cut.vxa"), bytes.substr(0, size_t(dataStart(2) + 10)));
    for (const char *command : {"list", "test", "extract", "script"}) {
        vxtest::RunResult r = vxa({command, "cut.vxa"});
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_EQ(r.err, "vxa: cut.vxa: corrupt header data\n") << command;
    }
}

// Entries the writer takes but extraction must refuse: the safe-name rules.
TEST_F(Damage, ExtractRefusesUnsafeNamesAndNamesThem) {
    // Each name and how vxa shows it: a backslash that would read as an escape (\r) is doubled.
    std::vector<std::pair<std::string, std::string>> refused = {{"..\\escaped.txt", "..\\escaped.txt"},
                                                                {"sub\\..\\..\\escaped.txt", "sub\\..\\..\\escaped.txt"},
                                                                {at("absolute.txt"), at("absolute.txt")},
                                                                {"\\rooted.txt", "\\\\rooted.txt"},
                                                                {"C:drive.txt", "C:drive.txt"}};
    vxtest::PackageRecipe package{1, {}};
    for (const auto &name : refused) package.files.push_back({name.first, "data"});
    package.files.push_back({"kept.txt", "data"});
    package.files.push_back({"sub\\kept.txt", "data"});
    vxtest::WriteRawArchive(at("unsafe.vxa"), {package});

    vxtest::MakeDirs(at("deep/out"));
    vxtest::RunResult r = vxa({"extract", "-C", "deep/out", "unsafe.vxa"});
    EXPECT_EQ(r.exitCode, 1);
    for (const auto &name : refused)
        EXPECT_NE(r.err.find("vxa: unsafe.vxa: " + name.second + ": unsafe name refused"), std::string::npos)
            << name.first << "\n" << r.err;
    EXPECT_EQ(vxtest::ListDir(at("deep/out")), (std::vector<std::string>{"kept.txt", "sub"}));
    EXPECT_EQ(vxtest::ListDir(at("deep/out/sub")), (std::vector<std::string>{"kept.txt"}));
    EXPECT_EQ(vxtest::ListDir(at("deep")), (std::vector<std::string>{"out"}));
    EXPECT_FALSE(vxtest::FileExists(at("absolute.txt")));
}

TEST_F(Damage, ExtractNamesAnEntryItCannotCreate) {
    vxtest::MakeDirs(at("out/notes.txt")); // a directory where the file should go
    vxtest::RunResult r = vxa({"extract", "-q", "-C", "out", "a.vxa"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: a.vxa: notes.txt: cannot create the output file\n");
    EXPECT_EQ(ReadFile(at("out/last.bin")), vxtest::Compressible(5000, 5));
}

// Plain archives made byte by byte, for what vxa create never writes: default paths that lead
// out of the installer's directory with the names behind them, and sizes that are not true.
class FalseFields : public vxtest::VxaTool {
protected:
    void writeArchive(const std::string &name, const std::string &defaultPath,
                      std::vector<vxtest::EntryRecipe> files) {
        vxtest::ArchiveRecipe recipe;
        recipe.revision = 3;
        recipe.defaultPath = defaultPath;
        vxtest::PackageRecipe package;
        package.number = 30000;
        package.files = std::move(files);
        recipe.packages = {package};
        vxtest::WriteFile(at(name), vxtest::BuildArchive(recipe));
    }
    // The lines of err that complain about something in file, without other lines (a summary).
    static std::string Complaints(const std::string &err, const std::string &file) {
        std::string lines, start = "vxa: " + file + ": ";
        for (size_t at = 0, end; at < err.size(); at = end + 1) {
            end = err.find('\n', at);
            if (end == std::string::npos) end = err.size();
            if (err.compare(at, start.size(), start) == 0) lines += err.substr(at, end - at) + "\n";
        }
        return lines;
    }
};

const int kTimeLimit = 60; // seconds; a bomb decoded in full takes longer

// vxa does not apply the default path, but refuses what the installer would write outside its
// directory with it: the same entries the stub refuses.
TEST_F(FalseFields, ExtractRefusesNamesThatLeaveTheDirectoryBehindTheDefaultPath) {
    const struct {
        const char *defaultPath, *name;
    } refused[] = {{"C", ":\\x.txt"}, {"C", ":/x.txt"},        {".", ".\\y.txt"},
                   {".", "./y.txt"},    {"a", "\\..\\..\\z"}, {"a", "/../../z"}};
    for (const auto &c : refused) {
        std::string what = std::string(c.defaultPath) + " + " + c.name;
        writeArchive("j.vxa", c.defaultPath,
                     {vxtest::StoredEntry(c.name, "data"), vxtest::StoredEntry("kept.txt", "k")});
        vxtest::MakeDirs(at("out"));
        vxtest::RunResult r = vxa({"extract", "-C", "out", "j.vxa"});
        EXPECT_EQ(r.exitCode, 1) << what;
        // One complaint, about the entry (its name as vxa prints names safely).
        const std::string reason = ": unsafe name refused (with the default path: absolute, ':' or \"..\")\n";
        std::string complaints = Complaints(r.err, "j.vxa");
        EXPECT_TRUE(complaints.size() > reason.size() &&
                    complaints.compare(complaints.size() - reason.size(), reason.size(), reason) == 0)
            << what << ": " << r.err;
        EXPECT_EQ(std::count(complaints.begin(), complaints.end(), '\n'), 1) << what << ": " << r.err;
        EXPECT_EQ(vxtest::ListDir(at("out")), std::vector<std::string>{"kept.txt"}) << what;
        EXPECT_EQ(vxtest::ListDir(dir.path()), (std::vector<std::string>{"j.vxa", "out"})) << what;
        system(("rm -rf '" + at("out") + "'").c_str());
    }
    writeArchive("clean.vxa", "SUB", {vxtest::StoredEntry("file", "data")});
    vxtest::RunResult r = vxa({"extract", "-C", "out", "clean.vxa"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(at("out/file")), "data");
}

// A few hundred bytes that decode to a gigabyte of zeros, declaring 5 bytes.
TEST_F(FalseFields, ABzip2BombIsStoppedAtItsDeclaredSizeAndNamed) {
    uint64_t decoded = 0;
    writeArchive("bomb.vxa", "", {vxtest::ZeroBombEntry("bomb.bin", 5, 1ull << 30, &decoded),
                                  vxtest::StoredEntry("next.txt", "next")});
    ASSERT_GE(decoded, 1ull << 30);
    const std::string complaint = "vxa: bomb.vxa: bomb.bin: longer than declared: more than 5 bytes\n";

    vxtest::RunResult extracted = vxa({"extract", "-C", "out", "bomb.vxa"}, "", kTimeLimit);
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_EQ(Complaints(extracted.err, "bomb.vxa"), complaint) << extracted.err;
    EXPECT_EQ(ReadFile(at("out/bomb.bin")), std::string(5, '\0'));
    EXPECT_EQ(ReadFile(at("out/next.txt")), "next");

    vxtest::RunResult tested = vxa({"test", "bomb.vxa"}, "", kTimeLimit);
    EXPECT_EQ(tested.exitCode, 1);
    EXPECT_EQ(Complaints(tested.err, "bomb.vxa"), complaint) << tested.err;
    EXPECT_EQ(tested.out, "");
}

TEST_F(FalseFields, StoredEntriesWhoseDataAreNotTheirSizeAreNamedBothWays) {
    vxtest::EntryRecipe longer = vxtest::StoredEntry("longer.bin", "0123456789");
    vxtest::EntryRecipe shorter = vxtest::StoredEntry("shorter.bin", "01234");
    longer.size = 5;
    shorter.size = 10;
    writeArchive("sizes.vxa", "", {longer, shorter, vxtest::StoredEntry("true.txt", "true")});

    vxtest::RunResult tested = vxa({"test", "sizes.vxa"}, "", kTimeLimit);
    EXPECT_EQ(tested.exitCode, 1);
    EXPECT_EQ(Complaints(tested.err, "sizes.vxa"),
              "vxa: sizes.vxa: longer.bin: longer than declared: more than 5 bytes\n"
              "vxa: sizes.vxa: shorter.bin: shorter than declared: 5 of 10 bytes\n")
        << tested.err;

    vxtest::RunResult extracted = vxa({"extract", "-C", "out", "sizes.vxa"}, "", kTimeLimit);
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_EQ(Complaints(extracted.err, "sizes.vxa"),
              "vxa: sizes.vxa: longer.bin: longer than declared: more than 5 bytes\n"
              "vxa: sizes.vxa: shorter.bin: shorter than declared: fewer than 10 bytes\n")
        << extracted.err;
    EXPECT_EQ(ReadFile(at("out/longer.bin")), "01234");
    EXPECT_EQ(ReadFile(at("out/shorter.bin")), "01234");
    EXPECT_EQ(ReadFile(at("out/true.txt")), "true");
}

} // namespace
