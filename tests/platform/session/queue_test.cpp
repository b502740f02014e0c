// Queues within one process: order, waiting and not waiting, case-insensitive names, closing.
#define INCL_DOS
#include <os2.h>

#include "session_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

const char kName[] = "\\queues\\queue_test.que";

// Each test starts with an open, empty queue in hq_. Zero there means nothing is left to close, so
// a test that closes the queue itself must set hq_ to 0 or put a new handle in it.
class QueueTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test goes on without its queue.
    void SetUp() override {
        ASSERT_EQ(DosCreateQueue(&hq_, QUE_FIFO | QUE_CONVERT_ADDRESS, kName), NO_ERROR);
    }
    void TearDown() override {
        if (hq_ != 0) DosCloseQueue(hq_);
    }
    // Changes text and request only on success, so after an error the caller still has its own
    // values. The bytes are copied out at once, because the pointer DosReadQueue gives is relied
    // on only until the next read.
    APIRET Read(ULONG wait, std::string &text, ULONG &request) {
        REQUESTDATA req = {0, 0};
        ULONG size = 0;
        PVOID data = nullptr;
        BYTE priority = 0;
        APIRET rc = DosReadQueue(hq_, &req, &size, &data, 0, wait, &priority, 0);
        if (rc == NO_ERROR) {
            text.assign(static_cast<const char *>(data), size);
            request = req.ulData;
        }
        return rc;
    }
    // The size leaves out the terminating zero, so "first" goes in as 5 bytes and Read rebuilds it
    // from that size. The cast is there because the call takes a non-const pointer. The priority
    // is always 0.
    APIRET Write(ULONG request, const std::string &text) {
        return DosWriteQueue(hq_, request, static_cast<ULONG>(text.size()), const_cast<char *>(text.data()), 0);
    }
    HQUEUE hq_ = 0;
};

TEST_F(QueueTest, ElementsComeOutInTheOrderWrittenWithTheirRequestAndData) {
    ASSERT_EQ(Write(7, "first"), NO_ERROR);
    ASSERT_EQ(Write(8, "second"), NO_ERROR);
    std::string text;
    ULONG request = 0;
    ASSERT_EQ(Read(DCWW_NOWAIT, text, request), NO_ERROR);
    EXPECT_EQ(text, "first");
    EXPECT_EQ(request, 7u);
    // An element is already there, so the waiting mode must return it at once, just as the mode
    // above does.
    ASSERT_EQ(Read(DCWW_WAIT, text, request), NO_ERROR);
    EXPECT_EQ(text, "second");
    EXPECT_EQ(request, 8u);
}

TEST_F(QueueTest, ReadWithoutWaitingOnAnEmptyQueueIsQueEmpty) {
    std::string text;
    ULONG request = 0;
    EXPECT_EQ(Read(DCWW_NOWAIT, text, request), static_cast<APIRET>(ERROR_QUE_EMPTY));
}

TEST_F(QueueTest, ReadWithWaitBlocksUntilAnotherThreadWrites) {
    std::string text;
    ULONG request = 0;
    // Starts as something other than NO_ERROR, so the check below passes only if the reader stored
    // its result.
    APIRET rc = 1;
    std::thread reader([&] { rc = Read(DCWW_WAIT, text, request); });
    // Nothing orders this write against the reader's call; in either order the read must return
    // "late".
    ASSERT_EQ(Write(3, "late"), NO_ERROR);
    // The join must come before the checks: rc, text and request are plain variables that the
    // reader thread writes.
    reader.join();
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_EQ(text, "late");
}

TEST_F(QueueTest, ClosingWakesAWaitingReaderWithInvalidHandle) {
    std::string text;
    ULONG request = 0;
    APIRET rc = 1;
    // The reader may start waiting before or after the close; either way it must come back.
    std::thread reader([&] { rc = Read(DCWW_WAIT, text, request); });
    ASSERT_EQ(DosCloseQueue(hq_), NO_ERROR);
    reader.join(); // before hq_ changes: the reader reads it
    // The old value is kept for the second close below, and hq_ is cleared so that TearDown does
    // not close it again.
    HQUEUE closed = hq_;
    hq_ = 0;
    EXPECT_EQ(rc, static_cast<APIRET>(ERROR_QUE_INVALID_HANDLE));
    EXPECT_EQ(DosCloseQueue(closed), static_cast<APIRET>(ERROR_QUE_INVALID_HANDLE));
}

TEST_F(QueueTest, TheDataOfAReadStayValidUntilTheNextRead) {
    std::string payload = "kept";
    ASSERT_EQ(Write(0, payload), NO_ERROR);
    payload = "XXXX"; // the writer's buffer changes; the element does not
    REQUESTDATA req;
    ULONG size = 0;
    PVOID data = nullptr;
    BYTE priority = 0;
    // Called directly and not through Read, which would copy the data and drop the pid that is
    // checked below.
    ASSERT_EQ(DosReadQueue(hq_, &req, &size, &data, 0, DCWW_WAIT, &priority, 0), NO_ERROR);
    EXPECT_EQ(std::string(static_cast<const char *>(data), size), "kept");
    EXPECT_EQ(req.pid, static_cast<PID>(getpid()));
}

TEST_F(QueueTest, NamesDoNotDependOnCase) {
    HQUEUE other = 0;
    EXPECT_EQ(DosCreateQueue(&other, QUE_FIFO, "\\QUEUES\\Queue_Test.QUE"), static_cast<APIRET>(ERROR_QUE_DUPLICATE));
    PID owner = 0;
    HQUEUE opened = 0;
    ASSERT_EQ(DosOpenQueue(&owner, &opened, "\\Queues\\QUEUE_TEST.que"), NO_ERROR);
    EXPECT_EQ(owner, static_cast<PID>(getpid()));
    // Opening a queue in the process that created it gives the creator's own handle, not a second
    // one.
    EXPECT_EQ(opened, hq_);
}

TEST_F(QueueTest, ANameIsFreeAgainOnceItsQueueIsClosed) {
    ASSERT_EQ(DosCloseQueue(hq_), NO_ERROR);
    hq_ = 0;
    PID owner = 0;
    HQUEUE opened = 0;
    EXPECT_EQ(DosOpenQueue(&owner, &opened, kName), static_cast<APIRET>(ERROR_QUE_NAME_NOT_EXIST));
    // The new handle goes into hq_, so TearDown closes this second queue.
    ASSERT_EQ(DosCreateQueue(&hq_, QUE_FIFO, kName), NO_ERROR);
}

TEST_F(QueueTest, AClosedHandleIsNeverReusedForANewQueue) {
    HQUEUE old = hq_;
    ASSERT_EQ(DosCloseQueue(hq_), NO_ERROR);
    ASSERT_EQ(DosCreateQueue(&hq_, QUE_FIFO, kName), NO_ERROR);
    // If the number came back, a holder of the old handle would reach the new queue, which even
    // has the same name.
    EXPECT_NE(hq_, old);
    EXPECT_EQ(DosWriteQueue(old, 0, 0, nullptr, 0), static_cast<APIRET>(ERROR_QUE_INVALID_HANDLE));
}

TEST(QueueOrder, LifoAndPriorityQueuesOrderTheirElements) {
    struct Case {
        ULONG flags;
        const char *expected;
    } cases[] = {{QUE_FIFO, "abc"}, {QUE_LIFO, "cba"}, {QUE_PRIORITY, "bca"}};
    for (const Case &c : cases) {
        HQUEUE hq = 0;
        ASSERT_EQ(DosCreateQueue(&hq, c.flags, "\\queues\\order.que"), NO_ERROR);
        const char letters[] = "abc";
        // With a=1, b=9 and c=5, the priority queue gives 9, 5, 1, which is "bca". The other two
        // kinds ignore these numbers and go by the order of writing alone.
        const ULONG priorities[] = {1, 9, 5};
        for (int i = 0; i < 3; ++i) ASSERT_EQ(DosWriteQueue(hq, 0, 1, const_cast<char *>(letters + i), priorities[i]), NO_ERROR);
        std::string order;
        for (int i = 0; i < 3; ++i) {
            REQUESTDATA req;
            ULONG size = 0;
            PVOID data = nullptr;
            BYTE priority = 0;
            ASSERT_EQ(DosReadQueue(hq, &req, &size, &data, 0, DCWW_NOWAIT, &priority, 0), NO_ERROR);
            // Each element is a single byte with no terminator, so exactly one character is taken.
            order += *static_cast<const char *>(data);
        }
        EXPECT_EQ(order, c.expected) << "flags " << c.flags;
        // Each round uses the same name, so the next create would be refused as a duplicate if
        // this queue stayed open.
        ASSERT_EQ(DosCloseQueue(hq), NO_ERROR);
    }
}

TEST(QueueErrors, BadNamesHandlesAndArgumentsAreRefused) {
    HQUEUE hq = 0;
    PID owner = 0;
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, ""), static_cast<APIRET>(ERROR_QUE_INVALID_NAME));
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, nullptr), static_cast<APIRET>(ERROR_QUE_INVALID_NAME));
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, std::string(300, 'q').c_str()), static_cast<APIRET>(ERROR_QUE_INVALID_NAME));
    // 3 sets the LIFO and priority bits together, which names no single order.
    EXPECT_EQ(DosCreateQueue(&hq, 3, "\\queues\\bad.que"), static_cast<APIRET>(ERROR_QUE_INVALID_PRIORITY));
    EXPECT_EQ(DosOpenQueue(&owner, &hq, "\\queues\\never_made.que"), static_cast<APIRET>(ERROR_QUE_NAME_NOT_EXIST));
    REQUESTDATA req;
    ULONG size = 0;
    PVOID data = nullptr;
    BYTE priority = 0;
    EXPECT_EQ(DosReadQueue(12345, &req, &size, &data, 0, DCWW_NOWAIT, &priority, 0),
              static_cast<APIRET>(ERROR_QUE_INVALID_HANDLE));
    EXPECT_EQ(DosCloseQueue(12345), static_cast<APIRET>(ERROR_QUE_INVALID_HANDLE));
}

} // namespace
