// A script whose data do not hold the size its header states: vxa test names it, vxa script
// prints only the bytes there are; the stub's reader is unchanged (it pads with zeros).
#include "vxa_fixture.h"

#include "archive/records.h"

#include <stddef.h>

namespace {

const std::string SCRIPT = "INSTALL \"demo\"\r\nEND\r\n";

class Script : public vxtest::VxaTool {
protected:
    // s.vxa: SCRIPT in an archive whose header states statedSize for it.
    void writeStating(uint16_t statedSize) {
        writeInputs({{"install.scr", SCRIPT}, {"f.txt", "f"}});
        ASSERT_EQ(vxa({"create", "--script", "install.scr", "a.vxa", "--package", "30000", "f.txt"}).exitCode, 0);
        std::string bytes = vxtest::ReadFile(at("a.vxa"));
        size_t field = offsetof(VXArchiveHeader, scriptSize);
        bytes[field] = char(statedSize & 0xFF);
        bytes[field + 1] = char(statedSize >> 8);
        vxtest::WriteFile(at("s.vxa"), bytes);
    }
};

TEST_F(Script, TestAndScriptTellAStatedSizeTheDataDoNotHold) {
    const uint16_t actual = uint16_t(SCRIPT.size());
    struct Case {
        uint16_t stated;
        int exitCode;
        std::string complaint; // of test and of script
        std::string printed;   // by script
    };
    std::vector<Case> cases = {
        {actual, 0, "", SCRIPT},
        {uint16_t(actual + 18), 1,
         "vxa: s.vxa: script: shorter than declared: " + std::to_string(actual) + " of " + std::to_string(actual + 18) +
             " bytes\n",
         SCRIPT},
        // One byte more than stated is what the reader takes (and cuts); more is no script.
        {uint16_t(actual - 1), 1,
         "vxa: s.vxa: script: longer than declared: more than " + std::to_string(actual - 1) + " bytes\n",
         SCRIPT.substr(0, actual - 1)},
        {uint16_t(actual - 5), 1, "vxa: s.vxa: the script cannot be decompressed\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("stated " + std::to_string(c.stated) + " of " + std::to_string(actual));
        writeStating(c.stated);
        vxtest::RunResult tested = vxa({"test", "s.vxa"});
        EXPECT_EQ(tested.exitCode, c.exitCode);
        EXPECT_EQ(tested.err.substr(0, c.complaint.size()), c.complaint) << tested.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(tested.err.rfind("vxa: test: 1 file, ", 0), 0u) << tested.err;
        }

        vxtest::RunResult printed = vxa({"script", "s.vxa"});
        EXPECT_EQ(printed.exitCode, c.exitCode);
        EXPECT_EQ(printed.out, c.printed) << "exactly the bytes there are, no zeros behind them";
        EXPECT_EQ(printed.err, c.complaint);
    }
}

} // namespace
