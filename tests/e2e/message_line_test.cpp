// The message line on standard error (OS2_PM=headless and none) cannot control the terminal:
// a registered directory that quotes control bytes shows them as vxa shows names, while the
// box's text itself (the trace) keeps the bytes as they are.
#include "e2e/sfx_sandbox.h"
#include "testsupport/case_name.h"

#include <gtest/gtest.h>

#include <ostream>

namespace e2e {
namespace {

struct ShownPathCase {
    const char *name;
    const char *profileValue; // as the profile holds it (%XX stands for the byte XX)
    const char *path;         // the directory the stub read
    const char *shown;        // how the line on standard error shows it
};
void PrintTo(const ShownPathCase &c, std::ostream *os) { *os << c.name; }

const ShownPathCase kShownPaths[] = {
    {"Escape", "D:\\BAD%1B[2JDIR", "D:\\BAD\x1b[2JDIR", "D:\\BAD\\033[2JDIR"},
    {"BellAndLineEnd", "D:\\A%07B%0AC%0DD", "D:\\A\aB\nC\rD", "D:\\A\\007B\\nC\\rD"},
    {"C1ControlAndNoUtf8", "D:\\\xc2\x9b" "31m\xff", "D:\\\xc2\x9b" "31m\xff", "D:\\\\\\xc2\\x9b31m\\xff"},
    {"BackslashBeforeALetterOfAnEscape", "D:\\new\\x\\tmp", "D:\\new\\x\\tmp", "D:\\\\new\\\\x\\\\tmp"},
    {"Utf8AsItIs", "D:\\Programme\\\xc3\xa9t\xc3\xa9", "D:\\Programme\\\xc3\xa9t\xc3\xa9",
     "D:\\Programme\\\xc3\xa9t\xc3\xa9"},
};

class ShownPath : public ::testing::TestWithParam<ShownPathCase> {};

TEST_P(ShownPath, TheLineOnStandardErrorCannotControlTheTerminal) {
    const ShownPathCase &c = GetParam();
    for (const char *pm : {"headless", "none"}) {
        SfxSandbox box;
        box.MakeSelfInstaller(kStub);
        box.Register(c.profileValue);
        RunOptions options;
        options.env["OS2_PM"] = pm;

        StubRun run = box.RunStub(kStub, options);

        EXPECT_EQ(run.exitCode(), std::string(pm) == "none" ? 255 : 1) << pm;
        EXPECT_EQ(run.boxText(), InvalidDirectoryMessage(c.path)) << pm;
        EXPECT_EQ(run.result.err, "Vornix: Error: " + InvalidDirectoryMessage(c.shown) + "\n") << pm;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ShownPath, ::testing::ValuesIn(kShownPaths), vxtest::CaseName<ShownPathCase>);

} // namespace
} // namespace e2e
