// Queue names across processes: held while any process has the queue, free again when the
// holder closes it or ends, however it ends.
#define INCL_DOS
#include <os2.h>

#include "common/sandbox.h"
#include "common/case_name.h"
#include "platform/posix/queue_names.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using sessiontest::DriverPath;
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
    sessiontest::RuntimeDir();
    for (const char *mode : {"exit", "crash"}) {
        EXPECT_EQ(InOtherProcess(mode, kName, "create"), "0") << mode;
        HQUEUE hq = 0;
        ASSERT_EQ(CreateHere(kName, hq), NO_ERROR) << mode;
        ASSERT_EQ(DosCloseQueue(hq), NO_ERROR);
    }
}

TEST(QueueNameFiles, NamesBecomeSafeCaseFoldedFileNames) {
    struct Case {
        const char *name;
        const char *file;
    } cases[] = {
        {"\\queues\\vornix_stub.que", "%5Cqueues%5Cvornix_stub%2Eque"},
        {"\\QUEUES\\VORNIX_STUB.QUE", "%5Cqueues%5Cvornix_stub%2Eque"},
        {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
        {"a b%c\xE9", "a%20b%25c%E9"},
    };
    for (const Case &c : cases) EXPECT_EQ(QueueNameFileName(c.name), c.file) << c.name;
    EXPECT_EQ(QueueNameFileName(""), "");
    EXPECT_EQ(QueueNameFileName(std::string(86, '\\').c_str()), ""); // 258 bytes encoded: too long
    EXPECT_EQ(QueueNameFileName(std::string(85, '\\').c_str()).size(), 255u);
}

TEST(QueueNameFiles, LockFilesLiveInAPrivateDirectoryUnderTheRuntimeDirectory) {
    HQUEUE hq = 0;
    ASSERT_EQ(CreateHere(kName, hq), NO_ERROR);
    std::string dir = sessiontest::RuntimeDir() + "/os2-queues";
    struct stat st;
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(vxtest::FileExists(dir + "/%5Cqueues%5Cvornix_stub%2Eque"));
    ASSERT_EQ(DosCloseQueue(hq), NO_ERROR);
    EXPECT_FALSE(vxtest::FileExists(dir + "/%5Cqueues%5Cvornix_stub%2Eque"));
}

} // namespace
