// The user profile shared by processes: writers at the same time lose nothing, a writer
// killed in the middle leaves a whole file, and each write leaves one trace line.
#include "testsupport/sandbox.h"
#include "testsupport/trace_reader.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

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
        vxtest::ChildOptions options;
        options.argv = {PROFILE_WRITER, "churn", "Vornix", "Big", std::to_string(size)};
        options.env = {{"OS2_USER_INI", ini}};
        options.in = options.err = vxtest::Stream::Inherit;
        started_ = child_.Start(options);
    }
    bool Started() const { return started_; }
    // Blocks until the writer reports its next finished write; false when it ended.
    bool WaitForWrite() {
        std::string line;
        return child_.ReadLine(&line, -1);
    }
    void Kill() { child_.Kill(SIGKILL); }

private:
    vxtest::ChildProcess child_;
    bool started_ = false;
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
