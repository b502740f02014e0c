// The progress line of long work: on standard error when that is a terminal (a pseudo-terminal
// here), redrawn inside one large file and cleared at the end, then the summary line; only the
// summary when standard error is a pipe; neither with -q.
#include "vxa_fixture.h"

#include <errno.h>
#include <fcntl.h>
// GCC 12 under the sanitizers takes libstdc++'s regex internals for maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TerminalRun {
    int exitCode = -1;
    std::string terminal; // what vxa wrote to its standard error
};

// Runs vxa in cwd with standard error on a new pseudo-terminal and standard output on /dev/null.
TerminalRun RunOnTerminal(const std::vector<std::string> &args, const std::string &cwd) {
    TerminalRun run;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    std::string slaveName = ptsname(master);
    std::vector<std::string> argv = {vxtest::BinPath("vxa")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> argp;
    for (std::string &a : argv) argp.push_back(&a[0]);
    argp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        int null = open("/dev/null", O_RDWR);
        if (slave < 0 || null < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        setenv("OS2_USER_INI", (cwd + "/OS2.INI").c_str(), 1);
        setenv("OS2_PM", "headless", 1);
        setenv("OS2_TRACE", (cwd + "/trace").c_str(), 1);
        dup2(null, 0);
        dup2(null, 1);
        dup2(slave, 2);
        close(master);
        execv(argp[0], argp.data());
        _exit(127);
    }
    // Read until every writer of the terminal is gone (EIO), then collect the status.
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            run.terminal.append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
