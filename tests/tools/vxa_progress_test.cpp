// The progress line of long work: on standard error when that is a terminal (a pseudo-terminal
// here), redrawn inside one large file and cleared at the end, then the summary line; only the
// summary when standard error is a pipe; neither with -q.
#include "vxa_fixture.h"

#include "testsupport/child_process.h"

// GCC 12 under the sanitizers takes libstdc++'s regex internals for maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace {

struct TerminalRun {
    int exitCode = -1;
    std::string terminal; // what vxa wrote to its standard error
};

// Runs vxa in cwd with standard error on a new pseudo-terminal and standard output on /dev/null;
// a terminal of that many columns when columns is not 0.
TerminalRun RunOnTerminal(const std::vector<std::string> &args, const std::string &cwd, int columns = 0) {
    vxtest::ChildOptions options;
    options.argv = {vxtest::BinPath("vxa")};
    if (columns)
        options.argv = {"/bin/sh", "-c", "stty cols " + std::to_string(columns) + " <&2 && exec \"$0\" \"$@\"",
                        vxtest::BinPath("vxa")};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = {{"OS2_USER_INI", cwd + "/OS2.INI"}, {"OS2_PM", "headless"}, {"OS2_TRACE", cwd + "/trace"}};
    options.cwd = cwd;
    options.in = options.out = vxtest::Stream::Null;
    options.err = vxtest::Stream::Terminal;
    vxtest::ChildProcess child;
    TerminalRun run;
    if (!child.Start(options)) return run;
    // Reads until every writer of the terminal is gone, then collects the status.
    run.exitCode = child.Wait(-1);
    run.terminal = child.terminal();
    return run;
}

// The summary line of a command, as the terminal shows it (CR LF) or a pipe gets it (LF).
std::string SummaryPattern(const std::string &command, const std::string &files, const std::string &lineEnd) {
    const std::string amount = "[0-9]+(\\.[0-9])? (bytes|kB|MB|GB)";
    return "vxa: " + command + ": " + files + ", " + amount + " in, " + amount + " out, [0-9]+\\.[0-9] s" + lineEnd;
}

// The percentages of the progress lines that a run drew for label, in order.
std::vector<int> Updates(const std::string &terminal, const std::string &label) {
    std::vector<int> percents;
    std::regex line("\rvxa: " + label + ": +([0-9]+)% of [^\r\n]* MB/s, [^\r\n]* left\x1b\\[K");
    for (std::sregex_iterator it(terminal.begin(), terminal.end(), line), end; it != end; ++it)
        percents.push_back(std::stoi((*it)[1]));
    return percents;
}

class Progress : public vxtest::VxaTool {};

// One file of 64 MB, compressed and decoded on one thread: the count moves while that one file is
// compressed or decoded, so the line is redrawn (every 250 ms) before the file is done.
TEST_F(Progress, OneLargeFileShowsProgressInsideItThenTheSummary) {
    writeInputs({{"big.bin", vxtest::Compressible(64 << 20, 1)}});
    struct Case {
        std::vector<std::string> args;
        std::string label;
    };
    std::vector<Case> cases = {
        {{"create", "-j", "1", "big.vxa", "--package", "30000", "big.bin"}, "create"},
        {{"test", "-j", "1", "big.vxa"}, "test"},
        {{"extract", "-j", "1", "-C", "out", "big.vxa"}, "extract"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TerminalRun run = RunOnTerminal(c.args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.terminal;
        std::vector<int> percents = Updates(run.terminal, c.label);
        std::vector<int> before;
        for (int percent : percents)
            if (percent < 100 && (before.empty() || percent > before.back())) before.push_back(percent);
        EXPECT_GE(before.size(), 2u) << "more than one update before the end:\n" << run.terminal;
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run.terminal;
        // The line is cleared, then the summary ends the output.
        std::smatch end;
        EXPECT_TRUE(std::regex_search(run.terminal, end,
                                      std::regex("\r\x1b\\[K" + SummaryPattern(c.label, "1 file", "\r\n") + "$")))
            << run.terminal;
    }
    EXPECT_EQ(vxtest::ReadFile(at("out/big.bin")), vxtest::ReadFile(at("big.bin")));

    // -q: neither progress nor summary, on the terminal too.
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, "-q");
        TerminalRun run = RunOnTerminal(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << c.label;
        EXPECT_EQ(run.terminal, "") << c.label;
    }
}

// A narrow terminal: every redraw fits in one line less than its width, so none wraps onto a
// new line; the shorter forms keep the percentage.
TEST_F(Progress, TheLineFitsANarrowTerminal) {
    writeInputs({{"big.bin", vxtest::Compressible(64 << 20, 1)}});
    for (int columns : {40, 12}) {
        SCOPED_TRACE(columns);
        TerminalRun run = RunOnTerminal({"create", "-j", "1", "big.vxa", "--package", "1", "big.bin"}, dir.path(), columns);
        ASSERT_EQ(run.exitCode, 0) << run.terminal;
        std::vector<std::string> drawn;
        std::regex line("\r([^\r\n]*)\x1b\\[K");
        for (std::sregex_iterator it(run.terminal.begin(), run.terminal.end(), line), end; it != end; ++it)
            if ((*it)[1].length() > 0) drawn.push_back((*it)[1]);
        EXPECT_GE(drawn.size(), 2u) << run.terminal;
        for (const std::string &d : drawn) {
            EXPECT_LT(d.size(), size_t(columns)) << d;
            EXPECT_TRUE(std::regex_search(d, std::regex(columns > 30 ? "^vxa: create: +[0-9]+%" : "^create [0-9]")))
                << d;
        }
        EXPECT_TRUE(std::regex_search(run.terminal, std::regex(SummaryPattern("create", "1 file", "\r\n") + "$")))
            << run.terminal;
    }
}

TEST_F(Progress, OffATerminalOnlyTheSummaryAndWithQuietNothing) {
    writeInputs({{"in/one.bin", vxtest::Compressible(300000, 1)}, {"in/two.txt", "two"}});
    struct Case {
        std::vector<std::string> args;
        std::string command;
    };
    std::vector<Case> cases = {
        {{"create", "a.vxa", "--package", "30000", "in"}, "create"},
        {{"test", "a.vxa"}, "test"},
        {{"extract", "-C", "out", "a.vxa"}, "extract"},
    };
    for (const Case &c : cases) {
        vxtest::RunResult r = vxa(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(std::regex_match(r.err, std::regex(SummaryPattern(c.command, "2 files", "\n")))) << r.err;
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, "-q");
        vxtest::RunResult quiet = vxa(args);
        EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.err, "") << c.command;
    }
    EXPECT_EQ(vxa({"test", "-q", "a.vxa"}).out, "") << "-q leaves out the OK line too";

    // Short work on a terminal: the summary, after any line it drew was cleared.
    for (const Case &c : cases) {
        TerminalRun run = RunOnTerminal(c.args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.terminal;
        std::regex drawnThenSummary("((\r[^\r\n]*)*\r\x1b\\[K)?" + SummaryPattern(c.command, "2 files", "\r\n"));
        EXPECT_TRUE(std::regex_match(run.terminal, drawnThenSummary)) << run.terminal;
    }
}

} // namespace
