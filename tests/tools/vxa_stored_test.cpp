// vxa extract of stored entries, copied by the kernel or by read and write: the bytes, and for
// damaged entries the reasons and the bytes left, are the same both ways.
#include "vxa_fixture.h"

#include <string.h>

using vxtest::JsonValue;
using vxtest::ReadFile;

namespace {

// false: the kernel copies; true: VXA_NO_COPY_FILE_RANGE=1 makes vxa read and write.
class Stored : public vxtest::VxaTool, public ::testing::WithParamInterface<bool> {
protected:
    // a.vxa: package 1 holds small.bin and, last, big.bin, both stored; big.bin spans several
    // pieces of the copy.
    void SetUp() override {
        inputs = {{"in/small.bin", vxtest::Incompressible(3000, 1)},
                  {"in/big.bin", vxtest::Incompressible((9 << 20) + 123, 2)}};
        writeInputs(inputs);
        ASSERT_EQ(vxa({"create", "a.vxa", "--package", "1", "in/small.bin", "in/big.bin"}).exitCode, 0);
        JsonValue list = listJson("a.vxa");
        JsonValue files = list["packages"][0]["files"];
        ASSERT_EQ(files[0]["method"].integer(), 0);
        ASSERT_EQ(files[1]["method"].integer(), 0);
        bigHeader = list["packages"][0]["offset"].integer() + 285 + files[0]["compSize"].integer();
    }
    vxtest::RunResult extract(const std::string &archive, const std::string &out) {
        vxtest::ScopedEnv path("VXA_NO_COPY_FILE_RANGE", GetParam() ? "1" : nullptr);
        return vxa({"extract", "-q", "-C", out, archive});
    }

    std::vector<vxtest::InputFile> inputs;
    long long bigHeader = 0;
};

TEST_P(Stored, EntriesComeOutAsTheyWentIn) {
    vxtest::RunResult r = extract("a.vxa", "out");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadFile(at("out/small.bin")) == inputs[0].data);
    EXPECT_TRUE(ReadFile(at("out/big.bin")) == inputs[1].data);
}

TEST_P(Stored, DamagedEntriesAreNamedAndKeepWhatWasCopied) {
    uint32_t size = (9 << 20) + 123;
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = ReadFile(at("a.vxa"));
        if (c.field < 0) bytes[size_t(bigHeader + 285 + size / 2)] ^= 0x20;
        else memcpy(&bytes[size_t(bigHeader + c.field)], &c.value, 4);
        vxtest::WriteFile(at("bad.vxa"), bytes);
        std::string out = std::string("bad-") + std::to_string(&c - cases.data());
        vxtest::RunResult r = extract("bad.vxa", out);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err.rfind("vxa: bad.vxa: big.bin: " + c.complaint, 0), 0u) << r.err;
        std::string written = ReadFile(at(out + "/big.bin"));
        std::string expected = bytes.substr(size_t(bigHeader + 285), c.kept);
        EXPECT_TRUE(written == expected) << written.size() << " bytes, " << c.kept << " expected";
        EXPECT_TRUE(ReadFile(at(out + "/small.bin")) == inputs[0].data);
    }
}

INSTANTIATE_TEST_SUITE_P(Copy, Stored, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "ReadAndWrite" : "Kernel";
                         });

} // namespace
