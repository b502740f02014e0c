// The lines on standard error cannot control the terminal: in the message line (OS2_PM=headless
// and none) a registered directory that holds control bytes shows them as vxa shows names,
// while the box's text itself (the trace) keeps the bytes as they are; so does the note on a
// profile that cannot be read.
#include "testsupport/sfx_sandbox.h"
#include "testsupport/case_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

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

// The note on a profile that cannot be read names its host path in the same form.
TEST(ShownPath, TheNoteOnAProfileThatIsNoFileCannotControlTheTerminal) {
    SfxSandbox box;
    box.MakeSelfInstaller(kStub);
    const std::string profile = box.root() + "/a\x1b]0;title\a.ini";
    ASSERT_EQ(::mkfifo(profile.c_str(), 0600), 0);
    RunOptions options;
    options.env["OS2_USER_INI"] = profile;

    StubRun run = box.RunStub(kStub, options);

    EXPECT_EQ(run.exitCode(), 0) << run.result.err;
    EXPECT_EQ(run.result.err, "os2: the user profile " + box.root() +
                                  "/a\\033]0;title\\007.ini is not a regular file or may not be read; it reads as "
                                  "empty and is not written\n");
}

} // namespace
} // namespace e2e
