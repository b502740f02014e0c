// DosStartSession within this process: the word splitting of native arguments, and the start
// records and termination queues that are refused before anything starts.
#define INCL_DOS
#include <os2.h>

#include "platform/posix/session/session.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks SplitProgramArguments as a plain function, then hands start records to DosStartSession
// through a fixture. SetUp fills in a complete record, the tests then change the fields they are
// about, and Start passes the record on with marked output variables. The fixture names a
// termination queue but does not create it, so a test that must get beyond the missing queue
// creates it first and closes it at its end.
TEST(SplitProgramArguments, BlanksAndTabsSeparateAndDoubleQuotesGroup) {
    struct Case {
        const char *inputs;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  lead  trail  ", {"lead", "trail"}},
        {"\"C:\\MY DL\\PKG.EXE\"", {"C:\\MY DL\\PKG.EXE"}},
        {"-dD:\\MY APPS\\VORNIX", {"-dD:\\MY", "APPS\\VORNIX"}},
        {"pre\"in side\"post", {"pre" "in side" "post"}},
        {"\"\" x \"\"", {"", "x", ""}},
        {"\"tab\there\"", {"tab\there"}},
        {"\"unclosed rest", {"unclosed rest"}},
        {"'single' \\\"", {"'single'", "\\"}},
        {"a;b|c&d $(x) `y` >z", {"a;b|c&d", "$(x)", "`y`", ">z"}},
    };
    for (const Case &c : cases) EXPECT_EQ(SplitProgramArguments(c.inputs), c.words) << "[" << c.inputs << "]";
    // A null pointer counts as no arguments, like the empty string.
    EXPECT_TRUE(SplitProgramArguments(nullptr).empty());
}

class StartRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Zeroed first, so that fields not set below, Environment among them, are null or zero.
        std::memset(&sd_, 0, sizeof sd_);
        sd_.Length = STARTDATA_LENGTH_FULL;
        sd_.Related = SSF_RELATED_CHILD;
        sd_.PgmName = program_;
        sd_.PgmTitle = program_;
        sd_.PgmInputs = reinterpret_cast<PBYTE>(inputs_);
        sd_.TermQ = reinterpret_cast<PBYTE>(termQ_);
        sd_.InheritOpt = SSF_INHERTOPT_PARENT;
    }
    APIRET Start() {
        // 77 marks both outputs, so that a test can see whether the call wrote to them.
        session_ = 77;
        pid_ = 77;
        return DosStartSession(&sd_, &session_, &pid_);
    }
    char program_[32] = "C:\\NOWHERE\\VORNIX.EXE";
    char inputs_[8] = "-I";
    char termQ_[40] = "\\queues\\start_record_test.que";
    STARTDATA sd_;
    ULONG session_ = 0;
    PID pid_ = 0;
};

TEST_F(StartRecordTest, ATerminationQueueThatDoesNotExistIsRefused) {
    EXPECT_EQ(Start(), static_cast<APIRET>(ERROR_QUE_NAME_NOT_EXIST));
    EXPECT_EQ(session_, 77u); // nothing written
    EXPECT_EQ(pid_, 77u);
}

TEST_F(StartRecordTest, RecordsThatCannotBeReadAreInvalidParameter) {
    EXPECT_EQ(DosStartSession(nullptr, &session_, &pid_), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    // 23 is one byte short of 24, the length that ends just after TermQ.
    for (USHORT length : {0, 23, 40, 61}) {
        sd_.Length = length;
        EXPECT_EQ(Start(), static_cast<APIRET>(ERROR_INVALID_PARAMETER)) << length;
    }
    // Each wrong field is put right before the next one is spoiled, so that a refusal has a single
    // cause.
    sd_.Length = STARTDATA_LENGTH_FULL;
    sd_.Related = 2;
    EXPECT_EQ(Start(), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    sd_.Related = SSF_RELATED_CHILD;
    sd_.PgmName = nullptr; // OS/2 would start its command shell; there is none
    EXPECT_EQ(Start(), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
}

TEST_F(StartRecordTest, AnEnvironmentOfItsOwnIsNotSupported) {
    HQUEUE hq = 0;
    // With the queue in place, a missing queue name cannot be the cause of the refusal.
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, termQ_), NO_ERROR);
    // The explicit zero and the literal's own make two in a row, which end an environment block.
    char environment[] = "A=1\0";
    sd_.Environment = reinterpret_cast<PBYTE>(environment);
    EXPECT_EQ(Start(), static_cast<APIRET>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
}

TEST_F(StartRecordTest, FieldsBeyondAShortLengthAreNotRead) {
    // Length 24 ends after TermQ: the environment pointer behind it is never looked at, so the
    // start gets as far as the missing program.
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, termQ_), NO_ERROR);
    char environment[] = "A=1\0";
    sd_.Environment = reinterpret_cast<PBYTE>(environment);
    sd_.Length = 24;
    APIRET rc = Start();
    // Not held to one exact code: the start must fail, but for another reason than the
    // environment.
    EXPECT_NE(rc, static_cast<APIRET>(ERROR_NOT_SUPPORTED));
    EXPECT_NE(rc, NO_ERROR);
    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
}

} // namespace
