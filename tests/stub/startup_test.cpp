// Start-up values, the exit code, the bzip2 hook and the program's identity.
#define INCL_DOSMISC
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#define INCL_WINWINDOWMGR
#include <os2.h>

#include "stub/startup.h"

#include "testsupport/sandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TempDir, FirstVariableThatExistsWinsAndIsUsedAsFound) {
    struct Case {
        const char *tmp, *temp, *tmpdir; // null: unset
        const char *expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "C:\\"},
        {"", "D:\\TEMP", "D:\\X", ""},
        {nullptr, "D:\\TEMP", "D:\\X", "D:\\TEMP"},
        {nullptr, nullptr, "D:\\X\\", "D:\\X\\"},
        {"C:\\TMP\\", nullptr, nullptr, "C:\\TMP\\"},
        {" C:\\TMP ", "D:\\TEMP", nullptr, " C:\\TMP "},
    };
    // The layer completes its environment once, at the first look (TMP and TEMP for a host
    // temporary directory on a mapped drive); the cases below change it only afterwards.
    PCSZ settled = nullptr;
    DosScanEnv("TMP", &settled);
    for (const Case &c : cases) {
        vxtest::ScopedEnv tmp("TMP", c.tmp), temp("TEMP", c.temp), tmpdir("TMPDIR", c.tmpdir);
        EXPECT_STREQ(ChooseTempDir(), c.expected) << (c.tmp ? c.tmp : "-") << (c.temp ? c.temp : "-");
    }
}

TEST(ExitCode, ValuesAboveTheHostRangeBecome255) {
    struct Case {
        ULONG result;
        int expected;
    } cases[] = {{0, 0}, {1, 1}, {98, 98}, {255, 255}, {256, 255}, {0xFFFF, 255}, {0xFFFFFFFF, 255}};
    for (const Case &c : cases) EXPECT_EQ(ExitCodeFor(c.result), c.expected) << c.result;
}

TEST(Bzip2Hook, EndsTheProcessWith98) { EXPECT_EXIT(bz_internal_error(1007), ::testing::ExitedWithCode(98), ""); }

TEST(ProgramIdentity, CarriesItsSignatureAndExportsTheHook) {
    std::string stub = vxtest::BinPath("os2stub");
    auto section = vxtest::Run({"/usr/bin/readelf", "-p", ".bldlevel", stub});
    ASSERT_EQ(section.exitCode, 0) << section.err;
    EXPECT_NE(section.out.find("@#Vornix Project:" VX_VERSION "#@Vornix self-extracting archive EXE stub"), std::string::npos)
        << section.out;

    auto symbols = vxtest::Run({"/usr/bin/nm", "-D", "--defined-only", stub});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
    EXPECT_NE(symbols.out.find(" T bz_internal_error"), std::string::npos) << symbols.out;
}

} // namespace
