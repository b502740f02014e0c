// vxa's command line: --help for every command, usage errors with exit status 2, failures with
// "vxa: FILE: reason" and exit status 1, and nothing written by a create that fails.
#include "vxa_fixture.h"

using vxtest::RunResult;

namespace {

// The tests run vxa inside the fixture's directory, which holds nothing but these inputs at the
// start; the directory listings below depend on that.
class Usage : public vxtest::VxaTool {
protected:
    // f.txt and g/f.txt share an entry name, and g/F.TXT differs from it just in case, so a clash
    // can be provoked both between two operands and inside the single directory g.
    void SetUp() override { writeInputs({{"f.txt", "f"}, {"g/f.txt", "other f"}, {"g/F.TXT", "same name"}}); }
};

TEST_F(Usage, EveryCommandHasHelp) {
    for (const char *command : {"create", "sfx", "list", "test", "extract", "script"}) {
        RunResult r = vxa({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        // rfind with position 0 can match at the very start alone, so this is a prefix test. The
        // command name is part of the prefix, so the general usage text would not pass for a
        // command's own help.
        EXPECT_EQ(r.out.rfind(std::string("usage: vxa ") + command, 0), 0u) << command << ": " << r.out;
        EXPECT_EQ(r.err, "") << command;
    }
    // The general help is searched for each command name in any place, so its layout may change
    // freely.
    RunResult r = vxa({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char *command : {"create", "sfx", "list", "test", "extract", "script"})
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
}

// The creator text an archive gets without --creator, and the help that names it, carry the
// project's version.
TEST_F(Usage, DefaultCreatorCarriesTheProjectVersion) {
    // VX_VERSION must be a string literal, as it is pasted between its neighbours. The closing
    // quote and parenthesis after it keep a longer version text from matching.
    EXPECT_NE(vxa({"create", "--help"}).out.find("(default \"vxa " VX_VERSION "\")"), std::string::npos);
    ASSERT_EQ(vxa({"create", "plain.vxa", "--package", "1=p", "f.txt"}).exitCode, 0);
    RunResult list = vxa({"list", "plain.vxa"});
    // The newline ends the match, so nothing may follow the version on the creator line.
    EXPECT_NE(list.out.find("creator: vxa " VX_VERSION "\n"), std::string::npos) << list.out;
}

TEST_F(Usage, UsageErrorsExitWithTwoAndWriteNothing) {
    // No a.vxa exists here, and a missing archive gives status 1 in the next test, so status 2
    // also shows that the command line is judged before the archive is opened. Some cases sit
    // beyond a limit: 70000 is more than the 65535 a 16-bit package number holds, and the long
    // package name has 35 bytes against 31. Two cases name one file as both archive and input.
    std::vector<std::vector<std::string>> cases = {
        {},
        {"unpack", "a.vxa"},
        {"create"},
        {"create", "a.vxa"},
        {"create", "a.vxa", "--package"},
        {"create", "a.vxa", "--package", "1"},
        {"create", "a.vxa", "--package", "x", "f.txt"},
        {"create", "a.vxa", "--package", "70000", "f.txt"},
        {"create", "a.vxa", "--package", "1=a-name-longer-than-thirty-one-bytes", "f.txt"},
        {"create", "a.vxa", "--package", "1", "f.txt", "--package", "1", "g"},
        {"create", "--revision", "5", "a.vxa", "--package", "1", "f.txt"},
        {"create", "--revision", "2", "a.vxa", "--package", "1", "f.txt"},
        {"create", "--level", "0", "a.vxa", "--package", "1", "f.txt"},
        {"create", "--level", "10", "a.vxa", "--package", "1", "f.txt"},
        {"create", "-j", "0", "a.vxa", "--package", "1", "f.txt"},
        {"create", "-j", "many", "a.vxa", "--package", "1", "f.txt"},
        {"create", "a.vxa", "--package", "1", "f.txt", "--level"},
        {"create", "--compress", "a.vxa", "--package", "1", "f.txt"},
        {"create", "a.vxa", "b.vxa", "--package", "1", "f.txt"},
        {"create", "--web", std::string(128, 'w'), "a.vxa", "--package", "1", "f.txt"},
        {"create", "f.txt", "--package", "1", "f.txt"},
        {"create", "g/f.txt", "--package", "1", "g/f.txt"},
        {"sfx", "stub", "a.vxa"},
        {"sfx", "stub", "a.vxa", "out", "more"},
        {"list"},
        {"list", "--json", "--names", "a.vxa"},
        {"list", "--null", "a.vxa"},
        {"list", "-p", "x", "a.vxa"},
        {"test", "--null", "a.vxa"},
        {"create", "--store=yes", "a.vxa", "--package", "1", "f.txt"},
        {"create", "--level=", "a.vxa", "--package", "1", "f.txt"},
        {"create", "-qx", "a.vxa", "--package", "1", "f.txt"},
        {"create", "-j0", "a.vxa", "--package", "1", "f.txt"},
        {"extract", "-kx", "a.vxa"},
        {"extract", "--level=5", "a.vxa"},
        {"extract", "-j", "a.vxa"},
        {"extract", "-T"},
        {"list", "--xml", "a.vxa"},
        {"test"},
        {"test", "-v", "a.vxa"},
        {"extract"},
        {"extract", "-p", "x", "a.vxa"},
        {"extract", "-p"},
        {"extract", "-C"},
        {"extract", "-x", "a.vxa"},
        {"extract", "-k", "-v"},
        {"script"},
    };
    for (const std::vector<std::string> &args : cases) {
        std::string line;
        for (const std::string &a : args) line += " " + a;
        RunResult r = vxa(args);
        EXPECT_EQ(r.exitCode, 2) << "vxa" << line << "\n" << r.err;
        // Either form of complaint will do: a reason after "vxa: " or the usage text.
        EXPECT_EQ(r.err.rfind("vxa: ", 0) == 0 || r.err.rfind("usage: vxa", 0) == 0, true) << line << ": " << r.err;
        EXPECT_EQ(r.out, "") << line;
    }
    // One listing after the loop covers all cases together, so an archive left by one of them
    // shows here without telling which.
    EXPECT_EQ(vxtest::ListDir(dir.path()), (std::vector<std::string>{"f.txt", "g"}));
    // The listing cannot show a file that was emptied or overwritten, hence the look at the
    // content.
    EXPECT_EQ(vxtest::ReadFile(at("f.txt")), "f") << "an input named as ARCHIVE is kept";
}

TEST_F(Usage, FailuresNameTheFileAndExitWithOne) {
    // A file that can be opened but holds no archive, to keep that reason apart from the one for a
    // missing file.
    vxtest::WriteFile(at("junk.vxa"), std::string(3000, 'j'));
    struct Case {
        std::vector<std::string> args;
        std::string complaint; // all of standard error
    };
    // The two name clashes show that an entry is named by the last part of its path and compared
    // without regard to case. Within g, F.TXT is taken first, so f.txt is the one complained
    // about. The last case gets as far as the warning about package 30000, so both messages are
    // expected, in that order.
    std::vector<Case> cases = {
        {{"list", "missing.vxa"}, "vxa: missing.vxa: cannot open the file\n"},
        {{"list", std::string(300, 'x')},
         "vxa: " + std::string(300, 'x') + ": path longer than the 257 bytes the archive reader can open\n"},
        {{"test", "junk.vxa"}, "vxa: junk.vxa: no archive found (or its script or extended data cannot be read)\n"},
        {{"create", "a.vxa", "--package", "1", "missing.txt"}, "vxa: missing.txt: No such file or directory\n"},
        {{"create", "--script", "missing.scr", "a.vxa", "--package", "1", "f.txt"},
         "vxa: missing.scr: No such file or directory\n"},
        {{"create", "a.vxa", "--package", "1", "f.txt", "g/f.txt"},
         "vxa: g/f.txt: same entry name \"f.txt\" as f.txt in package 1\n"},
        {{"create", "a.vxa", "--package", "1", "g"}, "vxa: g/f.txt: same entry name \"f.txt\" as g/F.TXT in package 1\n"},
        {{"create", "no-such-dir/a.vxa", "--package", "1", "f.txt"},
         "vxa: warning: no-such-dir/a.vxa: no package 30000 (the installer): the self-installing file will need an "
         "installed Vornix\nvxa: no-such-dir/a.vxa: cannot be written: the directory no-such-dir does not exist\n"},
    };
    for (const Case &c : cases) {
        RunResult r = vxa(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1];
        // The whole text is compared, so an extra warning fails the test as much as a wrong
        // reason.
        EXPECT_EQ(r.err, c.complaint);
    }
    EXPECT_EQ(vxtest::ListDir(dir.path()), (std::vector<std::string>{"f.txt", "g", "junk.vxa"}))
        << "a failed create leaves no archive and no temporary file";

    // A package that names no package asked for: the others are written, the status is 1.
    ASSERT_EQ(vxa({"create", "a.vxa", "--package", "1", "f.txt"}).exitCode, 0);
    // Package 1 exists and package 9 does not; the complaint must not keep package 1 from being
    // extracted.
    RunResult r = vxa({"extract", "-q", "-p", "1", "-p", "9", "-C", "out", "a.vxa"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: a.vxa: no package 9\n");
    EXPECT_EQ(vxtest::ReadFile(at("out/f.txt")), "f");
}

} // namespace
