// vxa test -j and extract -j: a bzip2 entry decoded on several threads gives the bytes and the
// verdicts of one thread, for sound and for damaged data.
#include "vxa_fixture.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>

using vxtest::JsonValue;
using vxtest::ReadFile;

namespace {

// The loops below rely on "1" coming first: its run supplies the reference that the runs with 2
// and 7 threads are compared with.
const char *const JOBS[] = {"1", "2", "7"};

// SetUp runs before each test, so every test begins with a fresh a.vxa and may damage copies of
// it. A failed ASSERT in SetUp keeps the test body from running on offsets that were never worked
// out.
class Jobs : public vxtest::VxaTool {
protected:
    // a.vxa: package 1 holds notes.txt (stored), empty (no data), one.bin (one block) and, last,
    // big.bin (several blocks).
    void SetUp() override {
        // The order matters: the tests take one.bin as inputs[2] and big.bin as files[3]. With
        // big.bin last, changing its compressed size moves no later entry's header.
        inputs = {{"in/notes.txt", "short notes"},
                  {"in/empty", ""},
                  {"in/one.bin", vxtest::Compressible(50000, 2)},
                  {"in/big.bin", vxtest::Compressible(3 << 20, 3)}};
        writeInputs(inputs);
        ASSERT_EQ(vxa({"create", "a.vxa", "--package", "1", "in/notes.txt", "in/empty", "in/one.bin", "in/big.bin"})
                      .exitCode,
                  0);
        JsonValue files = listJson("a.vxa")["packages"][0]["files"];
        // Method 1 is the compressed form. If big.bin were stored, several threads would have no
        // bzip2 blocks to share and the damage cases would test something else.
        ASSERT_EQ(files[3]["method"].integer(), 1);
        // Entries lie back to back from the package's offset, each a 285-byte header followed by
        // compSize bytes. Skipping three of them gives offset + 855 + 11 (notes.txt, stored) + 0
        // (empty) + the compressed size of one.bin.
        long long pos = listJson("a.vxa")["packages"][0]["offset"].integer();
        for (size_t i = 0; i < 3; i++) pos += 285 + files[i]["compSize"].integer();
        bigHeader = pos;
        bigCompSize = files[3]["compSize"].integer();
    }
    // bad.vxa: a.vxa with the 32-bit field at offset set to value.
    void writeWithField(long long offset, uint32_t value) {
        // Starts from the intact a.vxa every time, so damages don't add up from case to case. The
        // value goes in as the host's own byte order has it, and offset must leave four bytes
        // before the end.
        std::string bytes = ReadFile(at("a.vxa"));
        memcpy(&bytes[size_t(offset)], &value, 4);
        vxtest::WriteFile(at("bad.vxa"), bytes);
    }

    std::vector<vxtest::InputFile> inputs;
    // bigHeader is the file position of big.bin's header. The declared size is at +8, the
    // compressed size at +12 and the data begins at +285.
    long long bigHeader = 0, bigCompSize = 0;
};

TEST_F(Jobs, TestAndExtractGiveTheInputForEveryThreadCount) {
    for (const char *jobs : JOBS) {
        SCOPED_TRACE(jobs);
        vxtest::RunResult test = vxa({"test", "-j", jobs, "a.vxa"});
        EXPECT_EQ(test.exitCode, 0) << test.err;
        EXPECT_EQ(test.out, "a.vxa: 4 entries OK\n");
        // A directory for each thread count, so that files left by an earlier run can't pass for
        // the output of this one.
        std::string out = std::string("out") + jobs;
        vxtest::RunResult extract = vxa({"extract", "-q", "-j", jobs, "-C", out, "a.vxa"});
        EXPECT_EQ(extract.exitCode, 0) << extract.err;
        for (const vxtest::InputFile &f : inputs)
            EXPECT_TRUE(ReadFile(at(out + "/" + f.path.substr(3))) == f.data) << f.path; // named without in/
    }
}

// Each damage gives, for any -j, the reason and the file contents of -j 1; big.bin, of several
// blocks under 4 MiB, is decoded block by block with more than one thread.
TEST_F(Jobs, DamagedDataGiveTheVerdictAndTheBytesOfOneThread) {
    uint32_t size = 3 << 20;
    struct Case {
        const char *what;
        long long offset; // of a 32-bit field to set; the data's middle is flipped instead when 0
        uint32_t value;
        const char *testComplaint, *extractComplaint;
    };
    // These strings must outlive cases, which keeps only their c_str() pointers. With size 3145728
    // they read "more than 3144728 bytes" and "3145728 of 3146728".
    std::string longer = "longer than declared: more than " + std::to_string(size - 1000) + " bytes";
    std::string shorter = "shorter than declared: " + std::to_string(size) + " of " + std::to_string(size + 1000);
    // An offset of 0 can mark the flip case because bigHeader lies beyond three whole entries, so
    // no real field is ever at 0. For a size declared too large, test reports the exact count,
    // while extract is only held to the words "fewer than".
    std::vector<Case> cases = {
        {"byte flipped in the middle block", 0, 0, "corrupt bzip2 data", "corrupt bzip2 data"},
        {"declared size smaller", bigHeader + 8, size - 1000, longer.c_str(), longer.c_str()},
        {"declared size larger", bigHeader + 8, size + 1000, shorter.c_str(), "shorter than declared: fewer than"},
        {"data cut short", bigHeader + 12, uint32_t(bigCompSize - 100), "data end early", "data end early"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.offset) {
            writeWithField(c.offset, c.value);
        } else {
            std::string bytes = ReadFile(at("a.vxa"));
            // Flips a single bit halfway through the compressed data, well past the header, so
            // sizes and name stay intact and only decoding can notice.
            bytes[size_t(bigHeader + 285 + bigCompSize / 2)] ^= 0x20;
            vxtest::WriteFile(at("bad.vxa"), bytes);
        }
        // Declared inside the case loop, so each kind of damage gets its own reference from its -j
        // 1 run.
        std::string oneThread;
        for (const char *jobs : JOBS) {
            SCOPED_TRACE(jobs);
            vxtest::RunResult test = vxa({"test", "-q", "-j", jobs, "bad.vxa"});
            EXPECT_EQ(test.exitCode, 1);
            // rfind with position 0 can only match at the very start, which makes this a prefix
            // check; whatever follows the reason is left open.
            EXPECT_EQ(test.err.rfind(std::string("vxa: bad.vxa: big.bin: ") + c.testComplaint, 0), 0u) << test.err;
            std::string out = std::string("bad") + jobs;
            vxtest::RunResult extract = vxa({"extract", "-q", "-j", jobs, "-C", out, "bad.vxa"});
            EXPECT_EQ(extract.exitCode, 1);
            EXPECT_EQ(extract.err.rfind(std::string("vxa: bad.vxa: big.bin: ") + c.extractComplaint, 0), 0u)
                << extract.err;
            // Extract leaves a file even for the damaged entry. What it wrote before giving up
            // must not depend on the thread count either, and one.bin, ahead of the damage, must
            // come out whole.
            std::string written = ReadFile(at(out + "/big.bin"));
            if (oneThread.empty()) oneThread = written;
            EXPECT_TRUE(written == oneThread) << written.size() << " bytes, " << oneThread.size() << " with -j 1";
            EXPECT_TRUE(ReadFile(at(out + "/one.bin")) == inputs[2].data);
        }
    }
}

// The summary line without its time, which differs from run to run.
std::string WithoutTime(const std::string &text) {
    std::istringstream lines(text);
    std::string out, line;
    while (std::getline(lines, line)) {
        // Only a line with one of these prefixes that also ends in " s" is changed. It is cut at
        // its last comma, so earlier commas survive: "vxa: test: X, 0.3 s" becomes "vxa: test: X,
        // (time)". Other lines pass through and still have to match exactly.
        bool summary = line.rfind("vxa: test: ", 0) == 0 || line.rfind("vxa: extract: ", 0) == 0;
        size_t comma = line.rfind(", ");
        if (summary && comma != std::string::npos && line.size() > 2 && line.compare(line.size() - 2, 2, " s") == 0)
            line = line.substr(0, comma) + ", (time)";
        out += line + "\n";
    }
    return out;
}

// Every file and directory below root: path, kind, mode, modification time and bytes.
std::string TreeOf(const std::string &root) {
    std::vector<std::string> items;
    for (const auto &item : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st;
        // lstat describes a symbolic link itself and not its target. The path is taken relative to
        // root so that trees in different run directories can compare equal.
        if (lstat(item.path().c_str(), &st) != 0) continue;
        std::string line = item.path().lexically_relative(root).string() + " " + std::to_string(st.st_mode) + " ";
        // Only regular files add their time and bytes. A directory's time changes whenever
        // something is created in it, so it would differ between runs that wrote the same files.
        if (S_ISREG(st.st_mode)) line += std::to_string(st.st_mtime) + " " + ReadFile(item.path().string());
        items.push_back(line);
    }
    // The iterator promises no order, so the lines are sorted before they are joined.
    std::sort(items.begin(), items.end());
    std::string tree;
    for (const std::string &line : items) tree += line + "\n";
    return tree;
}

// A tree of many small entries (one block or stored), one of several blocks under 4 MiB and two
// large ones, some damaged:
// several entries decoded at once give, for every -j, the reports in entry order, the exit
// status and the files of -j 1.
TEST_F(Jobs, ManyEntriesAtOnceGiveTheReportsAndFilesOfOneThread) {
    std::vector<vxtest::InputFile> tree;
    for (int i = 0; i < 60; i++) {
        std::string path = "in/t/d" + std::to_string(i % 7) + "/f" + std::to_string(i);
        if (i == 20 || i == 45) tree.push_back({path + ".big", vxtest::Compressible(6 << 20, uint32_t(i))});
        else if (i == 33) tree.push_back({path + ".mid", vxtest::Compressible(2 << 20, uint32_t(i))});
        else if (i % 3 == 0) tree.push_back({path + ".raw", vxtest::Incompressible(3000 + size_t(i) * 37, uint32_t(i))});
        else if (i == 31) tree.push_back({path + ".empty", ""});
        else tree.push_back({path + ".txt", vxtest::Compressible(20000 + size_t(i) * 4000, uint32_t(i))});
    }
    writeInputs(tree);
    ASSERT_EQ(vxa({"create", "-q", "m.vxa", "--package", "1", "in/t"}).exitCode, 0);
    JsonValue files = listJson("m.vxa")["packages"][0]["files"];
    // Where each entry's header starts, in archive order.
    std::vector<long long> headers;
    long long pos = listJson("m.vxa")["packages"][0]["offset"].integer();
    for (size_t i = 0; i < files.items.size(); i++) {
        headers.push_back(pos);
        pos += 285 + files[i]["compSize"].integer();
    }
    auto entryOf = [&](const std::string &suffix, int method) {
        for (size_t i = 0; i < files.items.size(); i++)
            if (files[i]["method"].integer() == method && files[i]["name"].text.find(suffix) != std::string::npos)
                return i;
        ADD_FAILURE() << "no entry " << suffix;
        return size_t(0);
    };
    std::string bytes = ReadFile(at("m.vxa"));
    auto setField = [&](size_t entry, long long field, uint32_t value) {
        memcpy(&bytes[size_t(headers[entry] + field)], &value, 4);
    };
    auto flipMiddle = [&](size_t entry) {
        bytes[size_t(headers[entry] + 285 + files[entry]["compSize"].integer() / 2)] ^= 0x20;
    };
    flipMiddle(entryOf("f4.txt", 1));
    flipMiddle(entryOf("f45.big", 1));
    flipMiddle(entryOf("f33.mid", 1));
    size_t smaller = entryOf("f10.txt", 1), larger = entryOf("f11.txt", 1), stored = entryOf("f12.raw", 0);
    setField(smaller, 8, uint32_t(files[smaller]["size"].integer() - 10));
    setField(larger, 8, uint32_t(files[larger]["size"].integer() + 10));
    setField(stored, 8, uint32_t(files[stored]["size"].integer() - 10));
    std::vector<size_t> damaged = {entryOf("f4.txt", 1), entryOf("f45.big", 1), entryOf("f33.mid", 1),
                                   smaller, larger, stored};
    vxtest::WriteFile(at("bad.vxa"), bytes);

    for (const char *archive : {"m.vxa", "bad.vxa"}) {
        SCOPED_TRACE(archive);
        vxtest::RunResult oneTest, oneExtract;
        std::string oneTree;
        for (const char *jobs : JOBS) {
            SCOPED_TRACE(jobs);
            vxtest::RunResult test = vxa({"test", "-j", jobs, archive});
            // Each -j in a directory of its own, under the same name, so that -v shows the same paths.
            std::string run = std::string(archive) + ".run" + jobs;
            std::filesystem::create_directory(at(run));
            vxtest::RunResult extract = vxa({"extract", "-v", "-j", jobs, "-C", "out", "../" + std::string(archive)}, at(run));
            std::string written = TreeOf(at(run + "/out"));
            if (oneTree.empty()) {
                oneTest = test;
                oneExtract = extract;
                oneTree = written;
                EXPECT_EQ(test.exitCode, std::string(archive) == "bad.vxa" ? 1 : 0) << test.err;
                EXPECT_EQ(extract.exitCode, test.exitCode) << extract.err;
                continue;
            }
            EXPECT_EQ(test.exitCode, oneTest.exitCode);
            EXPECT_EQ(test.out, oneTest.out);
            EXPECT_EQ(WithoutTime(test.err), WithoutTime(oneTest.err));
            EXPECT_EQ(extract.exitCode, oneExtract.exitCode);
            EXPECT_EQ(extract.out, oneExtract.out);
            EXPECT_EQ(WithoutTime(extract.err), WithoutTime(oneExtract.err));
            EXPECT_TRUE(written == oneTree) << "the tree differs from that of -j 1";
        }
        if (std::string(archive) == "bad.vxa") // six complaints, in entry order
            for (const vxtest::RunResult *r : {&oneTest, &oneExtract}) {
                size_t at = 0;
                for (size_t i = 0; i < files.items.size(); i++) {
                    if (std::find(damaged.begin(), damaged.end(), i) == damaged.end()) continue;
                    std::string name = files[i]["name"].text;
                    size_t found = r->err.find(name + ": ", at);
                    EXPECT_NE(found, std::string::npos) << name << " in\n" << r->err;
                    at = found == std::string::npos ? at : found;
                }
            }
    }
}

// Two entries of one name, as only a hostile archive holds them: written in archive order,
// the later one in place, for every -j; with -k the later one is kept out.
TEST_F(Jobs, TwoEntriesOfOneNameKeepTheOrderOfTheirWrites) {
    std::vector<vxtest::EntryRecipe> entries;
    for (int i = 0; i < 20; i++) entries.push_back({"f" + std::to_string(i), vxtest::Incompressible(5000, uint32_t(i))});
    // "same" goes in at index 3 and again at the very end, index 22, far enough apart that several
    // threads could finish the two in the wrong order. "SAME" at 21 differs only in case and is a
    // name of its own.
    entries.insert(entries.begin() + 3, {"same", "first"});
    entries.push_back({"SAME", "other case"});
    entries.push_back({"same", "second"});
    vxtest::WriteRawArchive(at("dup.vxa"), {{1, entries}});
    for (bool keep : {false, true}) {
        std::string oneTree, oneErr;
        for (const char *jobs : JOBS) {
            SCOPED_TRACE(std::string(jobs) + (keep ? " -k" : ""));
            // The added k gives the -k runs empty directories. In a directory that already held
            // "same" from a run without -k, there would be an older file to keep and the check for
            // "first" would mean nothing.
            std::string out = std::string("dup") + jobs + (keep ? "k" : "");
            std::vector<std::string> args = {"extract", "-v", "-j", jobs, "-C", out, "dup.vxa"};
            if (keep) args.insert(args.begin() + 1, "-k");
            vxtest::RunResult r = vxa(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(ReadFile(at(out + "/same")), keep ? "first" : "second");
            if (oneTree.empty()) {
                oneTree = TreeOf(at(out));
                oneErr = WithoutTime(r.err);
            }
            EXPECT_TRUE(TreeOf(at(out)) == oneTree);
            EXPECT_EQ(WithoutTime(r.err), oneErr);
        }
    }
}

// Workers make the output files and their directories, a run of entries of one directory
// each. Entries around files that cannot be made (a link planted in the target, a file kept
// with -k, a file where an entry needs a directory, a directory where an entry is a file, in
// either order, and in other case) give, for every -j, the reports, the exit status and the
// files of -j 1; the later of two entries that meet in a path is the one that fails.
TEST_F(Jobs, EntriesThatCannotBeMadeBesideOthersGiveTheReportsAndFilesOfOneThread) {
    struct Case {
        const char *label;
        std::vector<vxtest::EntryRecipe> among; // put between the runs of other entries
        bool keep;
        const char *fails; // the entry named as failing, or null
    } cases[] = {
        {"planted link and kept file", {{"d1\\link\\f", "through a link"}, {"d2\\old", "new"}}, true, "d1\\link\\f"},
        {"file then a directory of its name", {{"x", "file"}, {"x\\y", "below"}}, false, "x\\y"},
        {"directory then a file of its name", {{"z\\w", "below"}, {"z", "file"}}, false, "z: "},
        // Two paths on a file system that tells case apart: both are made.
        {"directory then a file of its name in other case", {{"Q\\r", "below"}, {"q", "file"}}, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<vxtest::EntryRecipe> entries;
        for (int i = 0; i < 40; i++) {
            entries.push_back({"d" + std::to_string(i / 10) + "\\f" + std::to_string(i),
                               vxtest::Incompressible(3000 + size_t(i) * 101, uint32_t(i))});
            if (i == 15) entries.insert(entries.end(), c.among.begin(), c.among.end());
        }
        vxtest::WriteRawArchive(at("meet.vxa"), {{1, entries}});
        std::string oneTree, oneErr, oneOut;
        int oneExit = -1;
        for (const char *jobs : JOBS) {
            SCOPED_TRACE(jobs);
            std::string run = std::string("meet") + jobs, out = run + "/out";
            std::filesystem::remove_all(at(run));
            std::filesystem::create_directories(at(out + "/d1"));
            std::filesystem::create_directories(at(out + "/d2"));
            std::filesystem::create_directories(at(run + "/elsewhere"));
            std::filesystem::create_directory_symlink("../../elsewhere", at(out + "/d1/link"));
            vxtest::WriteFile(at(out + "/d2/old"), "old");
            // Its time is part of the tree compared: the same for every run, whatever the clock says.
            struct timespec fixed[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, at(out + "/d2/old").c_str(), fixed, 0), 0);
            std::vector<std::string> args = {"extract", "-v", "-j", jobs, "-C", "out", "../meet.vxa"};
            if (c.keep) args.insert(args.begin() + 1, "-k");
            vxtest::RunResult r = vxa(args, at(run));
            std::string tree = TreeOf(at(run));
            if (oneExit < 0) {
                oneExit = r.exitCode;
                oneTree = tree;
                oneErr = WithoutTime(r.err);
                oneOut = r.out;
                EXPECT_EQ(r.exitCode, c.fails ? 1 : 0) << r.err;
                if (c.fails) {
                    EXPECT_NE(r.err.find(std::string("meet.vxa: ") + c.fails), std::string::npos) << r.err;
                }
                EXPECT_TRUE(std::filesystem::is_empty(at(run + "/elsewhere")));
                if (c.keep) {
                    EXPECT_EQ(ReadFile(at(out + "/d2/old")), "old");
                }
                continue;
            }
            EXPECT_EQ(r.exitCode, oneExit);
            EXPECT_EQ(r.out, oneOut);
            EXPECT_EQ(WithoutTime(r.err), oneErr);
            EXPECT_TRUE(tree == oneTree) << "the tree differs from that of -j 1";
        }
    }
}

// 0 and 1025 are the nearest values outside the range, and "many" is no number. The archive is
// sound, so exit code 2 can only come from the option; damaged data gives 1.
TEST_F(Jobs, AThreadCountOutsideOneTo1024IsAUsageError) {
    for (const char *command : {"test", "extract"})
        for (const char *jobs : {"0", "1025", "many"}) {
            vxtest::RunResult r = vxa({command, "-j", jobs, "a.vxa"});
            EXPECT_EQ(r.exitCode, 2) << command << " -j " << jobs;
            EXPECT_NE(r.err.find("-j must be 1 to 1024"), std::string::npos) << r.err;
        }
}

} // namespace
