// vxa's option forms and the names it lists: every getopt spelling of an option gives what its
// long form gives (the same archive bytes, files and output), list and test pick entries as
// extract does, and `list --names` prints names that extract -T takes back exactly.
#include "vxa_fixture.h"

#include "tools/vxa/options.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <thread>

using vxtest::JsonValue;
using vxtest::RunResult;

namespace {

class Options : public vxtest::VxaTool {
protected:
    void SetUp() override {
        writeInputs(vxtest::BaseTree());
        writeInputs({{"inst/vornix.exe", vxtest::Compressible(5000, 3)}});
    }

    // vxa with data on its standard input.
    RunResult vxaWithInput(const std::vector<std::string> &args, const std::string &input) {
        std::vector<std::string> argv = {vxtest::BinPath("vxa")};
        argv.insert(argv.end(), args.begin(), args.end());
        return vxtest::Run(argv, {{"OS2_USER_INI", dir / "OS2.INI"}, {"OS2_PM", "headless"}}, {"OS2_LX_LOADER"},
                           dir.path(), input);
    }

    void create(const std::string &archive) {
        RunResult r = vxa({"create", "-q", archive, "--package", "30000=Vornix", "inst", "--package", "1", "base"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
};

// Standard error without the summary line's time, the one thing that may differ between two
// runs that do the same.
std::string WithoutTime(std::string err) {
    size_t end = err.rfind(" s\n");
    size_t start = end == std::string::npos ? end : err.rfind(", ", end);
    if (start != std::string::npos) err.erase(start, end - start);
    return err;
}

// Two command lines that must do the same: the long form and another spelling.
struct Spelling {
    std::vector<std::string> canonical, other;
};

TEST_F(Options, EverySpellingMakesTheSameArchive) {
    const std::vector<std::string> inputs = {"--package", "30000=Vornix", "inst", "--package", "1=Base", "base"};
    const std::vector<Spelling> table = {
        {{"--level", "5"}, {"--level=5"}},
        {{"-j", "4"}, {"-j4"}},
        {{"-j", "4"}, {"--jobs=4"}},
        {{"-j", "4"}, {"--jobs", "4"}},
        {{"-q", "-j", "2"}, {"-qj2"}},
        {{"-q"}, {"--quiet"}},
        {{"--creator", "me=you"}, {"--creator=me=you"}},
        {{"--revision", "3"}, {"--revision=3"}},
        {{"--default-path", "x"}, {"--default-path=x"}},
    };
    for (const Spelling &s : table) {
        std::vector<std::string> a = {"create"}, b = {"create"};
        a.insert(a.end(), s.canonical.begin(), s.canonical.end());
        b.insert(b.end(), s.other.begin(), s.other.end());
        a.push_back("a.vxa");
        b.push_back("b.vxa");
        a.insert(a.end(), inputs.begin(), inputs.end());
        b.insert(b.end(), inputs.begin(), inputs.end());
        RunResult ra = vxa(a), rb = vxa(b);
        ASSERT_EQ(ra.exitCode, 0) << s.other[0] << ": " << ra.err;
        ASSERT_EQ(rb.exitCode, 0) << s.other[0] << ": " << rb.err;
        EXPECT_EQ(ra.err.empty(), rb.err.empty()) << s.other[0];
        std::string bytes = vxtest::ReadFile(at("a.vxa"));
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == vxtest::ReadFile(at("b.vxa"))) << s.other[0];
    }
    // The option's value really reached the archive: level 5 differs from the default 9 only
    // where blocks are cut, so compare with revision 3, which the header shows.
    ASSERT_EQ(vxa({"create", "--revision=3", "c.vxa", "--package", "1", "base"}).exitCode, 0);
    EXPECT_EQ(listJson("c.vxa")["revision"].number, 3);
}

TEST_F(Options, EverySpellingExtractsListsAndTestsTheSame) {
    create("a.vxa");
    const std::vector<Spelling> table = {
        {{"extract", "-q", "-v", "-C", "x", "a.vxa"}, {"extract", "-qv", "-Cy", "a.vxa"}},
        {{"extract", "-q", "-p", "30000", "-C", "x", "a.vxa"}, {"extract", "-q", "-p30000", "-Cy", "a.vxa"}},
        {{"extract", "-q", "-k", "-v", "-j", "3", "-C", "x", "a.vxa"}, {"extract", "-qkvj3", "-Cy", "--", "a.vxa"}},
        {{"list", "-p", "30000", "a.vxa"}, {"list", "-p30000", "a.vxa"}},
        {{"list", "a.vxa", "-p", "1"}, {"list", "a.vxa", "-p1"}},
        {{"test", "-q", "-j", "2", "a.vxa"}, {"test", "-qj2", "a.vxa"}},
        {{"test", "-p", "1", "a.vxa"}, {"test", "-p1", "a.vxa"}},
    };
    for (const Spelling &s : table) {
        std::string line;
        for (const std::string &w : s.other) line += " " + w;
        vxtest::MakeDirs(at("y"));
        RunResult ra = vxa(s.canonical);
        RunResult rb = vxa(s.other);
        EXPECT_EQ(ra.exitCode, 0) << line << ": " << ra.err;
        EXPECT_EQ(rb.exitCode, ra.exitCode) << line << ": " << rb.err;
        EXPECT_EQ(WithoutTime(rb.err), WithoutTime(ra.err)) << line;
        if (s.other[0] == "extract") {
            // -v names the files written, below -C DIR: the same files, under x/ and y/.
            std::string expected = ra.out;
            for (size_t at = 0; (at = expected.find("x/", at)) != std::string::npos;) expected.erase(at, 2);
            std::string got = rb.out;
            for (size_t at = 0; (at = got.find("y/", at)) != std::string::npos;) got.erase(at, 2);
            EXPECT_EQ(got, expected) << line;
            EXPECT_EQ(vxtest::ListTree(at("y")), vxtest::ListTree(at("x"))) << line;
            EXPECT_FALSE(vxtest::ListTree(at("y")).empty()) << line;
        } else {
            EXPECT_EQ(rb.out, ra.out) << line;
        }
        vxtest::Run({"/bin/rm", "-rf", at("x"), at("y")});
    }
}

TEST_F(Options, AWordThatIsNoOptionOfTheCommandIsAUsageError) {
    create("a.vxa");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"extract", "-qx", "a.vxa"}, "vxa: extract: unknown option -qx"},
        {{"create", "--store=1", "b.vxa", "--package", "1", "base"}, "vxa: create: --store takes no value"},
        {{"test", "--json", "a.vxa"}, "vxa: test: unknown option --json"},
        {{"create", "b.vxa", "--package", "1", "base", "--level"},
         "vxa: create: unknown option, or one without its value: --level"},
        {{"list", "--names", "--json", "a.vxa"}, "vxa: list: --json and --names are two forms; give one"},
        {{"create", "b.vxa", "-", "--package", "1", "base"}, "vxa: create: unknown option, or one without its value: -"},
    };
    for (const Case &c : cases) {
        RunResult r = vxa(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(vxtest::FileExists(at("b.vxa")));
    // "--" ends the options of create too: a path that starts with a dash.
    writeInputs({{"-dash.txt", "dash"}});
    RunResult r = vxa({"create", "-q", "d.vxa", "--package", "1", "--", "-dash.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    RunResult names = vxa({"list", "--names", "d.vxa"});
    EXPECT_EQ(names.out, "-dash.txt\n");
}

// The default of -j follows the CPUs the process may run on, not the machine's.
TEST(UsableCpus, FollowTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    EXPECT_EQ(vxa::UsableCpus(), unsigned(cpus.size()));
    for (size_t n : {size_t(1), size_t(2)}) {
        if (cpus.size() < n) continue;
        unsigned seen = 0;
        // A thread of its own, so that this process's mask is left as it was.
        std::thread([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < n; i++) CPU_SET(cpus[i], &some);
            if (pthread_setaffinity_np(pthread_self(), sizeof some, &some) == 0) seen = vxa::UsableCpus();
        }).join();
        EXPECT_EQ(seen, unsigned(n));
    }
}

// Names whose shown form differs from the stored one, and names that read as patterns.
const std::vector<std::string> &HazardNames() {
    static const std::vector<std::string> names = {
        "docs\\new.txt", "docs\\readme.txt", "docs\\x86\\0.txt", "a[1].txt", "a1.txt", "star*.txt", "what?.txt",
        "with space.txt", "tab\there.txt", "caf\xc3\xa9.txt",
    };
    return names;
}

std::vector<vxtest::EntryRecipe> Entries(const std::vector<std::string> &names) {
    std::vector<vxtest::EntryRecipe> entries;
    for (const std::string &name : names) entries.push_back({name, "data of " + name});
    return entries;
}

std::string Lines(const std::vector<std::string> &names, char end) {
    std::string text;
    for (std::string name : names) {
        for (char &c : name)
            if (c == '\\') c = '/';
        text += name + end;
    }
    return text;
}

TEST_F(Options, ListedNamesArePastedBackExactly) {
    vxtest::WriteRawArchive(at("h.vxa"), {{1, Entries(HazardNames())}, {2, Entries({"other.txt"})}});
    RunResult names = vxa({"list", "--names", "h.vxa"});
    ASSERT_EQ(names.exitCode, 0) << names.err;
    std::vector<std::string> all = HazardNames();
    all.push_back("other.txt");
    EXPECT_EQ(names.out, Lines(all, '\n'));
    RunResult nul = vxa({"list", "--names", "--null", "h.vxa"});
    EXPECT_EQ(nul.out, Lines(all, '\0'));

    // Each name alone, back through -T: exactly that entry, never one its pattern form picks.
    for (const std::string &name : HazardNames()) {
        for (bool nulEnds : {false, true}) {
            std::string list = Lines({name}, nulEnds ? '\0' : '\n');
            std::vector<std::string> args = {"list", "--names", "-T", "-", "h.vxa"};
            if (nulEnds) args.insert(args.begin() + 1, "--null");
            RunResult one = vxaWithInput(args, list);
            EXPECT_EQ(one.exitCode, 0) << name << ": " << one.err;
            EXPECT_EQ(one.out, list) << name << ": --null ends the names of -T and of --names";
            RunResult tested = vxaWithInput({"test", "-q", "-T", "-", "h.vxa"}, Lines({name}, '\n'));
            EXPECT_EQ(tested.exitCode, 0) << name << ": " << tested.err;
        }
    }
    // The whole listing into extract: every file, and nothing named as unmatched.
    RunResult extracted = vxaWithInput({"extract", "-q", "--null", "-T", "-", "-C", "out", "h.vxa"}, nul.out);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(extracted.err, "");
    std::vector<std::string> tree = vxtest::ListTree(at("out"));
    EXPECT_EQ(tree.size(), all.size() + 2) << "the files and docs/, docs/x86/";
    EXPECT_EQ(vxtest::ReadFile(at("out/a[1].txt")), "data of a[1].txt");
    // A name of the list that is not in the archive is named, as an unmatched pattern is.
    RunResult missing = vxaWithInput({"extract", "-q", "-T", "-", "-C", "out2", "h.vxa"}, "a[1].txt\nnot-there\n");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "vxa: h.vxa: not-there: no entry matches\n");
    RunResult unreadable = vxa({"list", "-T", "no-such-list", "h.vxa"});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(unreadable.err, "vxa: no-such-list: No such file or directory\n");
}

// The listing is also a list of host paths for create, run where the files were extracted:
// the new package holds the same names with the same data, line-ended or NUL-ended alike.
TEST_F(Options, ListedNamesAreCreatesFileListToo) {
    vxtest::WriteRawArchive(at("h.vxa"), {{1, Entries(HazardNames())}});
    RunResult nul = vxa({"list", "--names", "--null", "h.vxa"});
    RunResult lines = vxa({"list", "--names", "h.vxa"});
    ASSERT_EQ(vxa({"extract", "-q", "-C", "out", "h.vxa"}).exitCode, 0);
    vxtest::WriteFile(at("names.nul"), nul.out);
    vxtest::WriteFile(at("names.txt"), lines.out);
    const std::vector<std::vector<std::string>> lists = {{"--null", "-T", "../names.nul"},
                                                         {"--files-from=../names.txt"}};
    for (const std::vector<std::string> &list : lists) {
        std::vector<std::string> args = {"create", "-q", "../again.vxa", "--package", "30000"};
        args.insert(args.end(), list.begin(), list.end());
        RunResult made = vxtest::Run([&] {
            std::vector<std::string> argv = {vxtest::BinPath("vxa")};
            argv.insert(argv.end(), args.begin(), args.end());
            return argv;
        }(), {}, {}, at("out"));
        ASSERT_EQ(made.exitCode, 0) << list[0] << ": " << made.err;
        EXPECT_EQ(made.err, "");
        EXPECT_EQ(vxa({"list", "--names", "again.vxa"}).out, lines.out) << list[0];
        EXPECT_EQ(vxa({"test", "-q", "again.vxa"}).exitCode, 0);
        for (const std::string &name : HazardNames()) {
            std::string shown = Lines({name}, '\n');
            RunResult one = vxaWithInput({"extract", "-q", "-T", "-", "-C", "back", "again.vxa"}, shown);
            EXPECT_EQ(one.exitCode, 0) << name << ": " << one.err;
            EXPECT_EQ(vxtest::ReadFile(at("back/" + shown.substr(0, shown.size() - 1))), "data of " + name);
        }
    }
    // The stored form with its backslash is no host path: refused, never read as a directory.
    RunResult stored = vxaWithInput({"create", "-q", "b.vxa", "--package", "1", "-T", "-"}, "docs\\new.txt\n");
    EXPECT_EQ(stored.exitCode, 1);
    EXPECT_NE(stored.err.find(": a backslash would read as a directory separator"), std::string::npos)
        << stored.err;
    EXPECT_FALSE(vxtest::FileExists(at("b.vxa")));
}

TEST_F(Options, ANameWithALineFeedNeedsNul) {
    vxtest::WriteRawArchive(at("n.vxa"), {{1, Entries({"plain.txt", "two\nlines.txt"})}});
    RunResult lines = vxa({"list", "--names", "n.vxa"});
    EXPECT_EQ(lines.exitCode, 1);
    EXPECT_EQ(lines.out, "") << "no list that looks whole";
    EXPECT_NE(lines.err.find("vxa: n.vxa: two\\nlines.txt: name holds a line feed"), std::string::npos) << lines.err;
    EXPECT_NE(lines.err.find("--names --null"), std::string::npos) << lines.err;
    RunResult nul = vxa({"list", "--names", "--null", "n.vxa"});
    EXPECT_EQ(nul.exitCode, 0);
    EXPECT_EQ(nul.out, std::string("plain.txt\0two\nlines.txt\0", 24));
    RunResult back = vxaWithInput({"extract", "-q", "--null", "-T", "-", "-C", "out", "n.vxa"}, nul.out);
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(vxtest::ReadFile(at("out/two\nlines.txt")), "data of two\nlines.txt");
}

TEST_F(Options, ListAndTestPickAsExtractDoes) {
    create("a.vxa");
    struct Case {
        std::vector<std::string> pick;
        std::string names; // what list --names gives
        int exitCode;
        std::string err;
    } cases[] = {
        {{}, "vornix.exe\ndocs/Guide.txt\ndocs/big.bin\nempty\nreadme.txt\n", 0, ""},
        {{"-p", "1"}, "docs/Guide.txt\ndocs/big.bin\nempty\nreadme.txt\n", 0, ""},
        {{"-p", "30000", "-p", "30000"}, "vornix.exe\n", 0, ""},
        {{"DOCS"}, "docs/Guide.txt\ndocs/big.bin\n", 0, ""},
        {{"*.TXT"}, "docs/Guide.txt\nreadme.txt\n", 0, ""},
        {{"-p", "30000", "*.txt"}, "", 1, "vxa: a.vxa: *.txt: no entry matches\n"},
        {{"-p", "7"}, "", 1, "vxa: a.vxa: no package 7\n"},
        {{"docs\\big.bin", "nothing*"}, "docs/big.bin\n", 1, "vxa: a.vxa: nothing*: no entry matches\n"},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &w : c.pick) line += " " + w;
        std::vector<std::string> list = {"list", "--names"}, test = {"test"};
        list.insert(list.end(), c.pick.begin(), c.pick.end());
        test.insert(test.end(), c.pick.begin(), c.pick.end());
        // The options may stand before or behind FILE, and PATTERNs follow it.
        size_t firstPattern = 0;
        while (firstPattern < c.pick.size() && c.pick[firstPattern] == "-p") firstPattern += 2;
        list.insert(list.begin() + 2 + long(firstPattern), "a.vxa");
        test.insert(test.begin() + 1 + long(firstPattern), "a.vxa");
        RunResult l = vxa(list);
        EXPECT_EQ(l.exitCode, c.exitCode) << line << ": " << l.err;
        EXPECT_EQ(l.out, c.names) << line;
        EXPECT_EQ(l.err, c.err) << line;
        RunResult t = vxa(test);
        EXPECT_EQ(t.exitCode, c.exitCode) << line << ": " << t.err;
        size_t count = size_t(std::count(c.names.begin(), c.names.end(), '\n'));
        if (c.exitCode == 0) {
            EXPECT_EQ(t.out, "a.vxa: " + std::to_string(count) + (count == 1 ? " entry OK\n" : " entries OK\n"))
                << line;
        }
        EXPECT_NE(t.err.find("vxa: test: " + std::to_string(count) + (count == 1 ? " file, " : " files, ")),
                  std::string::npos)
            << line << ": " << t.err;
        if (!c.err.empty()) {
            EXPECT_EQ(t.err.rfind(c.err, 0), 0u) << line << ": " << t.err;
        }
    }
    // The text listing shows only the packages that hold what a pattern picks, and "1 file".
    RunResult text = vxa({"list", "a.vxa", "vornix.exe"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("package 30000 \"Vornix\": 1 file, "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("package 1 "), std::string::npos) << text.out;
    JsonValue json = vxtest::ParseJson(vxa({"list", "--json", "-p", "1", "a.vxa", "*.bin"}).out);
    ASSERT_EQ(json["packages"].items.size(), 1u);
    ASSERT_EQ(json["packages"].items[0]["files"].items.size(), 1u);
    EXPECT_EQ(json["packages"].items[0]["files"].items[0]["name"].text, "docs\\big.bin");
}

} // namespace
