// TMP and TEMP for hosts that set none of TMP, TEMP and TMPDIR: the OS/2 form of /tmp when a
// drive maps it, as CONFIG.SYS would set them; nothing otherwise. Each case is a process of
// its own, since the environment is completed once, at its first look.
#include "testsupport/drive_sandbox.h"

#include "testsupport/case_name.h"

#include <climits>
#include <cstdlib>
#include <ostream>

namespace {

std::string HostTmp() {
    char canonical[PATH_MAX];
    return ::realpath("/tmp", canonical) != nullptr ? canonical : "/tmp";
}

struct TempCase {
    const char *name;
    std::map<std::string, std::string> set;  // besides OS2_DRIVES; "<tmp>" stands for /tmp as the host has it
    std::vector<std::string> unset;
    const char *drives; // OS2_DRIVES; null: unset
    const char *expected;
};
void PrintTo(const TempCase &c, std::ostream *os) { *os << c.name; }

const char kNoneSet[] = "TMP:203 TEMP:203 TMPDIR:203";

const TempCase kCases[] = {
    {"NoneSetAndTmpOnADrive", {}, {"TMP", "TEMP", "TMPDIR"}, "C=<c>;T=<tmp>", "TMP=T:\\ TEMP=T:\\ TMPDIR:203"},
    {"NoneSetAndTheWholeHostOnC", {}, {"TMP", "TEMP", "TMPDIR"}, nullptr, nullptr},
    {"NoneSetAndTmpOnNoDrive", {}, {"TMP", "TEMP", "TMPDIR"}, "C=<c>", kNoneSet},
    {"TmpdirSetCounts", {{"TMPDIR", "/var/tmp"}}, {"TMP", "TEMP"}, "C=<c>;T=<tmp>",
     "TMP:203 TEMP:203 TMPDIR=/var/tmp"},
    {"EmptyTmpdirCountsToo", {{"TMPDIR", ""}}, {"TMP", "TEMP"}, "C=<c>;T=<tmp>", "TMP:203 TEMP:203 TMPDIR="},
    {"TempSetIsKeptAlone", {{"TEMP", "D:\\X"}}, {"TMP", "TMPDIR"}, "C=<c>;T=<tmp>", "TMP:203 TEMP=D:\\X TMPDIR:203"},
};

class TempVariables : public DriveSandbox, public ::testing::WithParamInterface<TempCase> {};

std::string Replaced(std::string text, const std::string &what, const std::string &by) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
    return text;
}

TEST_P(TempVariables, AreSetOnlyWhenNoneIsAndTmpLiesOnADrive) {
    const TempCase &c = GetParam();
    std::map<std::string, std::string> env = c.set;
    std::vector<std::string> unset = c.unset;
    if (c.drives != nullptr) env["OS2_DRIVES"] = Replaced(Replaced(c.drives, "<c>", CRoot()), "<tmp>", HostTmp());
    else unset.push_back("OS2_DRIVES");
    vxtest::RunResult r = vxtest::Run({FILES_PROBE, "env", "TMP", "TEMP", "TMPDIR"}, env, unset);
    // With the default map C=/, /tmp is C:\ and the host's own name below it.
    std::string expected = c.expected != nullptr ? c.expected : [] {
        std::string os2 = "C:" + Replaced(HostTmp(), "/", "\\");
        return "TMP=" + os2 + " TEMP=" + os2 + " TMPDIR:203";
    }();
    EXPECT_EQ(r.out, expected + "\n") << r.err;
}

INSTANTIATE_TEST_SUITE_P(Environments, TempVariables, ::testing::ValuesIn(kCases), vxtest::CaseName<TempCase>);

} // namespace
