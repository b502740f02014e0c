// The tests' fault helper over the layer's call table, and the table's real entries: each the
// function of its own name.
#include "testsupport/fail_call.h"
#include "testsupport/layer_reset.h"
#include "testsupport/sandbox.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vxtest::Call;
using vxtest::FailCall;

// Each test puts back what it changes: that is the helper's promise, checked below.
class FailCallTest : public ::testing::Test {
protected:
    // Which of count mkdir calls through the table failed (with errno), "." for one that did not.
    std::string MkdirRun(int count) {
        std::string seen;
        for (int i = 0; i < count; ++i) {
            std::string path = dir / ("d" + std::to_string(i));
            errno = 0;
            int rc = Os2SyscallTable().mkdir(path.c_str(), 0700);
            seen += rc == 0 ? "." : errno == EROFS ? "x" : "?";
        }
        return seen;
    }
    vxtest::ScratchDir dir;
};

TEST_F(FailCallTest, FailsTheCallsItIsToldAndCountsThem) {
    const struct {
        const char *name;
        void (*shape)(FailCall &);
        const char *run;
    } cases[] = {
        {"every call", [](FailCall &) {}, "xxxxxx"},
        {"the third", [](FailCall &f) { f.onCall(3); }, "..x..."},
        {"two from the second", [](FailCall &f) { f.onCall(2).times(2); }, ".xx..."},
        {"every one from the fifth", [](FailCall &f) { f.fromCall(5); }, "....xx"},
        {"none", [](FailCall &f) { f.times(0); }, "......"},
        {"past the end", [](FailCall &f) { f.onCall(7); }, "......"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &name : vxtest::ListDir(dir.path())) ::rmdir((dir / name).c_str());
        FailCall fault(Call::mkdir, EROFS);
        c.shape(fault);
        EXPECT_EQ(MkdirRun(6), c.run);
        EXPECT_EQ(fault.calls(), 6);
        EXPECT_EQ(fault.failures(), static_cast<int>(std::count(c.run, c.run + 6, 'x')));
    }
}

TEST_F(FailCallTest, PutsBackWhatWasThereWhenItEnds) {
    auto watched = [](const char *path, mode_t mode) { return Os2RealSyscalls().mkdir(path, mode); };
    {
        vxtest::ReplaceCall replaced(&Os2Syscalls::mkdir, watched);
        const auto before = Os2SyscallTable().mkdir;
        {
            FailCall fault(Call::mkdir, EROFS);
            EXPECT_NE(Os2SyscallTable().mkdir, before);
            EXPECT_EQ(Os2SyscallTable().rmdir, Os2RealSyscalls().rmdir) << "only its own entry changes";
        }
        EXPECT_EQ(Os2SyscallTable().mkdir, before);
    }
    EXPECT_EQ(Os2SyscallTable().mkdir, Os2RealSyscalls().mkdir);
}

// A call that goes through reaches the entry that was there before (a watcher under a fault).
int gWatched = 0;
int WatchedUnlink(const char *path) {
    ++gWatched;
    return Os2RealSyscalls().unlink(path);
}

TEST_F(FailCallTest, ACallLetThroughReachesTheEntryBeneath) {
    vxtest::WriteFile(dir / "a", "a");
    vxtest::WriteFile(dir / "b", "b");
    gWatched = 0;
    vxtest::ReplaceCall watcher(&Os2Syscalls::unlink, WatchedUnlink);
    FailCall fault(Call::unlink, EBUSY);
    fault.onCall(1);
    EXPECT_EQ(Os2SyscallTable().unlink((dir / "a").c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(Os2SyscallTable().unlink((dir / "b").c_str()), 0);
    EXPECT_EQ(gWatched, 1);
    EXPECT_TRUE(vxtest::FileExists(dir / "a"));
    EXPECT_FALSE(vxtest::FileExists(dir / "b"));
}

TEST_F(FailCallTest, OnePathOnlyAndDescriptorsByTheirFile) {
    const std::string keep = dir / "keep", other = dir / "other";
    vxtest::WriteFile(keep, "k");
    vxtest::WriteFile(other, "o");
    {
        FailCall fault(Call::unlink, EACCES);
        fault.onPath(keep);
        EXPECT_EQ(Os2SyscallTable().unlink(other.c_str()), 0);
        EXPECT_EQ(Os2SyscallTable().unlink(keep.c_str()), -1);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(fault.calls(), 1) << "only the calls on that path count";
    }
    EXPECT_TRUE(vxtest::FileExists(keep));
    // A rename names two paths: either one is enough.
    {
        FailCall fault(Call::rename, EXDEV);
        fault.onPath(keep);
        EXPECT_EQ(Os2SyscallTable().rename(other.c_str(), keep.c_str()), -1);
        EXPECT_EQ(errno, EXDEV);
    }
    // A write is known by the file its descriptor is open on.
    int fd = ::open(keep.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    {
        FailCall fault(Call::write, ENOSPC);
        fault.onPathIf([&keep](const std::string &path) { return path == keep; });
        std::vector<std::string> told;
        fault.onFailure([&told](const vxtest::CallSeen &call) {
            told.push_back(std::string(vxtest::CallName(call.call)) + " " + call.paths.at(0) + " " +
                           std::to_string(call.numbers.at(1)));
        });
        EXPECT_EQ(Os2SyscallTable().write(fd, "abc", 3), -1);
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(told, std::vector<std::string>{"write " + keep + " 3"}) << "the call, its file, its count";
    }
    ::close(fd);
    EXPECT_EQ(vxtest::ReadFile(keep), "k");
}

TEST_F(FailCallTest, EachEntryFailsAsItsCallersExpect) {
    errno = 0;
    {
        FailCall fault(Call::opendir, EMFILE);
        EXPECT_EQ(Os2SyscallTable().opendir(dir.path().c_str()), nullptr);
        EXPECT_EQ(errno, EMFILE);
    }
    // spawn gives the error number as its result and leaves errno alone.
    {
        FailCall fault(Call::spawn, ENOEXEC);
        pid_t pid = 0;
        char *argv[] = {const_cast<char *>("true"), nullptr};
        errno = 0;
        EXPECT_EQ(Os2SyscallTable().spawn(&pid, "/bin/true", argv, environ, false), ENOEXEC);
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(pid, 0);
    }
    // After the real call: the descriptor is closed all the same, the caller told of an error.
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    {
        FailCall fault(Call::close, EIO);
        fault.afterTheRealCall();
        EXPECT_EQ(Os2SyscallTable().close(fd), -1);
        EXPECT_EQ(errno, EIO);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed";
}

TEST_F(FailCallTest, CallsCountedTogetherShareOneCount) {
    vxtest::MakeDirs(dir / "d");
    vxtest::WriteFile(dir / "d/f", "f");
    FailCall fault({Call::unlink, Call::rmdir}, EIO);
    fault.onCall(2);
    EXPECT_EQ(Os2SyscallTable().unlink((dir / "d/f").c_str()), 0);
    EXPECT_EQ(Os2SyscallTable().rmdir((dir / "d").c_str()), -1);
    EXPECT_EQ(Os2SyscallTable().rmdir((dir / "d").c_str()), 0);
    EXPECT_EQ(fault.calls(), 3);
}

TEST(CallNames, EveryEntryIsFoundByItsName) {
    vxtest::Call call = Call::open;
    ASSERT_TRUE(vxtest::CallNamed("rmdir", &call));
    EXPECT_EQ(call, Call::rmdir);
    EXPECT_STREQ(vxtest::CallName(Call::chmodNoFollow), "chmodNoFollow");
    EXPECT_FALSE(vxtest::CallNamed("unlinkat", &call));
}

// The entries that are the C library's functions hold exactly those: none has its neighbour's.
TEST(RealSyscalls, EachEntryIsTheFunctionOfItsName) {
    const Os2Syscalls &real = Os2RealSyscalls();
    EXPECT_EQ(real.unlink, &::unlink);
    EXPECT_EQ(real.rmdir, &::rmdir);
    EXPECT_EQ(real.rename, &::rename);
    EXPECT_EQ(real.close, &::close);
    EXPECT_EQ(real.fsync, &::fsync);
    EXPECT_EQ(real.read, &::read);
    EXPECT_EQ(real.write, &::write);
    EXPECT_EQ(real.mkdir, &::mkdir);
    EXPECT_EQ(real.chdir, &::chdir);
    EXPECT_EQ(real.access, &::access);
    EXPECT_EQ(real.kill, &::kill);
    // And the table the layer starts with is that one.
    vxtest::ResetLayerForTests();
    EXPECT_EQ(Os2SyscallTable().unlink, &::unlink);
    EXPECT_EQ(Os2SyscallTable().rmdir, &::rmdir);
}

} // namespace
