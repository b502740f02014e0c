// Results a release job can trust from vxa: reproducible bytes (SOURCE_DATE_EPOCH, --mtime),
// entry times the record can hold, archives cut short named as damaged at every length, the
// real cause of a failed write, and an extraction that an interrupt never leaves half-written.
#include "vxa_fixture.h"

#include "testsupport/child_process.h"
#include "testsupport/small_disk.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

using vxtest::RunResult;

class ReleaseResults : public vxtest::VxaTool {
protected:
    RunResult run(const std::vector<std::string> &args, const char *epoch = nullptr, const std::string &cwd = "") {
        vxtest::ScopedEnv env("SOURCE_DATE_EPOCH", epoch);
        return vxa(args, cwd);
    }
    // The same files, each with a time of its own, under base/tree.
    void writeTree(const std::string &base, time_t firstTime) {
        const std::vector<vxtest::InputFile> files = {{"tree/readme.txt", "Read me.\n"},
                                                      {"tree/doc/guide.txt", vxtest::Compressible(20000, 1)},
                                                      {"tree/bin/tool", vxtest::Incompressible(3000, 2)}};
        for (size_t i = 0; i < files.size(); i++) {
            std::string path = base + "/" + files[i].path;
            vxtest::MakeDirs(path.substr(0, path.rfind('/')));
            vxtest::WriteFile(path, files[i].data);
            struct utimbuf times = {firstTime, time_t(firstTime + 1000 * long(i))};
            ASSERT_EQ(utime(path.c_str(), &times), 0);
        }
    }
    // Where the two 32-bit time fields of each entry header lie in an archive.
    std::vector<size_t> timeFields(const std::string &archive) {
        std::vector<size_t> offsets;
        vxtest::JsonValue list = listJson(archive);
        for (const vxtest::JsonValue &package : list["packages"].items) {
            long long at = package["offset"].integer();
            for (const vxtest::JsonValue &file : package["files"].items) {
                for (long long field = at + 276; field < at + 284; field++) offsets.push_back(size_t(field));
                at += 285 + file["compSize"].integer();
            }
        }
        return offsets;
    }
    std::vector<long long> times(const std::string &archive) {
        std::vector<long long> found;
        vxtest::JsonValue list = listJson(archive);
        for (const vxtest::JsonValue &file : list["packages"][0]["files"].items)
            found.push_back(file["time"].integer());
        return found;
    }
};

// Two checkouts of one tree whose files have other times give the same bytes under
// SOURCE_DATE_EPOCH; without it the archives differ in the entries' times alone.
TEST_F(ReleaseResults, SourceDateEpochGivesTheSameBytesFromCopiesWithOtherTimes) {
    writeTree(at("one"), 1700000000);
    writeTree(at("two"), 1800000000);
    for (const char *copy : {"one", "two"})
        ASSERT_EQ(run({"create", "-q", "a.vxa", "--package", "30000", "tree=app"}, "1600000000", at(copy)).exitCode, 0);
    std::string one = vxtest::ReadFile(at("one/a.vxa")), two = vxtest::ReadFile(at("two/a.vxa"));
    EXPECT_TRUE(one == two) << "SOURCE_DATE_EPOCH: the same bytes";
    EXPECT_EQ(times("one/a.vxa"), (std::vector<long long>{1600000000, 1600000000, 1600000000}));

    for (const char *copy : {"one", "two"})
        ASSERT_EQ(run({"create", "-q", "b.vxa", "--package", "30000", "tree=app"}, nullptr, at(copy)).exitCode, 0);
    one = vxtest::ReadFile(at("one/b.vxa"));
    two = vxtest::ReadFile(at("two/b.vxa"));
    ASSERT_EQ(one.size(), two.size());
    std::vector<size_t> fields = timeFields("one/b.vxa");
    size_t differing = 0;
    for (size_t i = 0; i < one.size(); i++) {
        if (one[i] == two[i]) continue;
        differing++;
        EXPECT_TRUE(std::find(fields.begin(), fields.end(), i) != fields.end()) << "byte " << i << " is no time";
    }
    EXPECT_GT(differing, 0u);
    // Sorted by name: bin/tool, doc/guide.txt, readme.txt took the third, second and first time.
    EXPECT_EQ(times("two/b.vxa"), (std::vector<long long>{1800002000, 1800001000, 1800000000}));

    // A clamp only: a time before it stays.
    ASSERT_EQ(run({"create", "-q", "c.vxa", "--package", "30000", "tree=app"}, "1700001500", at("one")).exitCode, 0);
    EXPECT_EQ(times("one/c.vxa"), (std::vector<long long>{1700001500, 1700001000, 1700000000}));
}

// --mtime sets every time, over SOURCE_DATE_EPOCH, in the forms --help names; other forms, and
// a SOURCE_DATE_EPOCH that is no number, are usage errors.
TEST_F(ReleaseResults, MtimeSetsEveryTime) {
    writeTree(dir.path(), 1700000000);
    struct Case {
        const char *given;
        long long time; // -1: refused
    };
    const Case cases[] = {{"@0", 0},
                          {"@1600000000", 1600000000},
                          {"@4294967295", 4294967295LL},
                          {"2020-01-02", 1577923200},
                          {"2020-01-02 03:04:05", 1577934245},
                          {"2020-01-02T03:04:05", 1577934245},
                          {"2024-02-29", 1709164800},
                          {"@4294967296", -1},
                          {"@-1", -1},
                          {"1969-12-31 23:59:59", -1},
                          {"2023-02-29", -1},
                          {"2020-13-01", -1},
                          {"2020-01-02 24:00:00", -1},
                          {"2020-01-02 03:04", -1},
                          {"yesterday", -1},
                          {"1600000000", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        RunResult r = run({"create", "-q", "a.vxa", "--mtime", c.given, "--package", "30000", "tree"}, "1000");
        if (c.time < 0) {
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, std::string("vxa: create: --mtime takes @SECONDS, YYYY-MM-DD or \"YYYY-MM-DD HH:MM:SS\" "
                                         "(UTC, 1970 to 2106): ") +
                                 c.given + " (try vxa create --help)\n");
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(times("a.vxa"), std::vector<long long>(3, c.time));
    }
    for (const char *epoch : {"soon", "-5", "12e3"}) {
        RunResult r = run({"create", "-q", "a.vxa", "--package", "30000", "tree"}, epoch);
        EXPECT_EQ(r.exitCode, 2) << epoch;
        EXPECT_EQ(r.err, std::string("vxa: create: SOURCE_DATE_EPOCH must be a number of seconds since 1970: ") + epoch +
                             " (try vxa create --help)\n");
    }
}

// A time the record cannot hold is clamped to its ends with a warning (it wrapped before: 1960
// was stored as 2096); a warning that --strict makes fatal.
TEST_F(ReleaseResults, TimesOutsideTheRecordAreClampedWithAWarning) {
    writeInputs({{"tree/a.txt", "a"}, {"tree/b.txt", "b"}, {"tree/c.txt", "c"}});
    struct utimbuf early = {0, -315619200}, late = {0, 7258118400}; // 1960-01-01, 2200-01-01
    ASSERT_EQ(utime(at("tree/a.txt").c_str(), &early), 0);
    ASSERT_EQ(utime(at("tree/c.txt").c_str(), &late), 0);
    RunResult r = run({"create", "-q", "a.vxa", "--package", "30000", "tree"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "vxa: warning: tree/a.txt: modification time 1960-01-01 00:00:00 is before 1970, which an entry "
                     "cannot hold; stored as 1970-01-01 00:00:00\n"
                     "vxa: warning: tree/c.txt: modification time 2200-01-01 00:00:00 is after 2106, which an entry "
                     "cannot hold; stored as 2106-02-07 06:28:15\n");
    EXPECT_EQ(times("a.vxa"), (std::vector<long long>{0, vxtest::INPUT_TIME, 4294967295LL}));
    r = run({"create", "-q", "--strict", "b.vxa", "--package", "30000", "tree"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(vxtest::FileExists(at("b.vxa")));
    // Under SOURCE_DATE_EPOCH the late one is clamped to it, without a word.
    r = run({"create", "-q", "c.vxa", "--package", "30000", "tree"}, "1600000000");
    EXPECT_EQ(r.err.find("c.txt"), std::string::npos) << r.err;
    EXPECT_EQ(times("c.vxa"), (std::vector<long long>{0, 1600000000, 1600000000}));
}

// Every cut of a small archive (script, extended data, two packages, stored and bzip2
// entries) is named as damaged by list and by test, exit status 1; only the whole one is OK.
TEST_F(ReleaseResults, EveryCutOfAnArchiveIsNamedAsDamaged) {
    writeInputs({{"one/a.txt", "a"}, {"one/b.txt", vxtest::Compressible(5000, 3)}, {"two/c.bin", "cc"},
                 {"script.txt", "script"}, {"extended.bin", "EXT"}});
    ASSERT_EQ(vxa({"create", "-q", "--script", "script.txt", "--extended", "extended.bin", "whole.vxa", "--package",
                   "30000", "one", "--package", "7", "two"})
                  .exitCode,
              0);
    std::string whole = vxtest::ReadFile(at("whole.vxa"));
    ASSERT_GT(whole.size(), 1000u);
    for (size_t length = 0; length < whole.size(); length++) {
        vxtest::WriteFile(at("cut.vxa"), whole.substr(0, length));
        for (const char *command : {"list", "test"}) {
            RunResult r = vxa({command, "cut.vxa"});
            EXPECT_EQ(r.exitCode, 1) << command << " of " << length << " bytes: " << r.out << r.err;
            EXPECT_EQ(r.err.rfind("vxa: cut.vxa", 0), 0u) << command << " of " << length << ": " << r.err;
            EXPECT_EQ(r.out.find("OK"), std::string::npos) << command << " of " << length;
            if (HasFailure()) return; // one cut says enough
        }
    }
    vxtest::WriteFile(at("cut.vxa"), whole.substr(0, 300));
    EXPECT_EQ(vxa({"test", "cut.vxa"}).err, "vxa: cut.vxa: archive truncated: its headers end at byte 572, the file "
                                             "at 300\n");
    RunResult r = vxa({"test", "whole.vxa"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "whole.vxa: 3 entries OK\n");
}

// A missing output directory and a full disk are named as what they are, and leave nothing.
TEST_F(ReleaseResults, FailedWritesSayWhy) {
    writeInputs({{"in/big.bin", vxtest::Incompressible(400000, 4)}, {"in/small.txt", "small"}});
    ASSERT_EQ(vxa({"create", "-q", "small.vxa", "--package", "30000", "in/small.txt"}).exitCode, 0);
    RunResult r = vxa({"sfx", "--force", at("in/big.bin"), "small.vxa", "nodir/out.exe"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: nodir/out.exe: cannot be written: the directory nodir does not exist\n");
    r = vxa({"create", "-q", "in/small.txt/a.vxa", "--package", "30000", "in/small.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: in/small.txt/a.vxa: cannot be written: in/small.txt is not a directory\n");

    vxtest::MakeDirs(at("full"));
    vxtest::SmallDisk disk(at("full"), "256k");
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    ASSERT_EQ(vxa({"create", "-q", "--store", "big.vxa", "--package", "30000", "in/big.bin"}).exitCode, 0);
    r = vxa({"create", "-q", "--store", "full/a.vxa", "--package", "30000", "in/big.bin"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: full/a.vxa: no space left on device\n");
    r = vxa({"sfx", "--force", at("in/big.bin"), "small.vxa", "full/out.exe"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: full/out.exe: no space left on device\n");
    EXPECT_TRUE(vxtest::ListDir(at("full")).empty()) << "no temporary file left";

    // extract: the file that does not fit is removed, one of that name stays as it was.
    vxtest::WriteFile(at("full/big.bin"), "old");
    r = vxa({"extract", "-q", "-C", "full", "big.vxa"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("vxa: big.vxa: big.bin: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("disk full"), std::string::npos) << r.err;
    EXPECT_EQ(vxtest::ListDir(at("full")), (std::vector<std::string>{"big.bin"}));
    EXPECT_EQ(vxtest::ReadFile(at("full/big.bin")), "old");
}

// An extract ended by a signal while it writes a large file leaves neither a part of it under
// its name nor its temporary file: a file of that name stays as it was, and a later -k writes
// the whole file.
TEST_F(ReleaseResults, InterruptedExtractLeavesNoPartOfAFile) {
    writeInputs({{"in/big.bin", vxtest::Compressible(48 << 20, 5)}});
    ASSERT_EQ(vxa({"create", "-q", "a.vxa", "--package", "30000", "in/big.bin"}).exitCode, 0);
    for (int signal : {SIGINT, SIGTERM}) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (existing ? " over an existing file" : ""));
            vxtest::MakeDirs(at("out"));
            if (existing) vxtest::WriteFile(at("out/big.bin"), "old");
            vxtest::ChildProcess child;
            ASSERT_TRUE(child.Start({vxtest::BinPath("vxa"), "extract", "-q", "-j", "1", "-C", "out", "a.vxa"},
                                    {{"OS2_PM", "none"}}, {"OS2_TRACE"}, dir.path()));
            child.CloseStdin();
            bool writing = vxtest::WaitUntil([&] {
                for (const std::string &name : vxtest::ListDir(at("out")))
                    if (name.rfind(".vxa-", 0) == 0) return true;
                return false;
            });
            ASSERT_TRUE(writing) << "no temporary file appeared";
            kill(child.pid(), signal);
            child.Wait(-1);
            EXPECT_TRUE(WIFSIGNALED(child.waitStatus()) && WTERMSIG(child.waitStatus()) == signal);
            if (existing) {
                EXPECT_EQ(vxtest::ListDir(at("out")), (std::vector<std::string>{"big.bin"}));
                EXPECT_EQ(vxtest::ReadFile(at("out/big.bin")), "old");
                unlink(at("out/big.bin").c_str());
            } else {
                EXPECT_TRUE(vxtest::ListDir(at("out")).empty());
            }
        }
    }
    RunResult r = vxa({"extract", "-q", "-k", "-C", "out", "a.vxa"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(vxtest::ReadFile(at("out/big.bin")) == vxtest::Compressible(48 << 20, 5));
    EXPECT_EQ(vxtest::ListDir(at("out")), (std::vector<std::string>{"big.bin"}));
}

} // namespace
