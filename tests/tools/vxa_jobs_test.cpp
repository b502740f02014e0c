// vxa test -j and extract -j: a bzip2 entry decoded on several threads gives the bytes and the
// verdicts of one thread, for sound and for damaged data.
#include "vxa_fixture.h"

#include <string.h>

using vxtest::JsonValue;
using vxtest::ReadFile;

namespace {

const char *const JOBS[] = {"1", "2", "7"};

class Jobs : public vxtest::VxaTool {
protected:
    // a.vxa: package 1 holds notes.txt (stored), empty (no data), one.bin (one block) and, last,
    // big.bin (several blocks).
    void SetUp() override {
        inputs = {{"in/notes.txt", "short notes"},
                  {"in/empty", ""},
                  {"in/one.bin", vxtest::Compressible(50000, 2)},
                  {"in/big.bin", vxtest::Compressible(3 << 20, 3)}};
        writeInputs(inputs);
        ASSERT_EQ(vxa({"create", "a.vxa", "--package", "1", "in/notes.txt", "in/empty", "in/one.bin", "in/big.bin"})
                      .exitCode,
                  0);
        JsonValue files = listJson("a.vxa")["packages"][0]["files"];
        ASSERT_EQ(files[3]["method"].integer(), 1);
        long long pos = listJson("a.vxa")["packages"][0]["offset"].integer();
        for (size_t i = 0; i < 3; i++) pos += 285 + files[i]["compSize"].integer();
        bigHeader = pos;
        bigCompSize = files[3]["compSize"].integer();
    }
    // bad.vxa: a.vxa with the 32-bit field at offset set to value.
    void writeWithField(long long offset, uint32_t value) {
        std::string bytes = ReadFile(at("a.vxa"));
        memcpy(&bytes[size_t(offset)], &value, 4);
        vxtest::WriteFile(at("bad.vxa"), bytes);
    }

    std::vector<vxtest::InputFile> inputs;
    long long bigHeader = 0, bigCompSize = 0;
};

TEST_F(Jobs, TestAndExtractGiveTheInputForEveryThreadCount) {
    for (const char *jobs : JOBS) {
        SCOPED_TRACE(jobs);
        vxtest::RunResult test = vxa({"test", "-j", jobs, "a.vxa"});
        EXPECT_EQ(test.exitCode, 0) << test.err;
        EXPECT_EQ(test.out, "a.vxa: 4 entries OK\n");
        std::string out = std::string("out") + jobs;
        vxtest::RunResult extract = vxa({"extract", "-q", "-j", jobs, "-C", out, "a.vxa"});
        EXPECT_EQ(extract.exitCode, 0) << extract.err;
        for (const vxtest::InputFile &f : inputs)
            EXPECT_TRUE(ReadFile(at(out + "/" + f.path.substr(3))) == f.data) << f.path; // named without in/
    }
}

// Each damage gives, for any -j, the reason and the file contents of -j 1.
TEST_F(Jobs, DamagedDataGiveTheVerdictAndTheBytesOfOneThread) {
    uint32_t size = 3 << 20;
    struct Case {
        const char *what;
        long long offset; // of a 32-bit field to set; the data's middle is flipped instead when 0
        uint32_t value;
        const char *testComplaint, *extractComplaint;
    };
    std::string longer = "longer than declared: more than " + std::to_string(size - 1000) + " bytes";
    std::string shorter = "shorter than declared: " + std::to_string(size) + " of " + std::to_string(size + 1000);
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
            bytes[size_t(bigHeader + 285 + bigCompSize / 2)] ^= 0x20;
            vxtest::WriteFile(at("bad.vxa"), bytes);
        }
        std::string oneThread;
        for (const char *jobs : JOBS) {
            SCOPED_TRACE(jobs);
            vxtest::RunResult test = vxa({"test", "-q", "-j", jobs, "bad.vxa"});
            EXPECT_EQ(test.exitCode, 1);
            EXPECT_EQ(test.err.rfind(std::string("vxa: bad.vxa: big.bin: ") + c.testComplaint, 0), 0u) << test.err;
            std::string out = std::string("bad") + jobs;
            vxtest::RunResult extract = vxa({"extract", "-q", "-j", jobs, "-C", out, "bad.vxa"});
            EXPECT_EQ(extract.exitCode, 1);
            EXPECT_EQ(extract.err.rfind(std::string("vxa: bad.vxa: big.bin: ") + c.extractComplaint, 0), 0u)
                << extract.err;
            std::string written = ReadFile(at(out + "/big.bin"));
            if (oneThread.empty()) oneThread = written;
            EXPECT_TRUE(written == oneThread) << written.size() << " bytes, " << oneThread.size() << " with -j 1";
            EXPECT_TRUE(ReadFile(at(out + "/one.bin")) == inputs[2].data);
        }
    }
}

TEST_F(Jobs, AThreadCountOutsideOneTo1024IsAUsageError) {
    for (const char *command : {"test", "extract"})
        for (const char *jobs : {"0", "1025", "many"}) {
            vxtest::RunResult r = vxa({command, "-j", jobs, "a.vxa"});
            EXPECT_EQ(r.exitCode, 2) << command << " -j " << jobs;
            EXPECT_NE(r.err.find("-j must be 1 to 1024"), std::string::npos) << r.err;
        }
}

} // namespace
