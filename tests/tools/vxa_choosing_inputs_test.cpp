// vxa create's choice of inputs: PATH=PREFIX, --exclude at every depth, --files-from lists (lines,
// NUL-ended from find -print0, standard input), every refusal of a run named before it stops,
// and what is left out counted and, under --strict, fatal.
#include "vxa_fixture.h"

#include <algorithm>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vxtest::RunResult;

// The entry names of every package as vxa list --json gives them, in archive order.
std::vector<std::string> Names(vxtest::JsonValue list) {
    std::vector<std::string> names;
    for (const vxtest::JsonValue &package : list["packages"].items)
        for (const vxtest::JsonValue &file : package["files"].items) names.push_back(file["name"].text);
    return names;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ChoosingInputs : public vxtest::VxaTool {
protected:
    // vxa with standard input and environment of the test's choosing, as nobody when asked
    // (root reads every file, so an unreadable one needs another user).
    RunResult run(const std::vector<std::string> &args, const std::string &input = "", bool asNobody = false) {
        vxtest::ChildOptions options;
        if (asNobody) options.argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        options.argv.push_back(vxtest::BinPath("vxa"));
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.env = {{"OS2_PM", "none"}};
        options.unset = {"OS2_TRACE", "OS2_USER_INI", "OS2_LX_LOADER", "SOURCE_DATE_EPOCH"};
        options.cwd = dir.path();
        options.input = input;
        return vxtest::Run(options, 60000);
    }
    // The files and directories of the scratch directory but the inputs: the archive, and no
    // temporary file beside it.
    std::vector<std::string> outputs() {
        std::vector<std::string> names = vxtest::ListDir(dir.path());
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string &n) { return n == "tree" || n == "extra" || n.rfind(".", 0) == 0; }),
                    names.end());
        return names;
    }
};

// Two pairs of names that differ only in case, at two depths, a prefix that makes a second
// input collide with the first, a name too long and a missing path: all named in one run,
// and then nothing written.
TEST_F(ChoosingInputs, EveryRefusalIsNamedInOneRun) {
    writeInputs({{"tree/doc/Read.me", "1"},
                 {"tree/doc/READ.ME", "2"},
                 {"tree/locale/de/LC_MESSAGES/App.mo", "3"},
                 {"tree/locale/de/lc_messages/APP.MO", "4"},
                 {"tree/" + std::string(200, 'd') + "/" + std::string(60, 'n'), "5"},
                 {"extra/READ.me", "6"}});
    RunResult r = run({"create", "a.vxa", "--package", "30000", "tree", "extra=DOC", "missing"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::string longName = "tree/" + std::string(200, 'd') + "/" + std::string(60, 'n');
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{
                  "vxa: missing: No such file or directory",
                  "vxa: " + longName + ": entry name longer than 255 bytes",
                  "vxa: tree/doc/Read.me: same entry name \"doc\\Read.me\" as tree/doc/READ.ME in package 30000",
                  "vxa: extra/READ.me: same entry name \"DOC\\READ.me\" as tree/doc/READ.ME in package 30000",
                  "vxa: tree/locale/de/lc_messages/APP.MO: same entry name \"locale\\de\\lc_messages\\APP.MO\" "
                  "as tree/locale/de/LC_MESSAGES/App.mo in package 30000",
              }))
        << r.err;
    EXPECT_TRUE(outputs().empty()) << "no archive, no temporary file";
}

// PATH=PREFIX stores below PREFIX; the last '=' splits, so a path holding '=' is given with
// '=' behind it. A prefix that no installer could take is refused.
TEST_F(ChoosingInputs, PrefixStoresAnInputBelowIt) {
    writeInputs({{"tree/a.txt", "a"}, {"tree/sub/b.txt", "b"}, {"x=y.txt", "xy"}, {"f.txt", "f"}});
    struct Case {
        std::vector<std::string> inputs;
        std::vector<std::string> names; // empty: refused
        std::string complaint;
    };
    const Case cases[] = {
        {{"tree=share/doc/app"}, {"share\\doc\\app\\a.txt", "share\\doc\\app\\sub\\b.txt"}, ""},
        {{"tree=\\pkg\\\\"}, {"pkg\\a.txt", "pkg\\sub\\b.txt"}, ""},
        {{"tree=./"}, {"a.txt", "sub\\b.txt"}, ""},
        {{"f.txt=etc", "tree"}, {"etc\\f.txt", "a.txt", "sub\\b.txt"}, ""},
        {{"x=y.txt="}, {"x=y.txt"}, ""},
        {{"x=y.txt=in"}, {"in\\x=y.txt"}, ""},
        {{"tree=a.txt", "tree"}, {},
         "vxa: tree/a.txt: entry name \"a.txt\\a.txt\" puts it below tree/a.txt, a file of the same name in package 1\n"
         "vxa: tree/sub/b.txt: entry name \"a.txt\\sub\\b.txt\" puts it below tree/a.txt, a file of the same name in "
         "package 1\n"},
        {{"tree=../up"}, {}, "vxa: tree=../up: PREFIX refused: a \"..\" component cannot be stored\n"},
        {{"tree=c:/x"}, {}, "vxa: tree=c:/x: PREFIX refused: a ':' cannot be stored (no installer takes it)\n"},
        {{"=pkg"}, {}, "vxa: =pkg: no PATH before '=' (PATH=PREFIX)\n"},
        {{"x=y.txt"}, {},
         "vxa: x=y.txt: read as PATH=PREFIX, and x is not there; for a file whose name holds '=', put '=' behind it "
         "(x=y.txt=)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inputs[0]);
        std::vector<std::string> args = {"create", "-q", "a.vxa", "--package", "1"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        RunResult r = run(args);
        std::string noInstaller =
            "vxa: warning: a.vxa: no package 30000 (the installer): the self-installing file will need an installed "
            "Vornix\n";
        if (c.names.empty()) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, c.complaint);
            EXPECT_FALSE(vxtest::FileExists(at("a.vxa")));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, noInstaller);
        EXPECT_EQ(Names(listJson("a.vxa")), c.names);
        unlink(at("a.vxa").c_str());
    }
}

// An exclude matches the stored name whole, or any run of its components: a base name, a
// directory at any depth, a path below one; letters in any case. What it leaves out is not
// looked at (no warning for a FIFO inside it) and not counted as left out.
TEST_F(ChoosingInputs, ExcludesMatchAtEveryDepth) {
    writeInputs({{"tree/top.o", "o"},
                 {"tree/src/a.c", "c"},
                 {"tree/src/a.o", "o"},
                 {"tree/src/CVS/Entries", "e"},
                 {"tree/src/deep/CVS/Root", "r"},
                 {"tree/src/deep/b.c", "b"},
                 {"tree/doc/x.txt", "x"}});
    ASSERT_EQ(mkfifo(at("tree/src/deep/CVS/fifo").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> excludes;
        std::string input;
        std::vector<std::string> names;
    };
    const std::vector<std::string> all = {"doc\\x.txt",      "src\\CVS\\Entries",      "src\\a.c",   "src\\a.o",
                                          "src\\deep\\CVS\\Root", "src\\deep\\b.c", "top.o"}; // byte order
    const Case cases[] = {
        {{"*.o", "CVS"}, "tree", {"doc\\x.txt", "src\\a.c", "src\\deep\\b.c"}},
        {{"cvs", "*.O"}, "tree", {"doc\\x.txt", "src\\a.c", "src\\deep\\b.c"}},
        {{"src/deep", "CVS"}, "tree", {"doc\\x.txt", "src\\a.c", "src\\a.o", "top.o"}},
        {{"deep\\b.c", "CVS"}, "tree", {"doc\\x.txt", "src\\a.c", "src\\a.o", "top.o"}},
        {{"?.c", "[Cc]VS"}, "tree", {"doc\\x.txt", "src\\a.o", "top.o"}},
        {{"s*", "CVS/"}, "tree", {"doc\\x.txt", "top.o"}},
        {{"pkg\\src", "CVS"}, "tree=pkg", {"pkg\\doc\\x.txt", "pkg\\top.o"}},
        {{"doc", "CVS"}, "tree=doc", {}},
        {{"tree", "CVS"}, "tree", {"doc\\x.txt", "src\\a.c", "src\\a.o", "src\\deep\\b.c", "top.o"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.excludes[0]);
        std::vector<std::string> args = {"create", "a.vxa", "--package", "30000", c.input};
        for (const std::string &pattern : c.excludes) args.insert(args.end(), {"--exclude", pattern});
        RunResult r = run(args);
        if (c.names.empty()) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "vxa: tree=doc: no files for package 30000\n");
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("left out"), std::string::npos) << r.err;
        EXPECT_EQ(Names(listJson("a.vxa")), c.names);
        unlink(at("a.vxa").c_str());
    }
    // Without an exclude the FIFO is left out with a warning.
    RunResult r = run({"create", "a.vxa", "--package", "30000", "tree"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(listJson("a.vxa")), all);
    EXPECT_NE(r.err.find("vxa: warning: tree/src/deep/CVS/fifo: a FIFO, left out\n"), std::string::npos) << r.err;
}

// A list from find -print0 (directories and files, a name with a line end in it) read from
// standard input gives the archive that the tree itself gives; a file of lines gives its paths
// as stored names in its order; paths a list may not give are all named.
TEST_F(ChoosingInputs, FilesFromAListOrFromFind) {
    writeInputs({{"tree/a.txt", "a"}, {"tree/sub/b c.txt", "b"}, {"tree/sub/new\nline", "n"}, {"tree/z/z.txt", "z"}});
    RunResult find = vxtest::Run({"/usr/bin/find", "tree", "-print0"}, {}, {}, dir.path());
    ASSERT_EQ(find.exitCode, 0) << find.err;
    RunResult r = run({"create", "listed.vxa", "--package", "30000", "-T", "-", "--null"}, find.out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(run({"create", "tree.vxa", "--package", "30000", "tree=tree"}).exitCode, 0);
    EXPECT_TRUE(vxtest::ReadFile(at("listed.vxa")) == vxtest::ReadFile(at("tree.vxa")))
        << "a directory and its files listed are stored once";
    EXPECT_EQ(Names(listJson("listed.vxa")),
              (std::vector<std::string>{"tree\\a.txt", "tree\\sub\\b c.txt", "tree\\sub\\new\nline", "tree\\z\\z.txt"}));

    // Lines, in their order, with the paths of the command line around them where -T stands.
    vxtest::WriteFile(at("list.txt"), "tree/z/z.txt\n\n./tree//sub/b c.txt\ntree/sub\n");
    r = run({"create", "lines.vxa", "--package", "30000", "tree/a.txt", "--files-from", "list.txt", "tree/z=x"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(listJson("lines.vxa")),
              (std::vector<std::string>{"a.txt", "tree\\z\\z.txt", "tree\\sub\\b c.txt", "tree\\sub\\new\nline",
                                        "x\\z.txt"}))
        << "tree/sub's b c.txt is the listed one, once";

    vxtest::WriteFile(at("bad.txt"), "../outside\n" + at("tree/a.txt") + "\ntree/missing\ntree/a.txt\n");
    r = run({"create", "bad.vxa", "--package", "30000", "-T", "bad.txt", "-T", "nolist.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{
                  "vxa: ../outside: a \"..\" component cannot be stored; list paths relative to a directory, or name "
                  "it as PATH=PREFIX",
                  "vxa: " + at("tree/a.txt") +
                      ": an absolute path in a list cannot be stored as it is; list paths relative to a directory, or "
                      "name it as PATH=PREFIX",
                  "vxa: nolist.txt: cannot read the list: No such file or directory",
                  "vxa: tree/missing: No such file or directory",
              }))
        << r.err;
    EXPECT_FALSE(vxtest::FileExists(at("bad.vxa")));

    r = run({"create", "two.vxa", "--package", "1", "-T", "-", "--package", "2", "-T", "-"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vxa: create: --files-from - given twice (standard input is read once) (try vxa create --help)\n");
    r = run({"create", "early.vxa", "-T", "list.txt", "--package", "1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vxa: create: --files-from before --package (try vxa create --help)\n");
}

// What is left out is counted in the summary line; an unreadable file fails the run though
// the archive is written; --strict fails on any warning and writes nothing.
TEST_F(ChoosingInputs, LeftOutInputsAreCountedAndStrictFailsOnThem) {
    writeInputs({{"tree/ok.txt", "ok"}, {"tree/secret.txt", "secret"}});
    vxtest::MakeDirs(at("tree/empty"));
    vxtest::MakeDirs(at("elsewhere"));
    ASSERT_EQ(mkfifo(at("tree/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("missing", at("tree/dangling").c_str()), 0);
    ASSERT_EQ(symlink("../elsewhere", at("tree/dirlink").c_str()), 0);
    const std::string warnings = "vxa: warning: tree/dangling: dangling link, left out\n"
                                 "vxa: warning: tree/dirlink: link to a directory, left out\n"
                                 "vxa: warning: tree/empty: empty directory, left out (the archive holds files only)\n"
                                 "vxa: warning: tree/fifo: a FIFO, left out\n";
    const std::string summary = "vxa: create: 2 files, 4 left out, ";

    RunResult r = run({"create", "a.vxa", "--package", "30000", "tree"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.rfind(warnings + summary, 0), 0u) << r.err;
    std::string plain = vxtest::ReadFile(at("a.vxa"));

    r = run({"create", "strict.vxa", "--strict", "--package", "30000", "tree"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, warnings + "vxa: strict.vxa: nothing written: --strict, and 4 warnings\n");
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a.vxa", "elsewhere"})) << "nothing written, nothing left";

    r = run({"create", "strict.vxa", "--strict", "--package", "30000", "tree/ok.txt", "tree/secret.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = run({"create", "strict.vxa", "--strict", "--package", "1", "tree/ok.txt"});
    EXPECT_EQ(r.exitCode, 1) << "the missing installer package is a warning too";
    EXPECT_NE(r.err.find("nothing written: --strict, and 1 warning\n"), std::string::npos) << r.err;

    // The unreadable file, as nobody; the archive holds the rest and the run fails.
    for (const char *path : {"", "/tree"}) ASSERT_EQ(chmod((dir.path() + path).c_str(), 0777), 0);
    ASSERT_EQ(chmod(at("tree/secret.txt").c_str(), 0), 0);
    bool asNobody = geteuid() == 0;
    r = run({"create", "u.vxa", "--package", "30000", "tree"}, "", asNobody);
    if (asNobody && (r.exitCode == 127 || r.err.find("setpriv") != std::string::npos))
        GTEST_SKIP() << "cannot run as nobody: " << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("vxa: tree/secret.txt: cannot be read (Permission denied), left out\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("vxa: create: 1 file, 5 left out, "), std::string::npos) << r.err;
    EXPECT_EQ(Names(listJson("u.vxa")), (std::vector<std::string>{"ok.txt"}));
    EXPECT_NE(plain, vxtest::ReadFile(at("u.vxa")));

    r = run({"create", "us.vxa", "--strict", "--package", "30000", "tree"}, "", asNobody);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("vxa: us.vxa: nothing written: --strict, and 4 warnings and 1 unreadable\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(vxtest::FileExists(at("us.vxa")));
}

} // namespace
