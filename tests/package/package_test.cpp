// What a Debian user gets: the manual pages (clean roff with every section, every option of
// the programs' --help on its page), the bash completion of vxa as bash-completion runs it, and
// the .deb that cpack makes from the install rules, unpacked and run.
#include "testsupport/sandbox.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

// GCC 12 under the sanitizers takes libstdc++'s regex internals for maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace {

using vxtest::RunResult;

const std::string SOURCE = VX_SOURCE_DIR;

bool Executable(const std::string &path) { return vxtest::Run({"/usr/bin/test", "-x", path}).exitCode == 0; }

// The option names (--long, -x) a help text shows.
std::set<std::string> OptionsIn(const std::string &help) {
    std::set<std::string> options;
    std::regex option("(^|[\\s\\[(|,])(--[a-z][a-z-]*|-[a-zA-Z])\\b");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
        options.insert((*it)[2]);
    return options;
}

// A page as man shows it, at a fixed width; empty when man fails.
std::string Rendered(const std::string &page) {
    RunResult man = vxtest::Run({"/usr/bin/man", "-l", page}, {{"MANPAGER", "cat"}, {"MANWIDTH", "100"}});
    EXPECT_EQ(man.exitCode, 0) << page << ": " << man.err;
    return man.out;
}

TEST(ManualPages, AreCleanRoffWithEverySection) {
    if (!Executable("/usr/bin/groff") || !Executable("/usr/bin/man")) GTEST_SKIP() << "groff or man is missing";
    for (const char *name : {"vxa", "mklx", "os2-show-loader", "os2stub"}) {
        SCOPED_TRACE(name);
        std::string page = SOURCE + "/man/" + name + ".1";
        RunResult groff = vxtest::Run({"/usr/bin/groff", "-man", "-Tutf8", "-ww", "-z", page});
        EXPECT_EQ(groff.exitCode, 0);
        EXPECT_EQ(groff.err, "") << "groff warns";
        std::string text = Rendered(page);
        for (const char *section :
             {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"})
            EXPECT_NE(text.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
        EXPECT_NE(text.find(std::string(name) + " - "), std::string::npos) << "the NAME line";
    }
}

// The pages are written by hand, so the version they name is held to the project's.
TEST(ManualPages, NameTheProjectVersion) {
    for (const char *name : {"vxa", "mklx", "os2-show-loader", "os2stub"}) {
        std::string page = vxtest::ReadFile(SOURCE + "/man/" + name + ".1");
        EXPECT_NE(page.find("\"vornix-sfx " VX_VERSION "\""), std::string::npos) << name << ": the .TH line";
    }
    std::string vxa = vxtest::ReadFile(SOURCE + "/man/vxa.1");
    EXPECT_NE(vxa.find("creator text (default \\(lqvxa " VX_VERSION "\\(rq)"), std::string::npos)
        << "vxa.1: the default creator";
}

// Every option of every --help is on its page, so the page is no summary that falls behind.
TEST(ManualPages, NameEveryOptionOfTheHelp) {
    if (!Executable("/usr/bin/man")) GTEST_SKIP() << "man is missing";
    struct Program {
        std::string name;
        std::vector<std::vector<std::string>> helps;
    } programs[] = {
        {"vxa",
         {{"--help"}, {"create", "--help"}, {"sfx", "--help"}, {"list", "--help"}, {"test", "--help"},
          {"extract", "--help"}, {"script", "--help"}}},
        {"mklx", {{"--help"}}},
        {"os2-show-loader", {{"--help"}}},
    };
    for (const Program &p : programs) {
        std::string page = Rendered(SOURCE + "/man/" + p.name + ".1");
        // man renders a hyphen as itself, or as U+2010 on a UTF-8 terminal: compare plain.
        page = std::regex_replace(page, std::regex("\xe2\x80\x90"), "-");
        for (const std::vector<std::string> &args : p.helps) {
            std::vector<std::string> argv = {vxtest::BinPath(p.name)};
            argv.insert(argv.end(), args.begin(), args.end());
            RunResult help = vxtest::Run(argv);
            ASSERT_EQ(help.exitCode, 0) << p.name;
            for (const std::string &option : OptionsIn(help.out))
                EXPECT_NE(page.find(option), std::string::npos) << p.name << " " << args[0] << ": " << option;
        }
    }
}

// --help and --version of each program answer as the SYNOPSIS of its page says: on standard
// output, exit status 0; a call without arguments is a usage error.
TEST(ManualPages, HelpAndVersionAnswerAsThePagesSay) {
    std::string version = vxtest::Run({vxtest::BinPath("vxa"), "--version"}).out;
    EXPECT_EQ(version, "vxa " VX_VERSION "\n") << "the project's version";
    for (const char *name : {"vxa", "mklx", "os2-show-loader"}) {
        SCOPED_TRACE(name);
        std::string page = vxtest::ReadFile(SOURCE + "/man/" + name + ".1");
        std::string synopsis = page.substr(page.find(".SH SYNOPSIS"), page.find(".SH DESCRIPTION") - page.find(".SH SYNOPSIS"));
        EXPECT_NE(synopsis.find("\\-\\-help"), std::string::npos);
        EXPECT_NE(synopsis.find("\\-\\-version"), std::string::npos);
        RunResult help = vxtest::Run({vxtest::BinPath(name), "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: ") + name, 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");
        RunResult shown = vxtest::Run({vxtest::BinPath(name), "--version"});
        EXPECT_EQ(shown.exitCode, 0);
        EXPECT_EQ(shown.out, std::string(name) + version.substr(3)) << "the project's version";
        EXPECT_EQ(shown.err, "");
        RunResult bare = vxtest::Run({vxtest::BinPath(name)});
        EXPECT_EQ(bare.exitCode, 2);
        EXPECT_EQ(bare.out, "");
    }
}

// bash, bash-completion's own start-up, then a completion file; complete LINE prints what the
// completion offers for the line, one a line.
RunResult Complete(const std::string &completionFile, const std::string &line, const std::string &cwd) {
    std::string script =
        "source /usr/share/bash-completion/bash_completion\n"
        "source \"$1\"\n"
        "read -ra COMP_WORDS <<< \"$2\"\n"
        "[[ $2 == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=$2; COMP_POINT=${#COMP_LINE}\n"
        "_vxa vxa \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    return vxtest::Run({"/bin/bash", "-c", script, "bash", completionFile, line},
                       {{"PATH", vxtest::BinPath("") + ":/usr/bin:/bin"}}, {}, cwd);
}

std::set<std::string> Words(const std::string &lines) {
    std::set<std::string> words;
    std::istringstream in(lines);
    for (std::string w; std::getline(in, w);)
        if (!w.empty()) words.insert(w);
    return words;
}

// The completion offers what the commands take.
void ExpectCompletion(const std::string &completionFile, const std::string &cwd) {
    EXPECT_EQ(Words(Complete(completionFile, "vxa cr", cwd).out), std::set<std::string>{"create"});
    EXPECT_EQ(Words(Complete(completionFile, "vxa ", cwd).out),
              (std::set<std::string>{"create", "sfx", "list", "test", "extract", "script", "--help", "--version"}));
    // Every long option of each command's help, as a word or with its = for the value.
    for (const char *command : {"create", "list", "test", "extract"}) {
        std::set<std::string> offered = Words(Complete(completionFile, std::string("vxa ") + command + " --", cwd).out);
        RunResult help = vxtest::Run({vxtest::BinPath("vxa"), command, "--help"});
        std::string optionLines; // those that start with an option, not the text that names others
        std::istringstream lines(help.out);
        for (std::string l; std::getline(lines, l);)
            if (std::regex_search(l, std::regex("^ +-"))) optionLines += l.substr(0, l.find("  ", l.find('-'))) + "\n";
        ASSERT_NE(optionLines.find("--files-from"), std::string::npos) << command << ": " << optionLines;
        for (const std::string &option : OptionsIn(optionLines))
            if (option.compare(0, 2, "--") == 0) {
                EXPECT_TRUE(offered.count(option) || offered.count(option + "=")) << command << " " << option;
            }
    }
    std::set<std::string> offered = Words(Complete(completionFile, "vxa extract --", cwd).out);
    EXPECT_TRUE(offered.count("--files-from=") && offered.count("--null")) << Complete(completionFile, "vxa extract --", cwd).out;
    EXPECT_EQ(Words(Complete(completionFile, "vxa create --le", cwd).out), std::set<std::string>{"--level"});
    EXPECT_EQ(Words(Complete(completionFile, "vxa create --revision ", cwd).out), (std::set<std::string>{"3", "4"}));
    EXPECT_EQ(Words(Complete(completionFile, "vxa create --method ", cwd).out),
              (std::set<std::string>{"stored", "bzip2"}));
    // Archive arguments: the archives of the directory; behind one, the names it holds.
    EXPECT_EQ(Words(Complete(completionFile, "vxa list ", cwd).out), (std::set<std::string>{"a.vxa", "sub"}));
    EXPECT_EQ(Words(Complete(completionFile, "vxa extract -C out a.vxa ", cwd).out),
              (std::set<std::string>{"readme.txt", "docs/guide.txt"}));
    EXPECT_EQ(Words(Complete(completionFile, "vxa test -p 1 a.vxa d", cwd).out),
              std::set<std::string>{"docs/guide.txt"});
}

class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vxtest::FileExists("/usr/share/bash-completion/bash_completion"))
            GTEST_SKIP() << "bash-completion is missing";
        vxtest::MakeDirs(dir / "tree/docs");
        vxtest::MakeDirs(dir / "sub");
        vxtest::WriteFile(dir / "tree/readme.txt", "read me");
        vxtest::WriteFile(dir / "tree/docs/guide.txt", "guide");
        vxtest::WriteFile(dir / "notes.txt", "not an archive");
        RunResult create = vxtest::Run({vxtest::BinPath("vxa"), "create", "-q", "a.vxa", "--package", "1", "tree"}, {},
                                       {}, dir.path());
        ASSERT_EQ(create.exitCode, 0) << create.err;
        vxtest::Run({"/bin/mv", dir / "tree", dir / "sub/tree"});
    }
    vxtest::ScratchDir dir;
};

TEST_F(Completion, OffersCommandsOptionsArchivesAndNames) {
    ExpectCompletion(SOURCE + "/tools/vxa/completion/vxa", dir.path());
}

// The package of the install rules, as cpack makes it in the build tree, unpacked (not
// installed: .ci/run installs it with dpkg -i) and run from where it unpacked.
TEST(DebianPackage, HoldsWhatTheInstallRulesInstallAndRuns) {
    for (const char *tool : {"/usr/bin/cpack", "/usr/bin/dpkg-deb", "/usr/bin/dpkg-shlibdeps"})
        if (!Executable(tool)) GTEST_SKIP() << tool << " is missing";
    vxtest::ScratchDir dir;
    RunResult cpack = vxtest::Run({"/usr/bin/cpack", "-G", "DEB", "-B", dir / "out"}, {}, {}, VX_BUILD_DIR);
    ASSERT_EQ(cpack.exitCode, 0) << cpack.out << cpack.err;
    std::string version = vxtest::Run({vxtest::BinPath("vxa"), "--version"}).out; // "vxa 0.9.20\n"
    ASSERT_EQ(version.rfind("vxa ", 0), 0u);
    version = version.substr(4, version.size() - 5);
    std::string deb = dir / ("out/vornix-sfx_" + version + "_amd64.deb");
    std::string arch = vxtest::Run({"/usr/bin/dpkg", "--print-architecture"}).out;
    if (!arch.empty()) deb = dir / ("out/vornix-sfx_" + version + "_" + arch.substr(0, arch.size() - 1) + ".deb");
    ASSERT_TRUE(vxtest::FileExists(deb)) << cpack.out;

    RunResult fields = vxtest::Run({"/usr/bin/dpkg-deb", "-f", deb, "Package", "Version", "Depends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: vornix-sfx\n"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Version: " + version + "\n"), std::string::npos) << fields.out;
    // Found by dpkg-shlibdeps from the programs' libraries, not written by hand.
    EXPECT_TRUE(std::regex_search(fields.out, std::regex("Depends: .*libbz2-1\\.0.*libc6 \\(>= "))) << fields.out;

    RunResult contents = vxtest::Run({"/usr/bin/dpkg-deb", "-c", deb});
    for (const char *path :
         {"./usr/bin/vxa", "./usr/bin/mklx", "./usr/bin/os2-show-loader", "./usr/lib/vxa/os2stub",
          "./usr/share/man/man1/vxa.1.gz", "./usr/share/man/man1/mklx.1.gz", "./usr/share/man/man1/os2-show-loader.1.gz",
          "./usr/share/man/man1/os2stub.1.gz", "./usr/share/bash-completion/completions/vxa"})
        EXPECT_NE(contents.out.find(std::string(" ") + path + "\n"), std::string::npos) << path;
    EXPECT_EQ(contents.out.find("./usr/bin/os2stub"), std::string::npos) << "the stub is no command";

    ASSERT_EQ(vxtest::Run({"/usr/bin/dpkg-deb", "-x", deb, dir / "root"}).exitCode, 0);
    std::string usr = dir / "root/usr";
    EXPECT_EQ(vxtest::Run({usr + "/bin/vxa", "--version"}).out, "vxa " + version + "\n");
    EXPECT_EQ(vxtest::Run({usr + "/bin/os2-show-loader", "--version"}).out, "os2-show-loader " + version + "\n");
    // The unpacked vxa finds the unpacked stub.
    vxtest::WriteFile(dir / "f.txt", "f");
    RunResult sfx = vxtest::Run({usr + "/bin/vxa", "create", "-q", "--sfx", "s.exe", "--package", "1", "f.txt"}, {},
                                {}, dir.path());
    EXPECT_EQ(sfx.exitCode, 0) << sfx.err;
    std::string stub = vxtest::ReadFile(usr + "/lib/vxa/os2stub");
    EXPECT_EQ(vxtest::ReadFile(dir / "s.exe").compare(0, stub.size(), stub), 0);
    if (Executable("/usr/bin/man")) {
        EXPECT_NE(Rendered(usr + "/share/man/man1/vxa.1.gz").find("SYNOPSIS"), std::string::npos);
    }
    if (vxtest::FileExists("/usr/share/bash-completion/bash_completion")) {
        vxtest::MakeDirs(dir / "c/sub/docs");
        vxtest::WriteFile(dir / "c/sub/readme.txt", "read me");
        vxtest::WriteFile(dir / "c/sub/docs/guide.txt", "guide");
        ASSERT_EQ(vxtest::Run({usr + "/bin/vxa", "create", "-q", "a.vxa", "--package", "1", "sub"}, {}, {}, dir / "c")
                      .exitCode,
                  0);
        vxtest::Run({"/bin/rm", "-r", dir / "c/sub/docs", dir / "c/sub/readme.txt"});
        ExpectCompletion(usr + "/share/bash-completion/completions/vxa", dir / "c");
    }
}

} // namespace
