// vxa create tells what it leaves out and refuses what the format cannot hold, before it writes,
// and an interrupted create leaves nothing behind.
#include "vxa_fixture.h"
#include "testsupport/case_name.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using vxtest::RunResult;

// The entry names of package 1 as vxa list --json gives them.
std::vector<std::string> EntryNames(vxtest::JsonValue list) {
    // The names keep the order of the listing, and the callers compare the whole vector, so a
    // changed order fails them as much as a missing name does.
    std::vector<std::string> names;
    for (const vxtest::JsonValue &file : list["packages"][0]["files"].items) names.push_back(file["name"].text);
    return names;
}

// Fixture for the tests that need odd inputs or a running create. Its helpers use ASSERT_ macros,
// which return only from the helper itself, so a test that depends on a helper's success has to
// look for a fatal failure before it goes on.
class CreateInputs : public vxtest::VxaTool {
protected:
    void makeSocket(const std::string &path) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // sun_path is a fixed array; the strict comparison leaves room for the terminating NUL
        // that the copy of size() + 1 bytes takes along. A very long temporary directory name ends
        // here and not in a write past the array.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << path;
        // bind() made the file system entry, which outlives the descriptor, so the tree still
        // holds a socket after this.
        close(fd);
    }
    // Starts a create of tree into a.vxa and waits until its temporary output beside a.vxa
    // appears, before the compression starts.
    void startCreate(vxtest::ChildProcess *child) {
        ASSERT_TRUE(child->Start({vxtest::BinPath("vxa"), "create", "-j", "1", "a.vxa", "--package", "30000", "tree"},
                                 {{"OS2_PM", "none"}}, {"OS2_TRACE"}, dir.path()));
        child->CloseStdin();
        bool started = false;
        // At most 2000 looks with 5 ms between them, so about 10 seconds before the start counts
        // as failed.
        for (int i = 0; i < 2000 && !started; i++) {
            // rfind with position 0 is a prefix test. The dot after a.vxa matters: the finished
            // archive a.vxa does not match, only a longer name such as the temporary output's.
            for (const std::string &name : vxtest::ListDir(dir.path()))
                started = started || name.rfind("a.vxa.", 0) == 0;
            if (!started) usleep(5000);
        }
        ASSERT_TRUE(started);
    }
};

// One tree holds a sample of each kind of input, so a single run shows that a left-out item
// neither stops the others nor changes the exit status: these are warnings and create still
// returns 0.
TEST_F(CreateInputs, WhatTheFormatCannotHoldIsNamedAndLeftOut) {
    writeInputs({{"tree/kept.txt", "kept"}, {"tree/sub/inner.txt", "inner"}, {"outside.txt", "outside"}});
    vxtest::MakeDirs(at("tree/empty"));
    vxtest::MakeDirs(at("elsewhere"));
    // A relative target is resolved from the directory of the link, so ../elsewhere is the
    // directory beside tree.
    ASSERT_EQ(symlink("../elsewhere", at("tree/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("missing", at("tree/dangling").c_str()), 0);
    // A link to /dev/null gives a device without mknod, which would need root. The complaint shows
    // that the link is followed before its kind is judged.
    ASSERT_EQ(symlink("/dev/null", at("tree/device").c_str()), 0);
    ASSERT_EQ(symlink("kept.txt", at("tree/inlink.txt").c_str()), 0);
    ASSERT_EQ(symlink("../outside.txt", at("tree/outlink.txt").c_str()), 0);
    // Nothing ever opens the other end, so an ordinary blocking open for reading would hang the
    // run.
    ASSERT_EQ(mkfifo(at("tree/fifo").c_str(), 0600), 0);
    makeSocket(at("tree/socket"));

    RunResult r = vxa({"create", "a.vxa", "--package", "1", "tree"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct Left {
        const char *path;
        const char *reason;
    };
    for (const Left &left : {Left{"tree/dirlink", "link to a directory, left out"},
                             Left{"tree/dangling", "dangling link, left out"},
                             Left{"tree/device", "a device, left out"}, Left{"tree/fifo", "a FIFO, left out"},
                             Left{"tree/socket", "a socket, left out"},
                             Left{"tree/empty", "empty directory, left out (the archive holds files only)"}}) {
        // The closing newline is part of the search, so a reason with more text behind it would
        // not match.
        std::string line = std::string("vxa: warning: ") + left.path + ": " + left.reason + "\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    }
    EXPECT_NE(r.err.find("vxa: warning: tree/outlink.txt: link to " + at("outside.txt") +
                         ", outside the tree; stored as that file\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("inlink.txt"), std::string::npos) << "a link inside the tree is stored without a word";
    // The archive has package 1 only. Create mentions the absent package 30000 but succeeds; tests
    // that compare the whole of err use number 30000 and so do not get this line.
    EXPECT_NE(r.err.find("no package 30000"), std::string::npos);

    // Names are relative to tree, which is not part of them, and use backslashes between
    // directories. Both file links appear under their own names, not those of their targets.
    EXPECT_EQ(EntryNames(listJson("a.vxa")),
              (std::vector<std::string>{"inlink.txt", "kept.txt", "outlink.txt", "sub\\inner.txt"}));
    ASSERT_EQ(vxa({"extract", "-C", "out", "a.vxa"}).exitCode, 0);
    EXPECT_EQ(vxtest::ReadFile(at("out/inlink.txt")), "kept");
    EXPECT_EQ(vxtest::ReadFile(at("out/outlink.txt")), "outside");
}

TEST_F(CreateInputs, NonRegularFileNamedOnTheCommandLineIsLeftOut) {
    writeInputs({{"f.txt", "f"}});
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    // The regular file beside the FIFO keeps the package from being empty, so leaving out the FIFO
    // is only a warning here.
    RunResult r = vxa({"create", "a.vxa", "--package", "1", "f.txt", "fifo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("vxa: warning: fifo: a FIFO, left out\n"), std::string::npos) << r.err;

    // With the FIFO alone nothing remains for the package, and the same omission becomes an error
    // with no archive written.
    r = vxa({"create", "b.vxa", "--package", "1", "fifo"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("vxa: fifo: no files for package 1\n"), std::string::npos) << r.err;
    EXPECT_FALSE(vxtest::FileExists(at("b.vxa")));
}

// As tar, bsdtar and 7z: the archive is written without it, and the run fails.
TEST_F(CreateInputs, UnreadableFileIsLeftOutAsAnError) {
    writeInputs({{"tree/ok.txt", "ok"}, {"tree/secret.txt", "secret"}});
    ASSERT_EQ(chmod(at("tree/secret.txt").c_str(), 0), 0);
    std::vector<std::string> args = {"create", "out/a.vxa", "--package", "1", "tree"};
    RunResult r;
    // Mode 0 stops an ordinary user but not root, so the plain run is enough only without root.
    if (geteuid() != 0) {
        r = vxa(args);
    } else {
        // Root reads every file: run vxa as nobody in a directory nobody may use.
        vxtest::MakeDirs(at("out"));
        // The empty string stands for the test directory itself, which nobody must be able to pass
        // through; out must also be writable for the archive and its temporary file.
        for (const char *path : {"", "/tree", "/out"}) ASSERT_EQ(chmod((dir.path() + path).c_str(), 0777), 0);
        // Set explicitly so that a strict umask cannot make the file meant to be stored unreadable
        // too.
        ASSERT_EQ(chmod(at("tree/ok.txt").c_str(), 0644), 0);
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                         vxtest::BinPath("vxa")};
        argv.insert(argv.end(), args.begin(), args.end());
        r = vxtest::Run(argv, {{"OS2_PM", "none"}}, {"OS2_TRACE", "OS2_USER_INI"}, dir.path());
        // A failure of setpriv says nothing about vxa, so it skips the test; it is recognised by
        // exit status 127 or by its name in the error output.
        if (r.exitCode == 127 || r.err.find("setpriv") != std::string::npos)
            GTEST_SKIP() << "cannot run as nobody: " << r.err;
    }
    ASSERT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("vxa: tree/secret.txt: cannot be read (Permission denied), left out\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("vxa: create: 1 file, 1 left out, "), std::string::npos) << r.err;
    EXPECT_EQ(EntryNames(listJson("out/a.vxa")), (std::vector<std::string>{"ok.txt"}));
}

// A directory below the tree that cannot be opened is left out as an error, the rest stored; one
// that can be listed but not searched gives its files' names with the reason, and nothing is
// written. Files deeper down are reached through each directory in turn.
struct LockedDirectoryCase {
    const char *name;
    // Permission bits put on tree/locked/x just before the run.
    mode_t mode;
    int exitCode;
    const char *complaint;
    std::vector<std::string> stored;  // empty: no archive
};

// Listing a directory takes the read bit, reaching what is in it the search bit. With 0444 the
// name f.txt is found but the file cannot be examined, which ends the create; with 0 or 0111 the
// listing itself fails and only that directory is lost.
const LockedDirectoryCase kLockedDirectoryCases[] = {
    {"CannotBeOpened", 0, 1, "vxa: tree/locked/x: cannot be read (Permission denied), left out\n",
     {"a\\b\\c\\deep.txt", "ok.txt"}},
    {"CanBeListedNotSearched", 0444, 1, "vxa: tree/locked/x/f.txt: Permission denied\n", {}},
    {"CanBeSearchedNotListed", 0111, 1, "vxa: tree/locked/x: cannot be read (Permission denied), left out\n",
     {"a\\b\\c\\deep.txt", "ok.txt"}},
};

class LockedDirectories : public CreateInputs, public ::testing::WithParamInterface<LockedDirectoryCase> {};

TEST_P(LockedDirectories, AreNamedWithTheReason) {
    const LockedDirectoryCase &c = GetParam();
    writeInputs({{"tree/ok.txt", "ok"}, {"tree/a/b/c/deep.txt", "deep"}, {"tree/locked/x/f.txt", "f"}});
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run vxa as nobody with the tree made for it";
    vxtest::MakeDirs(at("out"));
    for (const char *path : {"", "/tree", "/out"}) ASSERT_EQ(chmod((dir.path() + path).c_str(), 0777), 0);
    ASSERT_EQ(chmod(at("tree/locked/x").c_str(), c.mode), 0);
    std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     vxtest::BinPath("vxa"), "create", "out/a.vxa", "--package", "1", "tree"};
    RunResult r = vxtest::Run(argv, {{"OS2_PM", "none"}}, {"OS2_TRACE", "OS2_USER_INI"}, dir.path());
    // Put back before any skip or check can end the test, so the directory is not left locked.
    ASSERT_EQ(chmod(at("tree/locked/x").c_str(), 0755), 0);
    if (r.exitCode == 127 || r.err.find("setpriv") != std::string::npos) GTEST_SKIP() << "cannot run as nobody: " << r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.complaint), std::string::npos) << r.err;
    if (c.stored.empty()) EXPECT_FALSE(vxtest::FileExists(at("out/a.vxa")));
    else EXPECT_EQ(EntryNames(listJson("out/a.vxa")), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Modes, LockedDirectories, ::testing::ValuesIn(kLockedDirectoryCases),
                         vxtest::CaseName<LockedDirectoryCase>);

// Each limit of the format is named with the file that breaks it, and nothing is written:
// sparse files stand in for large ones, which are never read.
struct LimitCase {
    const char *label;
    std::vector<std::pair<std::string, off_t>> files; // path below tree/, size
    std::vector<std::string> options;
    std::string complaint;
};

class CreateLimits : public vxtest::VxaTool, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CreateLimits, AreCheckedBeforeAnythingIsWritten) {
    for (const auto &file : GetParam().files) {
        std::string path = at("tree/" + file.first);
        // Cuts at the last slash: huge.bin needs only tree, while the long-name case needs its
        // 200-character directory as well.
        vxtest::MakeDirs(path.substr(0, path.rfind('/')));
        vxtest::WriteFile(path, "");
        // Growing an empty file with truncate sets its size without writing data.
        ASSERT_EQ(truncate(path.c_str(), file.second), 0) << path;
    }
    std::vector<std::string> args = {"create", "a.vxa"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.insert(args.end(), {"--package", "30000", "tree"});
    RunResult r = vxa(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // Compared whole, so a second complaint or an added warning fails the case as well.
    EXPECT_EQ(r.err, "vxa: " + GetParam().complaint + "\n");
    EXPECT_EQ(vxtest::ListDir(dir.path()), (std::vector<std::string>{"tree"})) << "no archive, no temporary file";
}

// The cast comes before the shift so that the products are computed as off_t: 4 * GB is
// 4294967296, too large for a 32-bit int.
const off_t GB = off_t(1) << 30;

// In the two-file cases each file fits alone and the second is blamed: 3 + 2 GB passes 4, and 1 +
// 1 GB with --store reaches 2 before any header is counted. The long name is 200 + 1 + 60 = 261
// bytes, though each component stays within the usual 255-byte limit of file systems.
INSTANTIATE_TEST_SUITE_P(
    Limits, CreateLimits,
    ::testing::Values(
        LimitCase{"EntryOver4GB", {{"huge.bin", 4 * GB}}, {}, "tree/huge.bin: larger than 4 GB, which an entry cannot hold"},
        LimitCase{"PackageOver4GB",
                  {{"a.bin", 3 * GB}, {"b.bin", 2 * GB}},
                  {},
                  "tree/b.bin: brings the files in package 30000 over 4 GB, which a package cannot hold"},
        LimitCase{"StoredArchiveOver2GB",
                  {{"a.bin", GB}, {"b.bin", GB}},
                  {"--store"},
                  "tree/b.bin: brings the archive over 2 GB, which the format cannot hold"},
        LimitCase{"NameOver255Bytes",
                  {{std::string(200, 'd') + "/" + std::string(60, 'n'), 1}},
                  {},
                  "tree/" + std::string(200, 'd') + "/" + std::string(60, 'n') +
                      ": entry name longer than 255 bytes"}),
    [](const ::testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.label); });

TEST_F(CreateInputs, MoreFilesThanAPackageHoldsAreRefused) {
    vxtest::MakeDirs(at("tree"));
    // Numbers 0 to 32767 make 32768 files, one more than allowed. Padding to five digits makes
    // name order equal number order, so the file over the limit is f32767.
    for (int i = 0; i < 32768; i++) {
        char name[32];
        snprintf(name, sizeof name, "tree/f%05d", i);
        int fd = open(at(name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Closed in each round, or the loop would run out of descriptors long before its end.
        close(fd);
    }
    RunResult r = vxa({"create", "a.vxa", "--package", "30000", "tree"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vxa: tree/f32767: more than 32767 files in package 30000\n");
    EXPECT_FALSE(vxtest::FileExists(at("a.vxa")));
}

// A create ended by a signal removes its temporary output and leaves no archive.
TEST_F(CreateInputs, InterruptedCreateLeavesNothing) {
    vxtest::MakeDirs(at("tree"));
    writeInputs({{"tree/big.bin", vxtest::Compressible(64 << 20, 3)}});
    // Every round needs the directory as the one before should have left it: a leftover a.vxa.*
    // file would make startCreate report a start too early.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        vxtest::ChildProcess child;
        ASSERT_NO_FATAL_FAILURE(startCreate(&child));
        kill(child.pid(), signal);
        child.Wait(-1);
        int status = child.waitStatus();
        // The process must die of the signal itself, not exit with a status of its own, so that a
        // calling shell can see the interruption.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(vxtest::ListDir(dir.path()), (std::vector<std::string>{"tree"})) << "signal " << signal;
    }
}

// A create started with SIGHUP ignored (under nohup) keeps ignoring it while its output is
// pending: the hang-up neither ends it nor costs the archive.
TEST_F(CreateInputs, CreateStartedIgnoringHangUpFinishes) {
    vxtest::MakeDirs(at("tree"));
    writeInputs({{"tree/big.bin", vxtest::Compressible(64 << 20, 3)}});
    vxtest::ChildProcess child;
    // An ignored signal stays ignored across exec, whereas a handler would be reset to the
    // default.
    void (*before)(int) = signal(SIGHUP, SIG_IGN); // the child inherits it
    startCreate(&child);
    // Restored before the failure check, so that an early return does not leave the test process
    // ignoring SIGHUP.
    signal(SIGHUP, before);
    if (HasFatalFailure()) return;
    kill(child.pid(), SIGHUP);
    EXPECT_EQ(child.Wait(-1), 0);
    EXPECT_EQ(vxtest::ListDir(dir.path()), (std::vector<std::string>{"a.vxa", "tree"}));
    // Checks the content too: an archive of the right name could still be cut short.
    EXPECT_EQ(vxa({"test", "-q", "a.vxa"}).exitCode, 0);
}

} // namespace
