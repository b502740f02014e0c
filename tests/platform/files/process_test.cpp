// The process side of the layer: environment, process block and module name, threads, the
// extended library path, and the trace lines of these calls.
#include "testsupport/drive_sandbox.h"

#include "testsupport/trace_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <libgen.h>
#include <mutex>
#include <thread>


namespace {

// The real path of the probe's directory, with links resolved, or an empty string when the probe
// is not there. dirname may write into its argument and return a pointer into it, so it works on
// the local array, and the result is copied into the string before the array ends.
std::string ProbeDir() {
    char path[PATH_MAX];
    if (::realpath(FILES_PROBE, path) == nullptr) return "";
    return ::dirname(path);
}

// Both kinds of variable have no text to show, so the code and the pointer have to tell them
// apart: an empty one gives NO_ERROR and a pointer to "", a missing one gives an error and no
// pointer.
TEST(Environment, ScanEnvTellsAnEmptyVariableFromAMissingOne) {
    vxtest::ScopedEnv empty("VX_FILES_EMPTY", "");
    vxtest::ScopedEnv set("VX_FILES_SET", "C:\\TMP");
    vxtest::ScopedEnv missing("VX_FILES_MISSING", nullptr);
    PCSZ value = nullptr;
    ASSERT_EQ(DosScanEnv("VX_FILES_EMPTY", &value), NO_ERROR);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    ASSERT_EQ(DosScanEnv("VX_FILES_SET", &value), NO_ERROR);
    EXPECT_STREQ(value, "C:\\TMP");
    EXPECT_EQ(value, std::getenv("VX_FILES_SET")) << "a pointer into the environment itself";
    // Cleared first, so that the check after the failed call shows it wrote no pointer.
    value = nullptr;
    EXPECT_EQ(DosScanEnv("VX_FILES_MISSING", &value), ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(value, nullptr);
}

TEST(Process, InfoBlockNamesTheProgramAndItsProcess) {
    // A value that is not null, so that the null found afterwards must have been written by the
    // call.
    PTIB tib = reinterpret_cast<PTIB>(1);
    PPIB pib = nullptr;
    ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
    EXPECT_EQ(tib, nullptr);
    ASSERT_NE(pib, nullptr);
    EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(::getpid()));
    EXPECT_EQ(pib->pib_ulppid, static_cast<ULONG>(::getppid()));
    EXPECT_NE(pib->pib_hmte, 0u);
    ASSERT_NE(pib->pib_pchcmd, nullptr);
    EXPECT_NE(std::strstr(pib->pib_pchcmd, "test_platform_files"), nullptr) << pib->pib_pchcmd;
    ASSERT_NE(pib->pib_pchenv, nullptr);
    // A caller that wants only the process block may pass null for the other one.
    EXPECT_EQ(DosGetInfoBlocks(nullptr, &pib), NO_ERROR);

    char name[CCHMAXPATH];
    // The handle from the process block is the one that names the program; its neighbour and zero
    // are both refused.
    EXPECT_EQ(DosQueryModuleName(pib->pib_hmte + 1, sizeof name, name), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosQueryModuleName(0, sizeof name, name), ERROR_INVALID_HANDLE);
}

class ModuleName : public DriveSandbox {};

// The name depends on the drive map, so each map gets a fresh run of the probe. It prints the
// return code, a space and the name.
TEST_F(ModuleName, IsTheProgramsOwnPathUnderTheDriveMap) {
    std::string dir = ProbeDir();
    ASSERT_FALSE(dir.empty()) << FILES_PROBE;
    // The probe lies directly in the root of d, so only its file name follows the backslash, and
    // the letter comes back in upper case.
    vxtest::RunResult r = vxtest::Run({FILES_PROBE, "modname"}, {{"OS2_DRIVES", "C=" + CRoot() + ";d=" + dir}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0 D:\\files_probe\n");

    std::string parent = ProbeDir();
    // Mapping the parent puts one directory between root and program: for a probe in /b/files the
    // map is X=/b and the name X:\files\files_probe.
    parent = parent.substr(0, parent.rfind('/'));
    std::string leaf = dir.substr(parent.size() + 1);
    r = vxtest::Run({FILES_PROBE, "modname"}, {{"OS2_DRIVES", "X=" + parent}});
    EXPECT_EQ(r.out, "0 X:\\" + leaf + "\\files_probe\n");

    r = vxtest::Run({FILES_PROBE, "modname"}, {{"OS2_DRIVES", "C=" + CRoot()}});
    EXPECT_EQ(r.out, "3 \n") << "outside every drive: ERROR_PATH_NOT_FOUND";
}

TEST_F(ModuleName, ShortBufferIsBadLength) {
    // With the host root as C, the test program has a name wherever it was built.
    MapDrives("C=/", CRoot());
    PPIB pib = nullptr;
    DosGetInfoBlocks(nullptr, &pib);
    char name[CCHMAXPATH];
    ASSERT_EQ(DosQueryModuleName(pib->pib_hmte, sizeof name, name), NO_ERROR);
    // Without the closing zero, so a buffer of length bytes is one too short and length + 1 just
    // fits.
    size_t length = std::strlen(name);
    EXPECT_EQ(name[1], ':');
    // Overwrites the name from the first query, so that a partial write by the refused call would
    // show.
    std::memset(name, 'z', sizeof name);
    EXPECT_EQ(DosQueryModuleName(pib->pib_hmte, static_cast<ULONG>(length), name), ERROR_BAD_LENGTH);
    EXPECT_EQ(name[0], 'z') << "nothing written";
    EXPECT_EQ(DosQueryModuleName(pib->pib_hmte, static_cast<ULONG>(length + 1), name), NO_ERROR);
}

// What a thread started by DosCreateThread sees of itself.
struct ThreadReport {
    std::mutex mutex;
    std::condition_variable done;
    // What the waiting thread tests, under the mutex; the default values of the other two fields
    // mean that nothing was learned.
    bool ran = false;
    size_t stackSize = 0;
    int detachState = -1;
};

// Runs on the new thread and reads the attributes the system really gave it. If they cannot be
// read, size 0 and state -1 go into the report and the caller's checks fail, but the wait still
// ends.
void APIENTRY ReportThread(ULONG_PTR argument) {
    ThreadReport *report = reinterpret_cast<ThreadReport *>(argument);
    pthread_attr_t attr;
    size_t size = 0;
    int detach = -1;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_getdetachstate(&attr, &detach);
        pthread_attr_destroy(&attr);
    }
    // The notification is sent with the mutex held. The waiter cannot leave its wait before the
    // mutex is released, so it cannot delete the report while the condition variable is still in
    // use here.
    std::lock_guard<std::mutex> lock(report->mutex);
    report->stackSize = size;
    report->detachState = detach;
    report->ran = true;
    report->done.notify_all();
}

// Starts ReportThread and waits for its report. The caller owns the report and deletes it; it
// lives on the heap because the new thread writes to it through the pointer passed as its
// argument.
ThreadReport *StartAndWait(ULONG stack, APIRET &rc) {
    ThreadReport *report = new ThreadReport;
    TID tid = 0;
    rc = DosCreateThread(&tid, ReportThread, reinterpret_cast<ULONG_PTR>(report), CREATE_READY | STACK_SPARSE, stack);
    // No thread was started, so waiting would never end; the caller sees the code in rc.
    if (rc != NO_ERROR) return report;
    // Thread 1 is the first thread of an OS/2 process, so a new one has a higher number.
    EXPECT_GT(tid, 1u);
    std::unique_lock<std::mutex> lock(report->mutex);
    // The condition also covers a thread that finished before the wait began, whose notification
    // nobody heard.
    report->done.wait(lock, [&] { return report->ran; });
    return report;
}

TEST(Threads, RunWithTheStackSizeAskedFor) {
    // Two sizes, so that one fixed stack size for every thread could not pass: 288000 must give
    // less than 353536, far below the second size.
    for (ULONG asked : {288000u, 1048576u}) {
        APIRET rc = 0;
        ThreadReport *report = StartAndWait(asked, rc);
        ASSERT_EQ(rc, NO_ERROR);
        EXPECT_GE(report->stackSize, asked);
#ifndef __SANITIZE_THREAD__ // ThreadSanitizer's runtime enlarges every thread's stack
        EXPECT_LT(report->stackSize, asked + 65536u) << "the size asked for, not the default";
#endif
        // A detached thread is never joined and frees itself, which is why the tests wait for the
        // report instead.
        EXPECT_EQ(report->detachState, PTHREAD_CREATE_DETACHED);
        delete report;
    }
}

// pthread_attr_setstacksize refuses anything below PTHREAD_STACK_MIN, so 512 bytes handed on as
// they are would fail.
TEST(Threads, TinyStackIsRaisedToTheSystemMinimum) {
    APIRET rc = 0;
    ThreadReport *report = StartAndWait(512, rc);
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_GE(report->stackSize, static_cast<size_t>(PTHREAD_STACK_MIN));
    delete report;
}

TEST(Threads, RefusesWhatCannotStart) {
    TID tid = 0;
    EXPECT_EQ(DosCreateThread(&tid, nullptr, 0, 0, 65536), ERROR_INVALID_PARAMETER);
    // ReportThread would use its null argument as a report, so this call must be refused before
    // any thread runs.
    EXPECT_EQ(DosCreateThread(&tid, ReportThread, 0, CREATE_SUSPENDED, 65536), ERROR_INVALID_PARAMETER);
}

// The text comes back byte for byte: the mixed slashes and the lower-case drive stay, and no drive
// is looked up. The two parts are kept apart.
TEST(LibPath, KeepsBeginAndEndForTheProcessUnchanged) {
    char path[1024];
    ASSERT_EQ(DosSetExtLIBPATH("C:\\Tmp\\Vornix;d:/lib", BEGIN_LIBPATH), NO_ERROR);
    ASSERT_EQ(DosSetExtLIBPATH("E:\\END", END_LIBPATH), NO_ERROR);
    ASSERT_EQ(DosQueryExtLIBPATH(path, BEGIN_LIBPATH), NO_ERROR);
    EXPECT_STREQ(path, "C:\\Tmp\\Vornix;d:/lib");
    ASSERT_EQ(DosQueryExtLIBPATH(path, END_LIBPATH), NO_ERROR);
    EXPECT_STREQ(path, "E:\\END");
    // Only BEGIN_LIBPATH and END_LIBPATH are accepted, for setting and for asking.
    EXPECT_EQ(DosSetExtLIBPATH("x", 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQueryExtLIBPATH(path, 0), ERROR_INVALID_PARAMETER);
    // The query has no size argument, so the length has to be limited when the path is set: 1024
    // characters and a zero would not fit the buffer above.
    EXPECT_EQ(DosSetExtLIBPATH(std::string(1024, 'x').c_str(), BEGIN_LIBPATH), ERROR_INVALID_PARAMETER);
    // An empty string removes what was set before.
    ASSERT_EQ(DosSetExtLIBPATH("", BEGIN_LIBPATH), NO_ERROR);
    ASSERT_EQ(DosQueryExtLIBPATH(path, BEGIN_LIBPATH), NO_ERROR);
    EXPECT_STREQ(path, "");
    // The setting belongs to the whole process, so it is cleared for the tests that run after this
    // one.
    DosSetExtLIBPATH("", END_LIBPATH);
}

class TracedCalls : public DriveSandbox {};

// Four runs of the probe write to the same trace, so the counts below also show that a later run
// adds to the file and does not empty it.
TEST_F(TracedCalls, WriteTheirLines) {
    vxtest::WriteFile(C("Gone.txt"), "x");
    std::string trace = C("trace.jsonl");
    std::map<std::string, std::string> env = {{"OS2_DRIVES", "C=" + CRoot()}, {"OS2_TRACE", trace}};
    EXPECT_EQ(vxtest::Run({FILES_PROBE, "delete", "c:\\gone.TXT"}, env).out, "0\n");
    // The first run removed the file under another case, so the same file is now missing: code 2,
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(vxtest::Run({FILES_PROBE, "delete", "C:\\Gone.txt"}, env).out, "2\n");
    EXPECT_EQ(vxtest::Run({FILES_PROBE, "libpath", "C:\\Tmp\\Sfx"}, env).out, "0 C:\\Tmp\\Sfx\n");
    EXPECT_EQ(vxtest::Run({FILES_PROBE, "thread"}, env).out, "0\n");

    std::vector<vxtest::TraceRecord> all = vxtest::ReadTrace(trace);
    std::vector<vxtest::TraceRecord> deletes = vxtest::TraceCalls(all, "DosDelete");
    ASSERT_EQ(deletes.size(), 2u);
    // The trace holds the path as the program gave it, not the name found on disk.
    EXPECT_EQ(deletes[0]["path"], "c:\\gone.TXT");
    EXPECT_EQ(deletes[0].num("result"), 0);
    EXPECT_EQ(deletes[1].num("result"), 2);
    EXPECT_TRUE(deletes[0].has("pid"));
    std::vector<vxtest::TraceRecord> libpath = vxtest::TraceCalls(all, "DosSetExtLIBPATH");
    ASSERT_EQ(libpath.size(), 1u);
    EXPECT_EQ(libpath[0]["path"], "C:\\Tmp\\Sfx");
    EXPECT_EQ(libpath[0].num("flags"), BEGIN_LIBPATH);
    EXPECT_EQ(libpath[0].num("result"), 0);
    std::vector<vxtest::TraceRecord> threads = vxtest::TraceCalls(all, "DosCreateThread");
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].num("flags"), 0);
    EXPECT_EQ(threads[0].num("stack"), 288000);
    EXPECT_EQ(threads[0].num("result"), 0);
}

// A trace line longer than PIPE_BUF into a FIFO of one page (4096 bytes): a FIFO cannot take it
// in one piece. With a reader that reads, the line arrives whole; with one that has stopped, the
// program does not wait on it (its rest waits a second at most), the rest of the trace is
// dropped so that no line joins the cut one, and the end of the program says how many were.
class TraceFifo : public DriveSandbox {
protected:
    // Runs one DosDelete of a path of 6000 bytes, traced into a fresh FIFO; while draining, a
    // thread reads the FIFO all along. What reached the FIFO goes to *received.
    vxtest::RunResult RunLongLine(bool draining, std::string *received) {
        std::string fifo = C("trace.fifo");
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opened before the program starts, so that a writer finds a reader. Without O_NONBLOCK
        // this open would itself wait for a writer.
        int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader, 0);
        // fcntl returns the size really set, so this also proves that the FIFO holds one page and
        // no more.
        EXPECT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
        std::atomic<bool> ended{false};
        // Reads until the program has ended and nothing is left. Before a writer comes, or after
        // it closes, read returns 0, so that alone must not stop the loop; the 20 ms limit of poll
        // lets it look at ended again.
        auto drain = [&] {
            char buffer[65536];
            for (;;) {
                pollfd p = {reader, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0 && ended) break;
                ssize_t n = ::read(reader, buffer, sizeof buffer);
                if (n > 0) received->append(buffer, static_cast<size_t>(n));
                else if (ended) break;
            }
        };
        std::thread drainer;
        if (draining) drainer = std::thread(drain);
        vxtest::ChildOptions child;
        // 3 + 6000 bytes: longer than the FIFO holds, and refused as a path, so the program prints
        // an error code while its trace line is the long one.
        child.argv = {FILES_PROBE, "delete", "C:\\" + std::string(6000, 'a')};
        child.env = {{"OS2_DRIVES", "C=" + CRoot()}, {"OS2_TRACE", fifo}};
        vxtest::RunResult r = vxtest::Run(child, 30000); // against hangs only
        // Set only after the program has ended, so the reader still takes what is left in the FIFO
        // before it stops.
        ended = true;
        // Joined before the string is used or the descriptor closed, since the thread works on
        // both. Without the thread, the same code collects afterwards what stayed in the FIFO.
        if (draining) drainer.join();
        else drain();
        ::close(reader);
        return r;
    }
};

TEST_F(TraceFifo, ALongLineArrivesWholeWhileTheReaderReads) {
    std::string received;
    vxtest::RunResult r = RunLongLine(true, &received);
    EXPECT_EQ(r.out, std::to_string(ERROR_FILENAME_EXCED_RANGE) + "\n");
    // No message about dropped lines: a full FIFO alone is no reason to give up while the reader
    // goes on.
    EXPECT_EQ(r.err, "");
    // ReadTrace takes a file, so the bytes received are stored as one.
    vxtest::WriteFile(C("received.jsonl"), received);
    std::vector<vxtest::TraceRecord> lines = vxtest::ReadTrace(C("received.jsonl"));
    ASSERT_EQ(lines.size(), 1u) << received.size();
    EXPECT_EQ(lines[0]["path"], "C:\\" + std::string(6000, 'a'));
}

TEST_F(TraceFifo, ALongLineTheReaderDoesNotTakeStopsTheTraceAndNothingElse) {
    std::string received;
    vxtest::RunResult r = RunLongLine(false, &received);
    EXPECT_FALSE(r.timedOut);
    // The call gives its usual result although its trace line was cut.
    EXPECT_EQ(r.out, std::to_string(ERROR_FILENAME_EXCED_RANGE) + "\n");
    EXPECT_EQ(r.err, "os2: OS2_TRACE: 1 trace line dropped: the trace took no more at once\n");
    // The FIFO was filled to its one page. Since these bytes hold no line end, they are the
    // beginning of the one long line, with nothing after it.
    EXPECT_EQ(received.size(), 4096u) << "the part the FIFO took";
    EXPECT_EQ(received.find('\n'), std::string::npos);
}

} // namespace
