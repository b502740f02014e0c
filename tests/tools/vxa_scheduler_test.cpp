// vxa on one pool of workers for every piece of work: a tree of mixed sizes (small files, files
// cut into pieces, entries decoded block by block next to each other, large stored entries
// checked piece by piece) gives the same archive, reports and files at every -j, random data
// are stored from their first piece, and damage gives the verdict and bytes of -j 1.
#include "vxa_fixture.h"

#include <map>
#include <string.h>

using vxtest::JsonValue;
using vxtest::ReadFile;

namespace {

const char *const JOBS[] = {"1", "2", "3", "16"};
const uint32_t MB = 1 << 20;

class Scheduler : public vxtest::VxaTool {
protected:
    // At level 1 a file over 160 KB is cut into pieces; an entry over 4 MiB is decoded (or, stored,
    // checked) on all the workers.
    void SetUp() override {
        for (uint32_t i = 0; i < 30; i++)
            inputs.push_back({"in/small/" + std::to_string(100 + i) + ".txt",
                              i % 7 == 3 ? vxtest::Incompressible(i * 700 + 1, i) : vxtest::Compressible(i * 1500, i)});
        inputs.push_back({"in/big1.bin", vxtest::Compressible(4 * MB + MB / 2, 40)});
        inputs.push_back({"in/big2.bin", vxtest::Compressible(4 * MB + MB / 3, 41)});
        inputs.push_back({"in/mid.bin", vxtest::Compressible(700000, 42)});
        inputs.push_back({"in/random.bin", vxtest::Incompressible(5 * MB, 43)});
        inputs.push_back({"in/randomhead.bin", vxtest::Incompressible(100000, 44) + vxtest::Compressible(400000, 45)});
        inputs.push_back({"in/zz.txt", "last"});
        writeInputs(inputs);
    }
    vxtest::RunResult create(const std::string &archive, const char *jobs) {
        return vxa({"create", "-q", "--level", "1", "-j", jobs, archive, "--package", "1", "in"});
    }
    // Where each entry's data start in the archive, by name.
    std::map<std::string, long long> dataOffsets(const std::string &archive) {
        std::map<std::string, long long> offsets;
        JsonValue package = listJson(archive)["packages"][0];
        long long pos = package["offset"].integer();
        for (const JsonValue &file : package["files"].items) {
            offsets[file["name"].text] = pos + 285;
            pos += 285 + file["compSize"].integer();
        }
        offsets[""] = pos; // the end of the last entry
        return offsets;
    }

    std::vector<vxtest::InputFile> inputs;
};

TEST_F(Scheduler, AMixedTreeGivesOneArchiveAndTheSameReportsAndFilesAtEveryThreadCount) {
    std::string first;
    for (const char *jobs : JOBS) {
        SCOPED_TRACE(std::string("create -j ") + jobs);
        std::string name = std::string("a") + jobs + ".vxa";
        vxtest::RunResult r = create(name, jobs);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string bytes = ReadFile(at(name));
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "archive differs from -j 1";
    }
    JsonValue list = listJson("a1.vxa");
    std::map<std::string, long long> methods;
    for (const JsonValue &file : list["packages"][0]["files"].items)
        methods[file["name"].text] = file["method"].integer();
    EXPECT_EQ(methods["big1.bin"], 1);
    EXPECT_EQ(methods["mid.bin"], 1);
    // Random data, and a file whose first piece is random, are stored, nothing left behind them.
    EXPECT_EQ(methods["random.bin"], 0);
    EXPECT_EQ(methods["randomhead.bin"], 0);
    EXPECT_EQ(dataOffsets("a1.vxa")[""], (long long)first.size());

    std::string report;
    for (const char *jobs : JOBS) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        vxtest::RunResult t = vxa({"test", "-j", jobs, "a1.vxa"});
        EXPECT_EQ(t.exitCode, 0) << t.err;
        if (report.empty()) report = t.out;
        EXPECT_EQ(t.out, report);
        std::string out = std::string("out") + jobs;
        vxtest::RunResult x = vxa({"extract", "-q", "-j", jobs, "-C", out, "a1.vxa"});
        EXPECT_EQ(x.exitCode, 0) << x.err;
        for (const vxtest::InputFile &f : inputs)
            EXPECT_TRUE(ReadFile(at(out + "/" + f.path.substr(3))) == f.data) << f.path;
    }
}

TEST_F(Scheduler, DamageInEntriesWorkedOnBesideOthersGivesTheVerdictsAndBytesOfOneThread) {
    ASSERT_EQ(create("a.vxa", "1").exitCode, 0);
    std::map<std::string, long long> offsets = dataOffsets("a.vxa");
    std::string bytes = ReadFile(at("a.vxa"));
    // A block of a large bzip2 entry decoded beside another, a stored entry checked piece by
    // piece, and a small entry.
    const struct {
        const char *name;
        long long at; // into the data
    } flips[] = {{"big1.bin", 3000}, {"random.bin", 3000}, {"small\\129.txt", 20}};
    for (const auto &flip : flips) bytes[size_t(offsets[flip.name] + flip.at)] ^= 0x10;
    vxtest::WriteFile(at("bad.vxa"), bytes);
    vxtest::RunResult test1 = vxa({"test", "-q", "-j", "1", "bad.vxa"});
    vxtest::RunResult extract1 = vxa({"extract", "-q", "-j", "1", "-C", "x1", "bad.vxa"});
    EXPECT_EQ(test1.exitCode, 1);
    EXPECT_NE(test1.err.find("random.bin: checksum"), std::string::npos) << test1.err;
    EXPECT_NE(test1.err.find("big1.bin: "), std::string::npos) << test1.err;
    for (const char *jobs : {"3", "16"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        vxtest::RunResult test = vxa({"test", "-q", "-j", jobs, "bad.vxa"});
        EXPECT_EQ(test.exitCode, 1);
        EXPECT_EQ(test.err, test1.err);
        std::string out = std::string("x") + jobs;
        vxtest::RunResult extract = vxa({"extract", "-q", "-j", jobs, "-C", out, "bad.vxa"});
        EXPECT_EQ(extract.exitCode, 1);
        EXPECT_EQ(extract.err, extract1.err);
        for (const vxtest::InputFile &f : inputs) {
            std::string name = f.path.substr(3);
            EXPECT_TRUE(ReadFile(at(out + "/" + name)) == ReadFile(at("x1/" + name))) << name;
        }
    }
}

TEST_F(Scheduler, AStoredEntryCheckedPieceByPieceGivesTheVerdictOfOneThread) {
    ASSERT_EQ(create("a.vxa", "1").exitCode, 0);
    long long data = dataOffsets("a.vxa")["random.bin"];
    const uint32_t size = 5 * MB;
    const struct {
        const char *what;
        uint32_t declared; // size field of random.bin's header
        std::string complaint;
    } cases[] = {
        {"declared smaller", size - 1000, "longer than declared: more than " + std::to_string(size - 1000)},
        {"declared larger", size + 1000,
         "shorter than declared: " + std::to_string(size) + " of " + std::to_string(size + 1000) + " bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = ReadFile(at("a.vxa"));
        memcpy(&bytes[size_t(data - 285 + 8)], &c.declared, 4);
        vxtest::WriteFile(at("bad.vxa"), bytes);
        vxtest::RunResult one = vxa({"test", "-q", "-j", "1", "bad.vxa"});
        EXPECT_EQ(one.exitCode, 1);
        EXPECT_NE(one.err.find("random.bin: " + c.complaint), std::string::npos) << one.err;
        vxtest::RunResult many = vxa({"test", "-q", "-j", "16", "bad.vxa"});
        EXPECT_EQ(many.exitCode, 1);
        EXPECT_EQ(many.err, one.err);
    }
}

} // namespace
