// The time limit the sweeps rely on against hangs: a child still running at the limit is
// killed and collected, and no descriptor of its streams outlives the run, whatever the
// streams are joined to. A child whose streams could not all be made is not started, and the
// streams made before leave no descriptor either. Input a child leaves unread ends no run early.
#include "testsupport/case_name.h"
#include "testsupport/child_process.h"
#include "testsupport/open_descriptors.h"
#include "testsupport/sandbox.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace {

const int kLimitMs = 200;

struct StreamCase {
    const char *name;
    vxtest::Stream in, out, err;
    bool outFile; // standard output to a file instead
};

const StreamCase kCases[] = {
    {"Pipes", vxtest::Stream::Pipe, vxtest::Stream::Pipe, vxtest::Stream::Pipe, false},
    {"Terminal", vxtest::Stream::Terminal, vxtest::Stream::Terminal, vxtest::Stream::Terminal, false},
    {"NullAndAFile", vxtest::Stream::Null, vxtest::Stream::Pipe, vxtest::Stream::Null, true},
};

class TimeLimit : public ::testing::TestWithParam<StreamCase> {
protected:
    vxtest::ChildOptions Options() const {
        const StreamCase &c = GetParam();
        vxtest::ChildOptions options;
        options.in = c.in;
        options.out = c.out;
        options.err = c.err;
        if (c.outFile) options.outFile = dir / "out";
        return options;
    }
    vxtest::ScratchDir dir;
};

TEST_P(TimeLimit, AChildStillRunningIsKilledCollectedAndLeavesNoDescriptor) {
    int before = vxtest::OpenDescriptorCount();
    ASSERT_GE(before, 0);
    pid_t pid = -1;
    {
        vxtest::ChildOptions options = Options();
        options.argv = {"/bin/sh", "-c", "exec sleep 60"};
        options.input = "never read";
        vxtest::ChildProcess child;
        ASSERT_TRUE(child.Start(options));
        pid = child.pid();
        EXPECT_EQ(child.Wait(kLimitMs), -1);
        EXPECT_TRUE(child.timedOut());
        // Collected: not even a zombie is left to signal.
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
    EXPECT_EQ(vxtest::OpenDescriptorCount(), before);
}

TEST_P(TimeLimit, AChildWhoseOutputCannotBeMadeIsNotStartedAndLeavesNoDescriptor) {
    int before = vxtest::OpenDescriptorCount();
    ASSERT_GE(before, 0);
    {
        vxtest::ChildOptions options = Options();
        options.argv = {"/bin/true"};
        options.outFile = dir / "missing/out"; // after standard input is made, before the rest
        vxtest::ChildProcess child;
        EXPECT_FALSE(child.Start(options));
        EXPECT_EQ(child.pid(), -1);
    }
    EXPECT_EQ(vxtest::OpenDescriptorCount(), before);
}

// Input the child never reads, behind a pipe it closed: the run ends as the child does, and
// the write that finds no reader does not end this process by SIGPIPE.
TEST(ChildInput, InputAChildClosedUnreadEndsNothingButTheWrite) {
    vxtest::ChildOptions options;
    options.argv = {"/bin/sh", "-c", "exec 0<&-; sleep 0.2; exit 3"};
    options.input = std::string(1 << 20, 'x'); // more than a pipe holds
    vxtest::RunResult run = vxtest::Run(options, 20000);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 3) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Streams, TimeLimit, ::testing::ValuesIn(kCases), vxtest::CaseName<StreamCase>);

} // namespace
