// The method table as vxa's commands read it: a method that only the test support knows
// ("runs", testsupport/runs_method.h, added to the table of a test build of vxa) is made by
// create --method, listed by its name, tested and extracted; a method the table does not hold
// is refused by its number by list, test and extract, and never decoded as another.
#include "archive/checksum.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/case_name.h"
#include "testsupport/runs_method.h"
#include "vxa_fixture.h"

#include <map>
#include <stdio.h>
#include <unistd.h>

using vxtest::EntryRecipe;
using vxtest::ReadFile;
using vxtest::RunResult;

namespace {

const std::string VXA_WITH_RUNS = VX_TEST_BIN_DIR "/vxa_with_runs";

class Methods : public vxtest::VxaTool {
protected:
    // name: package 1 holding the entries.
    void writeArchive(const std::string &name, const std::vector<EntryRecipe> &files) {
        vxtest::ArchiveRecipe recipe;
        recipe.revision = 3;
        recipe.packages = {vxtest::PackageRecipe{1, files}};
        vxtest::WriteFile(at(name), vxtest::BuildArchive(recipe));
    }
};

// An entry of the "runs" method: data in its form, size and checksum of the content.
EntryRecipe RunsEntry(const std::string &name, const std::string &content) {
    EntryRecipe e = vxtest::StoredEntry(name, content);
    e.method = vxtest::RUNS_METHOD;
    e.data = vxtest::RunsOf(content);
    return e;
}

TEST_F(Methods, AMethodOfTheTestSupportIsMadeListedTestedAndExtracted) {
    program = VXA_WITH_RUNS;
    const std::map<std::string, std::string> inputs = {
        {"runs.txt", vxtest::LetterRuns(20000, 1)},
        {"big.bin", vxtest::LetterRuns(3u << 20, 2)}, // beyond what the bzip2 path streams
        {"random.bin", vxtest::RandomBytes(5000, 3)},      // not made smaller: stored
    };
    std::vector<vxtest::InputFile> files;
    for (const auto &input : inputs) files.push_back({"in/" + input.first, input.second});
    writeInputs(files);

    RunResult created = vxa({"create", "-q", "--method", "runs", "a.vxa", "--package", "1=P", "in"});
    ASSERT_EQ(created.exitCode, 0) << created.err;

    // The entries hold what the method makes, and list names it.
    vxtest::ArchiveLayout layout;
    ASSERT_TRUE(vxtest::ReadLayout(at("a.vxa"), &layout));
    std::string bytes = ReadFile(at("a.vxa"));
    std::map<std::string, std::string> stored;
    for (const vxtest::EntryLayout &e : layout.packages.at(0)) stored[e.name] = bytes.substr(e.data, e.compSize);
    EXPECT_EQ(stored["runs.txt"], vxtest::RunsOf(inputs.at("runs.txt")));
    EXPECT_EQ(stored["big.bin"], vxtest::RunsOf(inputs.at("big.bin")));
    EXPECT_EQ(stored["random.bin"], inputs.at("random.bin"));
    std::map<std::string, std::pair<long long, std::string>> methods;
    vxtest::JsonValue list = listJson("a.vxa");
    for (const vxtest::JsonValue &f : list["packages"][0]["files"].items)
        methods[f["name"].text] = {f["method"].integer(), f["methodName"].text};
    EXPECT_EQ(methods["runs.txt"], std::make_pair((long long)vxtest::RUNS_METHOD, std::string("runs")));
    EXPECT_EQ(methods["big.bin"], std::make_pair((long long)vxtest::RUNS_METHOD, std::string("runs")));
    EXPECT_EQ(methods["random.bin"], std::make_pair(0LL, std::string("stored")));
    RunResult text = vxa({"list", "a.vxa"});
    EXPECT_NE(text.out.find("  runs    "), std::string::npos) << text.out;

    for (const char *jobs : {"-j1", "-j4"}) {
        SCOPED_TRACE(jobs);
        RunResult tested = vxa({"test", "-q", jobs, "a.vxa"});
        EXPECT_EQ(tested.exitCode, 0) << tested.err;
        std::string out = std::string("out") + jobs;
        RunResult extracted = vxa({"extract", "-q", jobs, "-C", out, "a.vxa"});
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        for (const auto &input : inputs) EXPECT_EQ(ReadFile(at(out + "/" + input.first)), input.second) << input.first;
    }
}

// A method with neither trait reads each file whole, so create holds its files to a bound
// (a sparse file here: nothing of it is read).
TEST_F(Methods, AMethodWithoutBlocksRefusesAFileOverItsBound) {
    program = VXA_WITH_RUNS;
    writeInputs({{"in/small.txt", "small"}});
    vxtest::WriteFile(at("in/big.bin"), "");
    ASSERT_EQ(truncate(at("in/big.bin").c_str(), (64 << 20) + 1), 0);
    RunResult r = vxa({"create", "-q", "--method", "runs", "a.vxa", "--package", "30000", "in"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: in/big.bin: larger than runs can make (at most 64 MiB)\n");
    EXPECT_FALSE(vxtest::FileExists(at("a.vxa")));
}

// Damaged entries of the added method are named as those of the format's own are.
struct DamagedRunsCase {
    const char *name;
    EntryRecipe entry; // named "bad.bin"
    std::string testReason, extractReason;
};
void PrintTo(const DamagedRunsCase &c, std::ostream *os) { *os << c.name; }

// The reason of an entry that decodes to data whose checksum is not the one it states.
std::string Checksums(const std::string &decoded, uint32_t stated) {
    char text[64];
    snprintf(text, sizeof text, "checksum %08x, %08x expected", VXChecksum(decoded.data(), decoded.size()), stated);
    return text;
}

std::vector<DamagedRunsCase> DamagedRunsCases() {
    EntryRecipe longer = RunsEntry("bad.bin", "aaaabbbbcc");
    longer.size = 5;
    EntryRecipe shorter = RunsEntry("bad.bin", "aaaabbbbcc");
    shorter.size = 20;
    EntryRecipe cut = RunsEntry("bad.bin", "aaaabbbbcc");
    cut.data.pop_back(); // a count without its byte
    EntryRecipe changed = RunsEntry("bad.bin", "aaaabbbbcc");
    changed.data[1] = 'x';
    std::string checksums = Checksums("xxxxbbbbcc", changed.crc);
    return {{"LongerThanDeclared", longer, "longer than declared: more than 5 bytes",
             "longer than declared: more than 5 bytes"},
            {"ShorterThanDeclared", shorter, "shorter than declared: 10 of 20 bytes",
             "shorter than declared: fewer than 20 bytes"},
            {"CutInsideAPair", cut, "data end early", "data end early"},
            {"NotItsChecksum", changed, checksums, checksums}};
}

class DamagedRuns : public Methods, public ::testing::WithParamInterface<DamagedRunsCase> {};

TEST_P(DamagedRuns, TestAndExtractNameTheEntryAndWhy) {
    program = VXA_WITH_RUNS;
    writeArchive("a.vxa", {vxtest::StoredEntry("first.txt", "first"), GetParam().entry});
    RunResult tested = vxa({"test", "-q", "a.vxa"});
    EXPECT_EQ(tested.exitCode, 1);
    EXPECT_EQ(tested.err, "vxa: a.vxa: bad.bin: " + GetParam().testReason + "\n");
    RunResult extracted = vxa({"extract", "-q", "-C", "out", "a.vxa"});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_EQ(extracted.err, "vxa: a.vxa: bad.bin: " + GetParam().extractReason + "\n");
    EXPECT_EQ(ReadFile(at("out/first.txt")), "first");
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRuns, ::testing::ValuesIn(DamagedRunsCases()), vxtest::CaseName<DamagedRunsCase>);

// Without the added method, its entries are of an unknown method, as those of any number the
// table does not hold: list says unknown, test and extract refuse them by number and decode
// nothing of them (neither as stored nor as bzip2), and the next entries go through.
TEST_F(Methods, AMethodNotInTheTableIsRefusedByItsNumber) {
    EntryRecipe two = vxtest::Bzip2Entry("two.bin", "bzip2 data of method 2");
    two.method = 2;
    writeArchive("a.vxa", {RunsEntry("runs.bin", "aaaabbbbcc"), two, vxtest::StoredEntry("next.txt", "next")});

    vxtest::JsonValue list = listJson("a.vxa");
    const vxtest::JsonValue &files = list["packages"][0]["files"];
    EXPECT_EQ(files[0]["methodName"].text, "unknown");
    EXPECT_EQ(files[0]["method"].integer(), vxtest::RUNS_METHOD);
    EXPECT_EQ(files[1]["methodName"].text, "unknown");
    EXPECT_EQ(files[2]["methodName"].text, "stored");
    RunResult text = vxa({"list", "a.vxa"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("  unknown         10          6 "), std::string::npos) << text.out;

    const std::string refused = "vxa: a.vxa: runs.bin: unknown compression method 32257\n"
                                "vxa: a.vxa: two.bin: unknown compression method 2\n";
    RunResult tested = vxa({"test", "-q", "a.vxa"});
    EXPECT_EQ(tested.exitCode, 1);
    EXPECT_EQ(tested.err, refused);
    RunResult extracted = vxa({"extract", "-q", "-C", "out", "a.vxa"});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_EQ(extracted.err, refused);
    EXPECT_EQ(vxtest::ListTree(at("out")), std::vector<std::string>{"next.txt"});
}

// create takes the methods that entries can be made with, by name, and no other.
TEST_F(Methods, CreateTakesAMethodByItsName) {
    writeInputs({{"in/a.txt", vxtest::LetterRuns(20000, 4)}});
    RunResult unknown = vxa({"create", "--method", "runs", "a.vxa", "--package", "1", "in"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "vxa: create: --method must be one of stored, bzip2 (try vxa create --help)\n");
    program = VXA_WITH_RUNS;
    RunResult added = vxa({"create", "--method=nothing", "a.vxa", "--package", "1", "in"});
    EXPECT_EQ(added.exitCode, 2);
    EXPECT_EQ(added.err, "vxa: create: --method must be one of stored, bzip2, runs (try vxa create --help)\n");
    program.clear();
    struct Case {
        std::vector<std::string> options;
        const char *methodName;
    } cases[] = {
        {{}, "bzip2"},
        {{"--method", "bzip2"}, "bzip2"},
        {{"--method=stored"}, "stored"},
        {{"--store"}, "stored"},
        {{"--store", "--method", "bzip2"}, "bzip2"}, // the last one given
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = {"create", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"a.vxa", "--package", "1", "in"});
        RunResult r = vxa(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(listJson("a.vxa")["packages"][0]["files"][0]["methodName"].text, c.methodName);
    }
}

} // namespace
