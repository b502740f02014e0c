// Queue names across processes: held while any process of the user has the queue, whatever
// its environment, free again when the holder closes it or ends, however it ends; never shared
// with another user.
#define INCL_DOS
#include <os2.h>

#include "testsupport/sandbox.h"
#include "testsupport/case_name.h"
#include "testsupport/fail_call.h"
#include "testsupport/layer_reset.h"
#include "testsupport/queue_squatter.h"
#include "platform/posix/core/syscalls.h"
#include "platform/posix/session/queue_names.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using sessiontest::DriverPath;
using sessiontest::DriverProcess;
using sessiontest::ParseWords;
using sessiontest::QueueHolder;

const char kName[] = "\\queues\\vornix_stub.que";

APIRET CreateHere(const char *name, HQUEUE &hq) { return DosCreateQueue(&hq, QUE_FIFO | QUE_CONVERT_ADDRESS, name); }

std::string InOtherProcess(const std::string &mode, const std::string &name, const std::string &key) {
    vxtest::RunResult r = vxtest::Run({DriverPath(), mode, name});
    return ParseWords(r.out)[key];
}

TEST(QueueNames, AnotherProcessCannotCreateANameThisProcessHolds) {
    HQUEUE hq = 0;
    ASSERT_EQ(CreateHere(kName, hq), NO_ERROR);
    EXPECT_EQ(InOtherProcess("create", kName, "create"), "332");
    EXPECT_EQ(InOtherProcess("create", "\\QUEUES\\VORNIX_STUB.QUE", "create"), "332");
    // Its contents live here, out of the other process's reach.
    EXPECT_EQ(InOtherProcess("open", kName, "open"), "345");
    ASSERT_EQ(DosCloseQueue(hq), NO_ERROR);
    EXPECT_EQ(InOtherProcess("create", kName, "create"), "0");
    EXPECT_EQ(InOtherProcess("open", kName, "open"), "343");
}

// Every way the holder can let go of a name.
struct Ending {
    const char *name;
    void (*end)(QueueHolder &);
};

const Ending kEndings[] = {
    {"Closed", [](QueueHolder &h) { EXPECT_EQ(ParseWords(h.Release())["close"], "0"); }},
    {"KilledWithSigkill", [](QueueHolder &h) { h.Kill(SIGKILL); }},
    {"KilledWithSigterm", [](QueueHolder &h) { h.Kill(SIGTERM); }},
};

class QueueNameEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(QueueNameEnding, ANameHeldByAnotherProcessIsDuplicateUntilItsHolderLetsGo) {
    QueueHolder holder("\\Queues\\Vornix_Stub.Que");
    ASSERT_EQ(holder.firstLine(), "create=0");
    HQUEUE hq = 0;
    EXPECT_EQ(CreateHere(kName, hq), static_cast<APIRET>(ERROR_QUE_DUPLICATE));
    PID owner = 0;
    EXPECT_EQ(DosOpenQueue(&owner, &hq, kName), static_cast<APIRET>(ERROR_QUE_UNABLE_TO_ACCESS));
    GetParam().end(holder);
    ASSERT_EQ(CreateHere(kName, hq), NO_ERROR);
    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Endings, QueueNameEnding, ::testing::ValuesIn(kEndings),
                         vxtest::CaseName<Ending>);

TEST(QueueNames, ANameIsFreeAfterItsHolderExitsWithoutClosingOrCrashes) {
    for (const char *mode : {"exit", "crash"}) {
        EXPECT_EQ(InOtherProcess(mode, kName, "create"), "0") << mode;
        HQUEUE hq = 0;
        ASSERT_EQ(CreateHere(kName, hq), NO_ERROR) << mode;
        ASSERT_EQ(DosCloseQueue(hq), NO_ERROR);
    }
}

// Where the name is kept must not split one user's processes: each of these environments
// meets the name that a holder with another one has.
TEST(QueueNames, OneUsersProcessesMeetTheSameNameWhateverTheirEnvironment) {
    vxtest::ScratchDir dirs;
    for (const char *d : {"a", "b"}) vxtest::MakeDirs(dirs / d);
    DriverProcess holder({"hold", kName}, {{"XDG_RUNTIME_DIR", dirs / "a"}, {"TMPDIR", dirs / "a"}});
    ASSERT_EQ(holder.ReadLine(), "create=0");
    struct Environment {
        const char *what;
        std::map<std::string, std::string> set;
        std::vector<std::string> unset;
    } environments[] = {
        {"another XDG_RUNTIME_DIR", {{"XDG_RUNTIME_DIR", dirs / "b"}}, {}},
        {"another TMPDIR", {{"TMPDIR", dirs / "b"}}, {}},
        {"neither set", {}, {"XDG_RUNTIME_DIR", "TMPDIR"}},
        {"a relative XDG_RUNTIME_DIR", {{"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", "tmp"}}, {}},
    };
    for (const Environment &e : environments) {
        vxtest::RunResult r = vxtest::Run({DriverPath(), "create", kName}, e.set, e.unset);
        EXPECT_EQ(ParseWords(r.out)["create"], "332") << e.what;
        r = vxtest::Run({DriverPath(), "open", kName}, e.set, e.unset);
        EXPECT_EQ(ParseWords(r.out)["open"], "345") << e.what << ": held, and out of reach";
    }
    EXPECT_TRUE(vxtest::ListDir(dirs / "a").empty() && vxtest::ListDir(dirs / "b").empty())
        << "names leave nothing on disk";
}

// One user cannot block another's: a process of "nobody" creates the name that root holds.
TEST(QueueNames, AnotherUsersProcessNeverMeetsTheName) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run a process as nobody with setpriv";
    QueueHolder holder(kName);
    ASSERT_EQ(holder.firstLine(), "create=0");
    std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                         DriverPath()};
    std::vector<std::string> create = asNobody, open = asNobody;
    create.insert(create.end(), {"create", kName});
    open.insert(open.end(), {"open", kName});
    vxtest::RunResult r = vxtest::Run(create);
    if (ParseWords(r.out).count("create") == 0)
        GTEST_SKIP() << "setpriv could not run the driver as nobody (exit " << r.exitCode << "): " << r.err;
    struct stat tmp;
    if (ParseWords(r.out)["create"] == "5" && ::stat("/tmp", &tmp) == 0 && (tmp.st_mode & 01777) != 01777)
        GTEST_SKIP() << "nobody has no place for queue names: no runtime directory, no home, and /tmp is not "
                        "writable by all and sticky";
    EXPECT_EQ(ParseWords(r.out)["create"], "0") << "another user's name is none of ours";
    EXPECT_EQ(ParseWords(vxtest::Run(open).out)["open"], "343");
    HQUEUE hq = 0;
    EXPECT_EQ(CreateHere("\\QUEUES\\VORNIX_STUB.QUE", hq), static_cast<APIRET>(ERROR_QUE_DUPLICATE))
        << "still held for its own user";
}

// Another user who makes, before the user's processes start, everything a names layer might
// meet (the abstract socket names the names once were, directories, locked files, sockets and
// links in /tmp and /run/user) neither blocks the user's names nor parts two of the user's
// processes, and cannot look into where the names are.
TEST(QueueNames, NothingAnotherUserMakesBlocksSplitsOrRevealsTheUsersNames) {
    vxtest::QueueSquatter squatter(::geteuid());
    if (!squatter.started()) GTEST_SKIP() << squatter.why();
    const std::string uid = std::to_string(static_cast<unsigned long>(::geteuid()));
    EXPECT_TRUE(squatter.Holds("abstract datagram @os2-queue/" + uid + "/\\queues\\vornix_stub.que"));
    for (int round = 0; round < 2; ++round) {
        HQUEUE hq = 0;
        ASSERT_EQ(CreateHere(kName, hq), NO_ERROR) << "round " << round;
        EXPECT_EQ(InOtherProcess("create", kName, "create"), "332") << "round " << round;
        EXPECT_EQ(InOtherProcess("open", kName, "open"), "345") << "round " << round;
        ASSERT_EQ(DosCloseQueue(hq), NO_ERROR);
        EXPECT_EQ(InOtherProcess("create", kName, "create"), "0") << "round " << round;
    }
    std::string dir;
    ASSERT_EQ(QueueNamesDirectory(dir), NO_ERROR);
    QueueHolder holder(kName);
    ASSERT_EQ(holder.firstLine(), "create=0");
    vxtest::RunResult look = vxtest::Run({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          "/bin/ls", "-la", dir});
    EXPECT_NE(look.exitCode, 0) << "another user lists " << dir << ":\n" << look.out;
}

// A call of the queue names failing: the queue call gives the layer's code, no descriptor
// stays open, and the name is free for the next process. When the name's file cannot be
// opened, it cannot be told that the name is free, so it counts as held.
struct NameFault {
    const char *name;
    vxtest::Call call; // every call of it fails
    int error;
    APIRET create; // DosCreateQueue
    APIRET open;   // DosOpenQueue of a name that no process holds
};

const NameFault kNameFaults[] = {
    {"Open", vxtest::Call::open, EMFILE, ERROR_TOO_MANY_OPEN_FILES, ERROR_QUE_UNABLE_TO_ACCESS},
    {"Mkdir", vxtest::Call::mkdir, EACCES, ERROR_ACCESS_DENIED, ERROR_QUE_NAME_NOT_EXIST},
    {"Lock", vxtest::Call::lockRecord, ENOLCK, ERROR_SHARING_BUFFER_EXCEEDED,
     ERROR_QUE_NAME_NOT_EXIST}, // no file: nothing to ask
};

class QueueNameFault : public ::testing::TestWithParam<NameFault> {
protected:
    void TearDown() override { vxtest::ResetLayerForTests(); }
};

TEST_P(QueueNameFault, GivesItsCodeAndLeavesNothingOpen) {
    const NameFault &f = GetParam();
    const size_t descriptors = vxtest::ListDir("/proc/self/fd").size();
    HQUEUE hq = 0, opened = 0;
    PID owner = 0;
    APIRET created = 0, open = 0;
    {
        vxtest::FailCall fault(f.call, f.error);
        created = CreateHere(kName, hq);
        open = DosOpenQueue(&owner, &opened, "\\queues\\nobody_holds_this.que");
    }
    vxtest::ResetLayerForTests();
    EXPECT_EQ(created, f.create);
    EXPECT_EQ(open, f.open);
    if (created == NO_ERROR) {
        EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
    }
    EXPECT_EQ(vxtest::ListDir("/proc/self/fd").size(), descriptors);
    EXPECT_EQ(InOtherProcess("create", kName, "create"), "0") << "the name is free";
}
INSTANTIATE_TEST_SUITE_P(Calls, QueueNameFault, ::testing::ValuesIn(kNameFaults), vxtest::CaseName<NameFault>);

TEST(QueueNameKeys, NamesAreKeptWithoutRegardToCase) {
    struct Case {
        const char *name;
        const char *key;
    } cases[] = {
        {"\\queues\\vornix_stub.que", "\\queues\\vornix_stub.que"},
        {"\\QUEUES\\VORNIX_STUB.QUE", "\\queues\\vornix_stub.que"},
        {"../../etc/passwd", "../../etc/passwd"}, // no file is made: any byte may stand
        {"A b%C\xC9", "a b%c\xC9"},               // only ASCII letters fold
    };
    for (const Case &c : cases) EXPECT_EQ(QueueNameKey(c.name), c.key) << c.name;
    EXPECT_EQ(QueueNameKey(""), "");
    EXPECT_EQ(QueueNameKey(std::string(kQueueNameKeyLimit, 'q').c_str()).size(), kQueueNameKeyLimit);
    EXPECT_EQ(QueueNameKey(std::string(kQueueNameKeyLimit + 1, 'q').c_str()), "") << "too long to keep";
    HQUEUE hq = 0;
    EXPECT_EQ(CreateHere(std::string(kQueueNameKeyLimit + 1, 'q').c_str(), hq),
              static_cast<APIRET>(ERROR_QUE_INVALID_NAME));
    ASSERT_EQ(CreateHere(std::string(kQueueNameKeyLimit, 'Q').c_str(), hq), NO_ERROR);
    EXPECT_EQ(InOtherProcess("create", std::string(kQueueNameKeyLimit, 'q'), "create"), "332");
    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
}

} // namespace
