// vxa test and extract of stored entries, whole on one thread or piece by piece on several,
// into a file whose size the file system reserves first or cannot: the bytes, and for damaged
// entries and a full disk the reasons and what is left, are those of -j 1 every way.
#include "vxa_fixture.h"

#include "testsupport/small_disk.h"

#include <errno.h>
#include <string.h>

using vxtest::JsonValue;
using vxtest::ReadFile;

namespace {

const char *const JOBS[] = {"1", "2", "7"};

// Sizes about the copy's own: one read (256 KiB), the largest entry copied on one thread
// (4 MiB), a piece of a larger one (2 MiB).
const size_t KIB = 1024, MIB = 1024 * 1024;
const size_t SIZES[] = {0, 3000, 256 * KIB, 256 * KIB + 1, 4 * MIB, 4 * MIB + 1, 6 * MIB - 1, 6 * MIB, 9 * MIB + 123};

// true: the output's size is reserved first; false: VXA_NO_FALLOCATE=1 stands for a file
// system that refuses to.
class Stored : public vxtest::VxaTool, public ::testing::WithParamInterface<bool> {
protected:
    // a.vxa: package 1 holds one stored entry of each size, in that order, then small.bin;
    // big.bin is the last of SIZES.
    void SetUp() override {
        std::vector<std::string> args = {"create", "-q", "--store", "a.vxa", "--package", "1"};
        for (size_t size : SIZES) {
            std::string name = size == SIZES[sizeof SIZES / sizeof *SIZES - 1] ? "big.bin" : "f" + std::to_string(size);
            inputs.push_back({"in/" + name, vxtest::Incompressible(size, unsigned(size % 97 + 1))});
            args.push_back("in/" + name);
        }
        inputs.push_back({"in/small.bin", vxtest::Incompressible(3000, 1)});
        args.push_back("in/small.bin");
        writeInputs(inputs);
        ASSERT_EQ(vxa(args).exitCode, 0);
        JsonValue list = listJson("a.vxa");
        JsonValue files = list["packages"][0]["files"];
        long long pos = list["packages"][0]["offset"].integer();
        for (size_t i = 0; i + 2 < inputs.size(); i++) pos += 285 + files[i]["compSize"].integer();
        bigHeader = pos;
        ASSERT_EQ(files[inputs.size() - 2]["name"].text, "big.bin");
    }
    vxtest::RunResult run(const std::vector<std::string> &args) {
        vxtest::ScopedEnv reserve("VXA_NO_FALLOCATE", GetParam() ? nullptr : "1");
        return vxa(args);
    }

    std::vector<vxtest::InputFile> inputs;
    long long bigHeader = 0;
};

TEST_P(Stored, EntriesComeOutAsTheyWentInForEveryThreadCount) {
    for (const char *jobs : JOBS) {
        SCOPED_TRACE(jobs);
        vxtest::RunResult r = run({"test", "-j", jobs, "a.vxa"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string out = std::string("out") + jobs;
        r = run({"extract", "-q", "-j", jobs, "-C", out, "a.vxa"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const vxtest::InputFile &f : inputs) {
            std::string written = ReadFile(at(out + "/" + f.path.substr(3)));
            EXPECT_TRUE(written == f.data) << f.path << ": " << written.size() << " bytes";
        }
    }
}

// Each damage gives, for any -j, the reason of -j 1 and a file holding what went through
// before the copy stopped: never the reserved size, nor bytes behind the stop.
TEST_P(Stored, DamagedEntriesAreNamedAndKeepWhatWasCopied) {
    uint32_t size = 9 * MIB + 123;
    struct Case {
        const char *what;
        long long field;   // offset of a 32-bit field in big.bin's header, or -1: flip a data byte
        uint32_t value;
        std::string complaint;
        size_t kept;       // bytes of big.bin's data in its file
    };
    std::vector<Case> cases = {
        {"byte flipped in the data", -1, 0, "checksum ", size},
        {"declared size smaller", 8, size - 1000, "longer than declared: more than " + std::to_string(size - 1000),
         size - 1000},
        {"declared size larger", 8, size + 1000, "shorter than declared: fewer than", size},
        {"declared size smaller, at a piece's end", 8, uint32_t(6 * MIB),
         "longer than declared: more than " + std::to_string(6 * MIB), 6 * MIB},
        {"declared size smaller, a byte into a piece", 8, uint32_t(4 * MIB + 1),
         "longer than declared: more than " + std::to_string(4 * MIB + 1), 4 * MIB + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = ReadFile(at("a.vxa"));
        size_t data = size_t(bigHeader + 285);
        if (c.field < 0) bytes[data + size / 2] ^= 0x20;
        else memcpy(&bytes[size_t(bigHeader + c.field)], &c.value, 4);
        vxtest::WriteFile(at("bad.vxa"), bytes);
        std::string expected = bytes.substr(data, c.kept);
        for (const char *jobs : JOBS) {
            SCOPED_TRACE(jobs);
            vxtest::RunResult r = run({"test", "-q", "-j", jobs, "bad.vxa"});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err.rfind("vxa: bad.vxa: big.bin: " + c.complaint.substr(0, 10), 0), 0u) << r.err;
            std::string out = "bad-" + std::to_string(&c - cases.data()) + "-" + jobs;
            r = run({"extract", "-q", "-j", jobs, "-C", out, "bad.vxa"});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err.rfind("vxa: bad.vxa: big.bin: " + c.complaint, 0), 0u) << r.err;
            std::string written = ReadFile(at(out + "/big.bin"));
            EXPECT_TRUE(written == expected) << written.size() << " bytes, " << c.kept << " expected";
            EXPECT_TRUE(ReadFile(at(out + "/f3000")) == inputs[1].data);
        }
    }
}

// A disk too small for an entry: named as full for any -j, whether the reservation or a write
// finds it, and neither the file nor its temporary file stays; a file of that name stays as it
// was, and the entries that fit are written.
TEST_P(Stored, AFullDiskLeavesNothingOfTheEntry) {
    vxtest::MakeDirs(at("full"));
    vxtest::SmallDisk disk(at("full"), "3m");
    if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
    ASSERT_EQ(vxa({"create", "-q", "--store", "b.vxa", "--package", "1", "in/small.bin", "in/big.bin"}).exitCode, 0);
    for (const char *jobs : JOBS) {
        SCOPED_TRACE(jobs);
        vxtest::WriteFile(at("full/big.bin"), "old");
        vxtest::RunResult r = run({"extract", "-q", "-j", jobs, "-C", "full", "b.vxa"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "vxa: b.vxa: big.bin: disk full\n");
        EXPECT_EQ(vxtest::ListDir(at("full")), (std::vector<std::string>{"big.bin", "small.bin"}));
        EXPECT_EQ(ReadFile(at("full/big.bin")), "old");
        EXPECT_TRUE(ReadFile(at("full/small.bin")) == inputs.back().data);
        unlink(at("full/small.bin").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Copy, Stored, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Reserved" : "NotReserved";
                         });

} // namespace
