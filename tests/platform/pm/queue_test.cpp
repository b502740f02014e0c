// Message queues: one per thread, posts from any thread waking WinGetMsg, WM_QUIT, dispatching.
#include "pm_test_support.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using QueueTest = PmTest;

// Tests the path of a message from post to dispatch, and what ends it: WM_QUIT, a destroyed window
// or queue, a thread without a queue, a backend that breaks. The order is the same throughout:
// anchor block, then queue, then windows, since a thread without a queue gets no window. Most
// tests post from the owning thread, so the message is already there when WinGetMsg looks; the
// wake-up and broken-backend tests make it really wait, using the hooks of the recording backend.
// Results are read from the messages, from the inspection calls and from the recorder.
struct StdWindow {
    HAB hab = NULLHANDLE;
    HWND frame = NULLHANDLE;
    HWND client = NULLHANDLE;
};

// The calling thread's queue and a standard window (a frame with a static client) on the
// recording backend.
void MakeRecordedStdWindow(StdWindow *w) {
    // Installed before the window is made, so its creation already goes to the recorder.
    PmUseBackendForTests(RecordingBackend());
    w->hab = WinInitialize(0);
    WinCreateMsgQueue(w->hab, 0);
    ULONG flags = FCF_DLGBORDER;
    w->frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, WC_STATIC, nullptr, 0, 0, 0, &w->client);
    // A failed ASSERT leaves only this helper, not the test that called it, which is why callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(w->frame, NULLHANDLE);
}

TEST_F(QueueTest, EachThreadHasItsOwnQueueAndOnlyOne) {
    HMQ mine = MakeQueue();
    EXPECT_EQ(WinCreateMsgQueue(WinInitialize(0), 0), NULLHANDLE) << "a second queue on the same thread";

    HMQ theirs = NULLHANDLE;
    HWND theirWindow = NULLHANDLE;
    std::thread other([&] {
        theirs = WinCreateMsgQueue(WinInitialize(0), 0);
        theirWindow = ObjectWindow();
    });
    // After the join the two handles written by the thread can be read here without a lock.
    other.join();
    EXPECT_NE(theirs, NULLHANDLE);
    EXPECT_NE(theirs, mine);

    HWND myWindow = ObjectWindow();
    EXPECT_EQ(Info(myWindow).queue, mine);
    // The window is inspected after its thread has ended and still names the queue it was made on.
    EXPECT_EQ(Info(theirWindow).queue, theirs);
}

TEST_F(QueueTest, ThreadWithoutQueueCanNeitherMakeWindowsNorWait) {
    std::thread bare([] {
        EXPECT_EQ(ObjectWindow(), NULLHANDLE);
        ULONG flags = FCF_DLGBORDER;
        HWND client = 1;
        EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &flags, WC_STATIC, nullptr, 0, 0, 0, &client), NULLHANDLE);
        QMSG qmsg;
        EXPECT_FALSE(WinGetMsg(WinInitialize(0), &qmsg, NULLHANDLE, 0, 0)) << "must not block";
        // A post without a window goes to the calling thread's own queue, and this thread has
        // none.
        EXPECT_FALSE(WinPostMsg(NULLHANDLE, WM_USER, MPVOID, MPVOID));
    });
    bare.join();
}

TEST_F(QueueTest, PostFromAnotherThreadWakesTheWaitingOwner) {
    // The poster waits until the owner is about to sleep in poll, so the post must wake it.
    std::mutex lock;
    std::condition_variable cv;
    bool waiting = false;
    PmUseBackendForTests(RecordingBackend());
    // Runs on the owner's thread inside WinGetMsg, after the queue was found empty and just before
    // poll.
    Recorded().beforeWait = [&] {
        std::lock_guard<std::mutex> guard(lock);
        waiting = true;
        cv.notify_all();
    };
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    HWND target = ObjectWindow();
    ASSERT_NE(target, NULLHANDLE);

    BOOL posted = FALSE;
    std::thread worker([&] {
        std::unique_lock<std::mutex> guard(lock);
        cv.wait(guard, [&] { return waiting; });
        // The post may fall between the hook and the poll itself, so the wake-up has to persist
        // until poll looks; one felt only by a sleeping thread would be lost and WinGetMsg would
        // hang.
        posted = WinPostMsg(target, WM_USER, MPFROMLONG(15019), MPVOID);
    });
    QMSG qmsg;
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    // Joined before posted is read, since the worker may still be storing the result when the
    // message arrives.
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(qmsg.hwnd, target);
    EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_USER));
    EXPECT_EQ(LONGFROMMP(qmsg.mp1), 15019u);
    EXPECT_EQ(LONGFROMMP(qmsg.mp2), 0u);
}

TEST_F(QueueTest, LoopDispatchesInOrderUntilWmQuit) {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HWND a = ObjectWindow();
    HWND b = ObjectWindow();
    ASSERT_TRUE(WinPostMsg(a, WM_USER, MPFROMLONG(1), MPVOID));
    ASSERT_TRUE(WinPostMsg(b, WM_USER + 1, MPFROMLONG(2), MPFROMLONG(3)));
    // Takes its place in the queue behind the two messages above, so those are still dispatched
    // before the loop ends.
    ASSERT_TRUE(WinPostMsg(NULLHANDLE, WM_QUIT, MPVOID, MPVOID));
    ASSERT_TRUE(WinPostMsg(a, WM_USER + 2, MPVOID, MPVOID)); // after the quit: stays queued

    std::vector<ULONG> seen;
    QMSG qmsg;
    // WinGetMsg returns false for WM_QUIT but fills in the message all the same, as the check
    // after the loop shows.
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
        seen.push_back(qmsg.msg);
        WinDispatchMsg(hab, &qmsg);
    }
    EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_QUIT));
    EXPECT_EQ(seen, (std::vector<ULONG>{WM_USER, WM_USER + 1}));
    EXPECT_EQ(Info(a).dispatched, (std::vector<ULONG>{WM_USER}));
    EXPECT_EQ(Info(b).dispatched, (std::vector<ULONG>{WM_USER + 1}));
    // The one left is the WM_USER + 2 posted after the quit.
    EXPECT_EQ(PmInspectQueueLength(hmq), 1);
}

TEST_F(QueueTest, FiltersTakeMatchingMessagesFirst) {
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    HWND a = ObjectWindow();
    HWND b = ObjectWindow();
    WinPostMsg(a, WM_USER, MPVOID, MPVOID);
    WinPostMsg(b, WM_USER + 5, MPVOID, MPVOID);
    WinPostMsg(a, WM_USER + 9, MPVOID, MPVOID);
    QMSG qmsg;
    // Takes the second message and leaves the older one for a in place; a filter passes over what
    // does not match without dropping it.
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, b, 0, 0));
    EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_USER + 5));
    // Equal bounds select a single message number, while 0 and 0, as in the next call, accept
    // every number and so return the oldest one left.
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, WM_USER + 9, WM_USER + 9));
    EXPECT_EQ(qmsg.hwnd, a);
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_USER));
}

TEST_F(QueueTest, PostingToDestroyedOrUnknownWindowsFailsAndQueuesNothing) {
    HMQ hmq = MakeQueue();
    HWND gone = ObjectWindow();
    ASSERT_TRUE(WinDestroyWindow(gone));
    struct Case {
        const char *what;
        HWND hwnd;
    } cases[] = {
        {"destroyed", gone}, {"never made", 0x7654321}, {"HWND_DESKTOP", HWND_DESKTOP}, {"HWND_OBJECT", HWND_OBJECT}};
    for (const Case &c : cases) {
        EXPECT_FALSE(WinPostMsg(c.hwnd, WM_USER, MPVOID, MPVOID)) << c.what;
    }
    // Zero shows as well that destroying the window put no message of its own in the queue.
    EXPECT_EQ(PmInspectQueueLength(hmq), 0);
}

TEST_F(QueueTest, DestroyedQueueTakesItsWindowsAndRefusesPosts) {
    HMQ hmq = MakeQueue();
    HWND hwnd = ObjectWindow();
    // A wrong handle is refused and must not touch the real queue, which the next line can still
    // destroy.
    EXPECT_FALSE(WinDestroyMsgQueue(hmq + 1));
    ASSERT_TRUE(WinDestroyMsgQueue(hmq));
    EXPECT_FALSE(Info(hwnd).alive);
    EXPECT_FALSE(WinPostMsg(hwnd, WM_USER, MPVOID, MPVOID));
    // -1 stands for a queue that no longer exists; an empty one gives 0.
    EXPECT_EQ(PmInspectQueueLength(hmq), -1);
    EXPECT_NE(WinCreateMsgQueue(WinInitialize(0), 0), NULLHANDLE) << "the thread may make a new one";
}

TEST_F(QueueTest, PaintGoesToTheBackendAndFrameCloseQuits) {
    StdWindow w;
    ASSERT_NO_FATAL_FAILURE(MakeRecordedStdWindow(&w));
    // Drops the calls made while the window was created, so that the exact comparison below sees
    // only what dispatching caused.
    Recorded().calls.clear();

    ASSERT_TRUE(PmPostEvent(w.client, WM_PAINT, MPVOID, MPVOID));
    ASSERT_TRUE(PmPostEvent(w.frame, WM_CLOSE, MPVOID, MPVOID));
    QMSG qmsg;
    int handled = 0;
    // The test posts no WM_QUIT itself: the loop can end only because dispatching WM_CLOSE to the
    // frame brings one about.
    while (WinGetMsg(w.hab, &qmsg, NULLHANDLE, 0, 0)) {
        WinDispatchMsg(w.hab, &qmsg);
        ++handled;
    }
    EXPECT_EQ(handled, 2);
    // The list holds the paint alone, so closing the frame asked nothing of the backend.
    EXPECT_EQ(Recorded().calls, (std::vector<std::string>{"Paint " + std::to_string(w.client)}));
    EXPECT_EQ(Info(w.frame).dispatched, (std::vector<ULONG>{WM_CLOSE}));
}

TEST_F(QueueTest, DispatchToADeadWindowDoesNothing) {
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    HWND hwnd = ObjectWindow();
    WinPostMsg(hwnd, WM_USER, MPVOID, MPVOID);
    WinDestroyWindow(hwnd);
    QMSG qmsg;
    // Destroying the window leaves its queued messages in place, so a loop can be handed one for a
    // dead window; the dispatch then returns null and records nothing.
    ASSERT_TRUE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) << "a message posted before the destruction stays";
    EXPECT_EQ(WinDispatchMsg(hab, &qmsg), nullptr);
    EXPECT_TRUE(Info(hwnd).dispatched.empty());
}

TEST_F(QueueTest, BrokenBackendDescriptorFallsBackToHeadlessWithoutHanging) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[1]); // the read end now reports hang-up
    StdWindow w;
    ASSERT_NO_FATAL_FAILURE(MakeRecordedStdWindow(&w));
    Recorded().eventFd = pipeFds[0];
    // Supplies the message that lets WinGetMsg return. Nothing else posts one, so without this
    // hook the test would go on waiting after the fallback.
    Recorded().onEvents = [&](const struct pollfd *, int) { PmPostEvent(w.client, WM_PAINT, MPVOID, MPVOID); };

    QMSG qmsg;
    ASSERT_TRUE(WinGetMsg(w.hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_PAINT));
    EXPECT_STREQ(PmBackendName(), "headless");
    // The lost backend is closed exactly once during the fallback, and by then the headless one
    // has taken its place.
    EXPECT_EQ(Recorded().closes, 1);
    Recorded().calls.clear();
    // The frame was made on the recording backend but is destroyed under the headless one, which
    // must not lead back to the old backend.
    EXPECT_TRUE(WinDestroyWindow(w.frame));
    EXPECT_TRUE(Recorded().calls.empty()) << "the lost backend is not called again";
    ::close(pipeFds[0]);
}

} // namespace
