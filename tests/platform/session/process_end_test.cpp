// The end of a process: DosExitList's routines at the normal end, after exit() on another
// thread, and when SIGINT, SIGTERM or SIGHUP ends it; related child sessions ending with it;
// nothing caught in a process that asked for none of this. Each case runs end_probe.
#include "testsupport/case_name.h"
#include "testsupport/sandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace {

const int kLimitMs = 60000; // only against a hang

std::string ProbePath() { return std::string(VX_TEST_BIN_DIR) + "/end_probe"; }

// end_probe running beside the test: its output line by line, signals, its end.
class Probe {
public:
    explicit Probe(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
                   const std::vector<std::string> &unset = {}) {
        vxtest::ChildOptions options;
        options.argv = argv;
        options.env = env;
        options.unset = unset;
        options.outputGraceMs = 0; // its end is what counts, not the end of its output
        started_ = child_.Start(options);
        child_.CloseStdin();
    }

    bool started() const { return started_; }
    pid_t pid() const { return child_.pid(); }

    // The next line, without its end; empty at the end of the output.
    std::string ReadLine() {
        std::string line;
        return child_.ReadLine(&line, kLimitMs) ? line : std::string();
    }
    // Every line up to the end of the output.
    std::vector<std::string> Rest() {
        std::vector<std::string> lines;
        for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) lines.push_back(line);
        return lines;
    }
    // Its exit code, or 128 plus the signal that ended it.
    int Wait() { return child_.Wait(kLimitMs); }

private:
    vxtest::ChildProcess child_;
    bool started_ = false;
};

// The signal mask a line of /proc/PID/status gives ("SigCgt", "SigIgn").
unsigned long long SignalMask(pid_t pid, const std::string &field) {
    std::istringstream in(vxtest::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    return 0;
}

bool Has(unsigned long long mask, int signalNumber) { return (mask >> (signalNumber - 1)) & 1; }

const std::vector<std::string> kChecks = {"outside=1", "invalid=13", "absent=1"};

class ProcessEnd : public ::testing::Test {
protected:
    std::map<std::string, std::string> Env() const { return {{"OS2_DRIVES", "C=" + scratch_.path()}}; }
    vxtest::ScratchDir scratch_;
};

TEST_F(ProcessEnd, TheExitListRunsOnceInItsOrderWhenMainReturns) {
    vxtest::RunResult r = vxtest::Run({ProbePath(), "list", "return"}, Env());
    EXPECT_EQ(r.exitCode, 7) << r.err;
    EXPECT_EQ(r.out, "outside=1\ninvalid=13\nabsent=1\nthird 0\nsecond 0\nfirst 0\n");
}

TEST_F(ProcessEnd, TheExitListRunsAfterExitOnAnotherThread) {
    vxtest::RunResult r = vxtest::Run({ProbePath(), "list", "exit98"}, Env());
    EXPECT_EQ(r.exitCode, 98) << r.err;
    EXPECT_EQ(r.out, "outside=1\ninvalid=13\nabsent=1\nthird 0\nsecond 0\nfirst 0\n");
}

class ProcessEndBySignal : public ProcessEnd, public ::testing::WithParamInterface<int> {};

// The routines hear TC_KILLPROCESS (3); meanwhile another thread's writes wait and a second
// signal changes nothing; the process then ends by the first signal.
TEST_P(ProcessEndBySignal, RunsTheExitListOnceWithOtherThreadsHeldThenEndsByTheSignal) {
    Probe probe({ProbePath(), "list", "wait", "C:\\growing.bin"}, Env());
    ASSERT_TRUE(probe.started());
    for (const std::string &line : kChecks) ASSERT_EQ(probe.ReadLine(), line);
    ASSERT_EQ(probe.ReadLine(), "ready");
    for (int caught : {SIGINT, SIGTERM, SIGHUP}) EXPECT_TRUE(Has(SignalMask(probe.pid(), "SigCgt"), caught)) << caught;

    ASSERT_EQ(::kill(probe.pid(), GetParam()), 0);

    EXPECT_EQ(probe.Rest(), (std::vector<std::string>{"third 3", "grew no", "second 3", "first 3"}));
    EXPECT_EQ(probe.Wait(), 128 + GetParam());
}

std::string SignalName(const ::testing::TestParamInfo<int> &info) {
    return info.param == SIGTERM ? "Sigterm" : info.param == SIGINT ? "Sigint" : "Sighup";
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessEndBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP), SignalName);

// A signal that comes while a thread is inside a must-complete section ends the process only
// once the thread has left it: the exit list runs after "leaving", never before.
TEST_F(ProcessEnd, ASignalWaitsUntilNoThreadIsInsideAMustCompleteSection) {
    Probe probe({ProbePath(), "must-complete", "C:\\go"}, Env());
    ASSERT_TRUE(probe.started());
    EXPECT_EQ(probe.ReadLine(), "outside=300") << "leaving a section one is not in";
    ASSERT_EQ(probe.ReadLine(), "inside 1 2");

    ASSERT_EQ(::kill(probe.pid(), SIGTERM), 0);
    ::usleep(200 * 1000); // room for an end that would not wait
    vxtest::WriteFile(scratch_.path() + "/go", "");

    EXPECT_EQ(probe.Rest(), (std::vector<std::string>{"leaving", "list 3"}));
    EXPECT_EQ(probe.Wait(), 128 + SIGTERM);
}

// The exit list a signal runs may use must-complete sections itself: the end waits for the
// other threads' sections, never for its own.
TEST_F(ProcessEnd, AnExitListRoutineMayEnterAMustCompleteSection) {
    Probe probe({ProbePath(), "section-in-list"}, Env());
    ASSERT_TRUE(probe.started());
    ASSERT_EQ(probe.ReadLine(), "ready");
    ASSERT_EQ(::kill(probe.pid(), SIGTERM), 0);
    std::string line = probe.ReadLine(); // within the read's time limit
    if (line.empty()) ::kill(probe.pid(), SIGKILL); // the routine waits for ever
    EXPECT_EQ(line, "list 3 inside 1");
    EXPECT_EQ(probe.Wait(), 128 + SIGTERM);
}

TEST_F(ProcessEnd, NothingIsCaughtInAProcessThatAskedForNone) {
    Probe probe({ProbePath(), "plain"}, Env());
    ASSERT_TRUE(probe.started());
    ASSERT_EQ(probe.ReadLine(), "ready");
    unsigned long long caught = SignalMask(probe.pid(), "SigCgt");
    for (int s : {SIGINT, SIGTERM, SIGHUP}) EXPECT_FALSE(Has(caught, s)) << s;
    ::kill(probe.pid(), SIGTERM);
    EXPECT_EQ(probe.Wait(), 128 + SIGTERM);
}

// The first traced call of the process comes from another thread after the end began: that
// thread is held while it opens the trace file, and the exit list's own traced calls must not
// wait for it.
TEST_F(ProcessEnd, TheTraceNeverWaitsForAHeldThread) {
    std::map<std::string, std::string> env = Env();
    env["OS2_TRACE"] = scratch_ / "trace.jsonl";
    Probe probe({ProbePath(), "late-trace"}, env);
    ASSERT_TRUE(probe.started());
    ASSERT_EQ(probe.ReadLine(), "ready");
    ::kill(probe.pid(), SIGTERM);
    std::string line = probe.ReadLine(); // within the read's time limit
    if (line != "traced") ::kill(probe.pid(), SIGKILL); // the exit list hangs
    EXPECT_EQ(line, "traced");
    EXPECT_EQ(probe.Wait(), 128 + SIGTERM);
    EXPECT_NE(vxtest::ReadFile(scratch_ / "trace.jsonl").find("absent-2"), std::string::npos);
}

// A program started with SIGHUP ignored (nohup) keeps it ignored.
TEST_F(ProcessEnd, AnIgnoredSignalStaysIgnored) {
    Probe probe({"/bin/sh", "-c", "trap '' HUP; exec \"$0\" list wait 'C:\\growing.bin'", ProbePath()}, Env());
    ASSERT_TRUE(probe.started());
    for (const std::string &line : kChecks) ASSERT_EQ(probe.ReadLine(), line);
    ASSERT_EQ(probe.ReadLine(), "ready");
    EXPECT_TRUE(Has(SignalMask(probe.pid(), "SigIgn"), SIGHUP));
    EXPECT_FALSE(Has(SignalMask(probe.pid(), "SigCgt"), SIGHUP));
    EXPECT_TRUE(Has(SignalMask(probe.pid(), "SigCgt"), SIGTERM));
    ::kill(probe.pid(), SIGTERM);
    EXPECT_EQ(probe.Rest(), (std::vector<std::string>{"third 3", "grew no", "second 3", "first 3"}));
    EXPECT_EQ(probe.Wait(), 128 + SIGTERM);
}

// ---- Related child sessions end with the process ------------------------------------------

std::string Os2PathOfHostProgram(const char *name) {
    char host[PATH_MAX];
    std::string found = ::realpath((std::string("/bin/") + name).c_str(), host) != nullptr ? host : "";
    for (char &c : found)
        if (c == '/') c = '\\';
    return "C:" + found; // the default drive map, C=/
}

struct ChildCase {
    const char *name;
    const char *program; // in /bin
    const char *inputs;
};
void PrintTo(const ChildCase &c, std::ostream *os) { *os << c.name; }

const ChildCase kChildren[] = {
    {"EndsBySigterm", "sleep", "600"},
    // Ignores SIGTERM, so the process kills it after the grace period.
    {"IgnoringSigtermIsKilled", "sh", "-c \"trap '' TERM; while :; do sleep 1; done\""},
};

class RelatedChildren : public ::testing::TestWithParam<ChildCase> {};

TEST_P(RelatedChildren, EndWithTheProcessBeforeItEnds) {
    const ChildCase &c = GetParam();
    Probe probe({ProbePath(), "child", Os2PathOfHostProgram(c.program), c.inputs}, {}, {"OS2_DRIVES"});
    ASSERT_TRUE(probe.started());
    std::string childLine = probe.ReadLine();
    ASSERT_EQ(childLine.compare(0, 6, "child="), 0) << childLine;
    pid_t child = static_cast<pid_t>(std::atol(childLine.c_str() + 6));
    ASSERT_EQ(probe.ReadLine(), "ready");
    ASSERT_TRUE(vxtest::IsRunning(child));

    ::kill(probe.pid(), SIGTERM);

    EXPECT_EQ(probe.Wait(), 128 + SIGTERM);
    EXPECT_FALSE(vxtest::IsRunning(child)) << "the child was reaped before the process ended";
}

INSTANTIATE_TEST_SUITE_P(Children, RelatedChildren, ::testing::ValuesIn(kChildren), vxtest::CaseName<ChildCase>);

// A related child outlives the thread that started it, and ends with its process however that
// ends, SIGKILL too, for each way it may have been started.
TEST(RelatedChildrenOnSigkill, LiveOnAfterTheirStartingThreadAndEndWithTheKilledProcess) {
    for (const char *mode : {"child", "thread-child"}) {
        Probe probe({ProbePath(), mode, Os2PathOfHostProgram("sleep"), "600"}, {}, {"OS2_DRIVES"});
        ASSERT_TRUE(probe.started()) << mode;
        std::string childLine = probe.ReadLine();
        ASSERT_EQ(childLine.compare(0, 6, "child="), 0) << mode << ": " << childLine;
        pid_t child = static_cast<pid_t>(std::atol(childLine.c_str() + 6));
        ASSERT_EQ(probe.ReadLine(), "ready") << mode;
        EXPECT_TRUE(vxtest::IsRunning(child)) << mode << ": the child ended with the thread that started it";

        ::kill(probe.pid(), SIGKILL);

        EXPECT_EQ(probe.Wait(), 128 + SIGKILL) << mode;
        EXPECT_TRUE(vxtest::WaitUntil([&] { return !vxtest::IsRunning(child); }, 5000))
            << mode << ": the child ran on after its process was killed";
        ::kill(child, SIGKILL); // whatever happened, nothing is left
    }
}

} // namespace
