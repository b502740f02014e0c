// The progress line of long work: on standard error when that is a terminal (a pseudo-terminal
// here), cleared at the end; never when standard error is a pipe.
#include "vxa_fixture.h"

#include <errno.h>
#include <fcntl.h>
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

class Progress : public vxtest::VxaTool {};

TEST_F(Progress, LongWorkShowsALineOnATerminalOnly) {
    writeInputs({{"big/one.bin", vxtest::Compressible(3 << 20, 1)}, {"big/two.bin", vxtest::Compressible(3 << 20, 2)},
                 {"small.txt", "small"}});
    struct Case {
        std::vector<std::string> args;
        const char *label;
    };
    std::vector<Case> cases = {
        {{"create", "--level", "1", "big.vxa", "--package", "1", "big"}, "vxa: create: "},
        {{"test", "big.vxa"}, "vxa: test: "},
        {{"extract", "-C", "out", "big.vxa"}, "vxa: extract: "},
    };
    for (const Case &c : cases) {
        TerminalRun run = RunOnTerminal(c.args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << c.label << run.terminal;
        EXPECT_NE(run.terminal.find(std::string("\r") + c.label), std::string::npos) << run.terminal;
        EXPECT_NE(run.terminal.find("100%"), std::string::npos) << run.terminal;
        EXPECT_EQ(run.terminal.substr(run.terminal.size() - 4), "\r\033[K") << "the line is cleared at the end";
    }
    EXPECT_EQ(vxa({"test", "big.vxa"}).err, "") << "no line on a pipe";

    // Short work stays quiet even on a terminal.
    ASSERT_EQ(vxa({"create", "small.vxa", "--package", "1", "small.txt"}).exitCode, 0);
    TerminalRun quiet = RunOnTerminal({"test", "small.vxa"}, dir.path());
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.terminal, "");
}

} // namespace
