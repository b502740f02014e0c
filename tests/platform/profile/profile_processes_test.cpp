// The user profile shared by processes: writers at the same time lose nothing, a writer
// killed in the middle leaves a whole file, and each write leaves one trace line.
#include "testsupport/sandbox.h"
#include "testsupport/trace_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using vxtest::ReadFile;
using vxtest::WriteFile;

TEST(ProfileProcesses, TwentyWritersAtOnceLeaveAllTwentyKeys) {
    vxtest::ScratchDir dir;
    std::string ini = dir / "OS2.INI";
    WriteFile(ini, "; shared\n[Other]\nx=1\n");
    constexpr int kWriters = 20;
    std::vector<int> exitCodes(kWriters, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
        threads.emplace_back([&, i] {
            std::string key = "Key" + std::to_string(i);
            // Many rewrites each, so that the writers overlap.
            exitCodes[i] = vxtest::Run({PROFILE_WRITER, "set", "Vornix", key, "value " + std::to_string(i), "25"},
                               {{"OS2_USER_INI", ini}})
                               .exitCode;
        });
    }
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < kWriters; ++i) EXPECT_EQ(exitCodes[i], 0) << "writer " << i;

    std::string text = ReadFile(ini);
    EXPECT_EQ(text.rfind("; shared\n[Other]\nx=1\n[Vornix]\n", 0), 0u) << text;
    for (int i = 0; i < kWriters; ++i) {
        std::string line = "\nKey" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << "missing" << line;
    }
    EXPECT_EQ(vxtest::ListDir(dir.path()), (std::vector<std::string>{"OS2.INI", "OS2.INI.lock"}));
}

// A writer that rewrites one big entry forever, with its output on a pipe.
class Churner {
public:
    Churner(const std::string &ini, size_t size) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> envStrings = {"OS2_USER_INI=" + ini};
        for (char **e = environ; *e; ++e) {
            if (std::strncmp(*e, "OS2_USER_INI=", 13) != 0) envStrings.push_back(*e);
        }
        std::vector<char *> envp;
        for (std::string &s : envStrings) envp.push_back(&s[0]);
        envp.push_back(nullptr);
        std::string sizeText = std::to_string(size);
        const char *argv[] = {PROFILE_WRITER, "churn", "Vornix", "Big", sizeText.c_str(), nullptr};
        if (posix_spawn(&pid_, PROFILE_WRITER, &actions, nullptr, const_cast<char **>(argv), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
    }
    ~Churner() {
        Kill();
        if (out_ >= 0) ::close(out_);
    }
    bool Started() const { return pid_ > 0; }
    // Blocks until the writer reports its next finished write; false when it ended.
    bool WaitForWrite() {
        char c;
        while (::read(out_, &c, 1) == 1) {
            if (c == '\n') return true;
        }
        return false;
    }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

bool Exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST(ProfileProcesses, WriterKilledMidWriteLeavesTheOldOrTheNewFile) {
    vxtest::ScratchDir dir;
    std::string ini = dir / "OS2.INI";
    constexpr size_t kSize = 4 << 20; // big enough that a rewrite takes a while
    const std::string head = "; kept\n[Other]\nx=1\n[Vornix]\nBig=";
    const std::string tail = "\nPath=C:\\VORNIX\n";
    const std::string states[] = {head + "small" + tail, head + std::string(kSize, 'a') + tail,
                                  head + std::string(kSize, 'b') + tail};
    WriteFile(ini, states[0]);

    for (int round = 0; round < 6; ++round) {
        Churner writer(ini, kSize);
        ASSERT_TRUE(writer.Started());
        for (int i = 0; i <= round % 3; ++i) ASSERT_TRUE(writer.WaitForWrite());
        // The next rewrite starts at once; catch it with its new file open where we can.
        for (int spin = 0; spin < 100000 && !Exists(ini + ".new"); ++spin) {
        }
        writer.Kill();
        std::string text = ReadFile(ini);
        bool whole = text == states[0] || text == states[1] || text == states[2];
        EXPECT_TRUE(whole) << "round " << round << ": a file of " << text.size() << " bytes that is no state written";
    }
}

TEST(ProfileProcesses, EachWriteLeavesOneTraceLine) {
    vxtest::ScratchDir dir;
    std::string ini = dir / "OS2.INI";
    std::string trace = dir / "trace.jsonl";
    std::map<std::string, std::string> env = {{"OS2_USER_INI", ini}, {"OS2_TRACE", trace}};
    ASSERT_EQ(vxtest::Run({PROFILE_WRITER, "set", "Vornix", "Path", "C:\\VORNIX"}, env).exitCode, 0);
    ASSERT_EQ(vxtest::Run({PROFILE_WRITER, "delete", "Vornix", "Path"}, env).exitCode, 0);
    std::vector<vxtest::TraceRecord> calls = vxtest::TraceCalls(vxtest::ReadTrace(trace), "PrfWriteProfileString");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["app"], "Vornix");
    EXPECT_EQ(calls[0]["key"], "Path");
    EXPECT_EQ(calls[0]["value"], "C:\\VORNIX");
    EXPECT_EQ(calls[0].num("result"), 1);
    EXPECT_EQ(calls[1]["value"], "null");
    EXPECT_FALSE(calls[1].isString.at("value")) << "a null value is traced as null";
    EXPECT_EQ(calls[1].num("result"), 1);
}

} // namespace
