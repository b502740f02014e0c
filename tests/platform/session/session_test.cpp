// DosStartSession end to end: the launch sequence runs in session_driver, in a sandbox with
// drive C on a scratch directory and drive D on the helper programs, a recording loader as
// OS2_LX_LOADER and a trace file.
#define INCL_DOS
#include <os2.h>

#include "testsupport/sandbox.h"
#include "testsupport/trace_reader.h"
#include "tools/mklx/lx_image.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sessiontest::DriverPath;
using sessiontest::ParseWords;

// Writes what it was given, as native_child does, and ends with CHILD_EXIT.
const char kRecordingLoader[] = "#!/bin/sh\n"
                                "{\n"
                                "  echo \"argc $#\"\n"
                                "  for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
                                "  printf 'BEGINLIBPATH %s\\n' \"${BEGINLIBPATH-(unset)}\"\n"
                                "  printf 'LD_LIBRARY_PATH %s\\n' \"${LD_LIBRARY_PATH-(unset)}\"\n"
                                "  printf 'cwd %s\\n' \"$(pwd -P)\"\n"
                                "  printf 'OS2_USER_INI %s\\n' \"${OS2_USER_INI-(unset)}\"\n"
                                "  printf 'OS2_LX_LOADER %s\\n' \"${OS2_LX_LOADER-(unset)}\"\n"
                                "} > \"$CHILD_RECORD\"\n"
                                "exit \"${CHILD_EXIT:-0}\"\n";

// SetUp maps drive C to the scratch directory, so this names dir_/PROG/VORNIX.EXE, the LX image it
// writes there.
const char kOs2Program[] = "C:\\PROG\\VORNIX.EXE";
const char kNativeProgram[] = "D:\\native_child";

// What a child wrote down.
struct Record {
    // One entry for each "arg" line, in the order written, so an empty argument still counts as an
    // entry.
    std::vector<std::string> args;
    // Holds "argc", OS2_USER_INI and OS2_LX_LOADER as well. The recording loader writes "(unset)"
    // for a variable it was not given, which tells that apart from one set to an empty string.
    std::map<std::string, std::string> values; // BEGINLIBPATH, LD_LIBRARY_PATH, cwd
};

// Cuts each line at its first blank and keeps later blanks in the value: "arg two  three" gives
// the key "arg" and the value "two  three". A line without a blank becomes a key with an empty
// value.
Record ParseRecord(const std::string &text) {
    Record r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t blank = line.find(' ');
        std::string key = line.substr(0, blank);
        std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (key == "arg") r.args.push_back(value);
        else r.values[key] = value;
    }
    return r;
}

// The loader prints its directory with pwd -P, links resolved, so expected paths must be resolved
// too before they are compared. A path that cannot be resolved comes back as it is, and the failed
// comparison then shows it.
std::string RealPath(const std::string &path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) != nullptr ? buf : path;
}

// Each test gets its own scratch directory and environment. A test changes env_, unset_ or the
// files first, then calls Launch, and after that looks at the driver's words, the child's record
// or the trace.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        vxtest::MakeDirs(dir_ / "work");
        vxtest::MakeDirs(dir_ / "PROG");
        vxtest::MakeDirs(dir_ / "LIBS");
        vxtest::MakeDirs(dir_ / "MY LIBS");
        vxtest::WriteFile(dir_ / "loader.sh", kRecordingLoader, 0755);
        // A real LX image makes the layer choose the loader. The image itself is not executed
        // here, because the loader is a script that records its arguments.
        vxtest::WriteFile(dir_ / "PROG/VORNIX.EXE", mklx::BuildLxImage({"an OS/2 program"}));
        env_["OS2_DRIVES"] = "C=" + dir_.path() + ";D=" + VX_TEST_BIN_DIR;
        env_["OS2_LX_LOADER"] = dir_ / "loader.sh";
        env_["OS2_TRACE"] = dir_ / "trace.jsonl";
        env_["CHILD_RECORD"] = dir_ / "record.txt";
        // Taken out so that the environment the tests run in cannot leak into a child. Several
        // tests also put one of these names into env_ and expect the child to see it, so a value
        // set there has to win over the removal.
        unset_ = {"BEGINLIBPATH", "LD_LIBRARY_PATH", "CHILD_EXIT", "CHILD_SIGNAL", "CHILD_BLOCK"};
    }

    // Runs the launch sequence; the driver's words, e.g. start, sid, read, session, code, close.
    std::map<std::string, std::string> Launch(const std::string &program, const std::string &inputs,
                                              const std::vector<std::string> &options = {}) {
        // The options go between "start" and the program; the program and its argument string are
        // the last two arguments, each passed whole.
        std::vector<std::string> argv = {DriverPath(), "start"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(program);
        argv.push_back(inputs);
        vxtest::RunResult r = vxtest::Run(argv, env_, unset_, dir_ / "work");
        // The driver ends with 0 even when the session is refused. The refusal is found in the
        // word "start", so this check concerns the driver itself.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Kept as raw text for failure messages, since the parsed words lose the order of the
        // output.
        output_ = r.out;
        return ParseWords(r.out);
    }

    // Each recording child overwrites the file, so read it before the next Launch. A run that
    // starts no child leaves the previous record in place.
    Record ChildRecord() { return ParseRecord(vxtest::ReadFile(dir_ / "record.txt")); }

    vxtest::ScratchDir dir_;
    std::map<std::string, std::string> env_;
    std::vector<std::string> unset_;
    std::string output_;
};

// The loader gets two arguments: the host path of the program and the argument string untouched,
// with its blanks, tabs and quotes. The empty string must arrive too, as an empty second argument,
// so the count stays 2.
TEST_F(SessionTest, AnOs2ProgramRunsThroughTheLoaderWithTheArgumentStringAsOneArgument) {
    const char *inputs[] = {
        "-I -S C:\\DL\\PKG.EXE",
        "-I -dD:\\MY APPS\\VORNIX \"C:\\MY DL\\PKG.EXE\"",
        "  blanks\tand tabs  kept  ",
        "a;b $(touch pwned) `id` 'q' \"",
        "",
    };
    for (const char *in : inputs) {
        auto words = Launch(kOs2Program, in);
        ASSERT_EQ(words["start"], "0") << output_;
        EXPECT_EQ(words["read"], "0");
        EXPECT_EQ(words["close"], "0");
        Record r = ChildRecord();
        ASSERT_EQ(r.args.size(), 2u) << in;
        EXPECT_EQ(r.args[0], dir_ / "PROG/VORNIX.EXE");
        EXPECT_EQ(r.args[1], in);
    }
    // A shell expanding $(touch pwned) would have made this file in the directory the child starts
    // in.
    EXPECT_FALSE(vxtest::FileExists(dir_ / "work/pwned"));
}

TEST_F(SessionTest, EveryOs2SignatureRunsThroughTheLoader) {
    // Two signature bytes and filler are enough to be taken as an OS/2 program. The path is given
    // in lower case although the host file is PROG/VORNIX.EXE, so the lookup must disregard case
    // as well.
    for (const char *head : {"MZ", "NE", "LX"}) {
        vxtest::WriteFile(dir_ / "PROG/VORNIX.EXE", std::string(head) + "rest of it");
        auto words = Launch("c:\\prog\\vornix.exe", "x");
        EXPECT_EQ(words["start"], "0") << head;
        EXPECT_EQ(ChildRecord().args.size(), 2u) << head;
    }
}

TEST_F(SessionTest, ProgramsThatCannotRunAreRefusedAndNothingStarts) {
    struct Case {
        const char *what;
        const char *program;
        std::string content;
        unsigned mode;
        const char *expected;
    } cases[] = {
        {"missing program", "C:\\PROG\\NONE.EXE", "", 0, "2"},
        {"missing directory", "C:\\NODIR\\VORNIX.EXE", "", 0, "3"},
        {"unmapped drive", "Q:\\VORNIX.EXE", "", 0, "15"},
        {"plain text", "C:\\PROG\\TEXT.EXE", "hello", 0755, "193"},
        {"empty file", "C:\\PROG\\EMPTY.EXE", "", 0755, "193"},
        {"script without run bit", "C:\\PROG\\SCRIPT.CMD", "#!/bin/sh\nexit 0\n", 0644, "193"},
    };
    for (const Case &c : cases) {
        // Mode 0 marks the cases whose program must not exist, so no file is written for them.
        if (c.mode != 0) {
            // "C:\PROG\TEXT.EXE" loses its first three characters and becomes "PROG/TEXT.EXE"
            // under the scratch directory.
            std::string host = c.program + 3; // below C:\.
            for (char &ch : host) ch = ch == '\\' ? '/' : ch;
            vxtest::WriteFile(dir_ / host, c.content, c.mode);
        }
        auto words = Launch(c.program, "args");
        EXPECT_EQ(words["start"], c.expected) << c.what;
        // Asked with count because words["read"] would insert an empty word and hide that the
        // driver never printed one.
        EXPECT_EQ(words.count("read"), 0u) << c.what;
        EXPECT_EQ(words["close"], "0") << c.what;
    }
    // The loader writes this file, so its absence after the loop shows that none of the cases was
    // handed to it.
    EXPECT_FALSE(vxtest::FileExists(dir_ / "record.txt"));
}

TEST_F(SessionTest, AnOs2ProgramWithoutALoaderIsBadExeFormat) {
    env_.erase("OS2_LX_LOADER");
    // Erasing the entry from env_ is not enough: a loader set in the environment of the test run
    // would still be inherited.
    unset_.push_back("OS2_LX_LOADER");
    auto words = Launch(kOs2Program, "-I C:\\DL\\PKG.EXE");
    EXPECT_EQ(words["start"], "193");
    EXPECT_EQ(words["close"], "0");
    EXPECT_FALSE(vxtest::FileExists(dir_ / "record.txt"));
}

TEST_F(SessionTest, ALoaderThatCannotBeRunFailsTheStartWithItsCode) {
    // Without any execute bit, even root is refused, so the case gives 5 whoever runs the tests.
    vxtest::WriteFile(dir_ / "noexec.sh", kRecordingLoader, 0644);
    struct Case {
        std::string loader;
        const char *expected;
    } cases[] = {
        {dir_ / "missing-loader", "2"},
        {dir_ / "noexec.sh", "5"},
    };
    for (const Case &c : cases) {
        env_["OS2_LX_LOADER"] = c.loader;
        auto words = Launch(kOs2Program, "x");
        EXPECT_EQ(words["start"], c.expected) << c.loader;
        EXPECT_EQ(words.count("read"), 0u);
        EXPECT_EQ(words["close"], "0");
    }
}

TEST_F(SessionTest, ANativeProgramGetsTheArgumentStringSplitIntoWordsWithoutAShell) {
    // Double quotes group blanks and join with their neighbours: four""five becomes fourfive, and
    // "" alone is an empty argument. Single quotes, semicolons and backquotes are ordinary
    // characters. ${IFS} stands in for a blank, so the piece stays one word here while a shell
    // would still run touch.
    auto words = Launch(kNativeProgram, "one \"two  three\"\tfour\"\"five \"\" a;b $(touch${IFS}pwned) `id` 'q'");
    ASSERT_EQ(words["start"], "0") << output_;
    std::vector<std::string> expected = {"one", "two  three", "fourfive", "", "a;b", "$(touch${IFS}pwned)", "`id`", "'q'"};
    EXPECT_EQ(ChildRecord().args, expected);
    EXPECT_FALSE(vxtest::FileExists(dir_ / "work/pwned"));
}

TEST_F(SessionTest, AnExecutableScriptRunsDirectly) {
    // The "#!" line together with the run bit lets the script start without the loader. It writes
    // the record itself, and its exit code 4 must come back as the session's code.
    vxtest::WriteFile(dir_ / "PROG/run.sh", "#!/bin/sh\nprintf 'arg %s\\n' \"$@\" > \"$CHILD_RECORD\"\nexit 4\n", 0755);
    auto words = Launch("C:\\PROG\\RUN.SH", "x \"y z\"");
    ASSERT_EQ(words["start"], "0") << output_;
    EXPECT_EQ(words["code"], "4");
    EXPECT_EQ(ChildRecord().args, (std::vector<std::string>{"x", "y z"}));
}

TEST_F(SessionTest, TheTerminationElementCarriesTheSessionIdAndTheExitCode) {
    struct Case {
        const char *program;
        const char *variable;
        const char *value;
        const char *code;
    } cases[] = {
        {kOs2Program, "CHILD_EXIT", "0", "0"},
        {kOs2Program, "CHILD_EXIT", "3", "3"},
        {kNativeProgram, "CHILD_EXIT", "255", "255"},
        {kNativeProgram, "CHILD_SIGNAL", "9", "137"}, // killed: 128 + signal
        {kNativeProgram, "CHILD_SIGNAL", "15", "143"},
    };
    for (const Case &c : cases) {
        env_[c.variable] = c.value;
        auto words = Launch(c.program, "");
        // Removed again, or an exit code set for one case would still be there when a later case
        // sets a signal.
        env_.erase(c.variable);
        ASSERT_EQ(words["start"], "0") << output_;
        // Every Launch runs a new driver process, so its first session has the id 1 each time.
        EXPECT_EQ(words["sid"], "1");
        EXPECT_EQ(words["read"], "0");
        EXPECT_EQ(words["request"], "0");
        // Two 16-bit values: the session id and the exit code.
        EXPECT_EQ(words["size"], "4");
        EXPECT_EQ(words["session"], words["sid"]);
        EXPECT_EQ(words["code"], c.code) << c.variable << "=" << c.value;
        EXPECT_NE(words["pid"], "0");
    }
}

// The termination element has to stay in the queue until it is read, even if no reader was waiting
// when the child ended.
TEST_F(SessionTest, AChildThatEndsBeforeTheReadStartsIsStillReported) {
    env_["CHILD_EXIT"] = "5";
    for (const char *program : {kOs2Program, kNativeProgram}) {
        auto words = Launch(program, "", {"--after-end"});
        ASSERT_EQ(words["start"], "0") << output_;
        EXPECT_EQ(words["read"], "0");
        EXPECT_EQ(words["code"], "5");
        EXPECT_EQ(words["close"], "0");
    }
}

TEST_F(SessionTest, TheChildGetsBeginLibPathAndStartsInTheCurrentDirectory) {
    // A value the launcher itself inherited, which the one set through --libpath must replace in
    // the child.
    env_["BEGINLIBPATH"] = "C:\\STALE";
    env_["LD_LIBRARY_PATH"] = "/orig/lib";
    auto words = Launch(kOs2Program, "", {"--libpath", "C:\\MY LIBS"});
    ASSERT_EQ(words["start"], "0") << output_;
    Record r = ChildRecord();
    EXPECT_EQ(r.values["BEGINLIBPATH"], "C:\\MY LIBS");
    EXPECT_EQ(r.values["LD_LIBRARY_PATH"], "/orig/lib"); // an OS/2 program's loader keeps the host's
    EXPECT_EQ(r.values["cwd"], RealPath(dir_ / "work"));
}

// Settings that name host files are taken from the start directory; the child, which may
// start elsewhere, gets them as the absolute paths this process used. Others pass unchanged.
TEST_F(SessionTest, RelativeFileSettingsReachTheChildAsTheAbsolutePathsUsed) {
    // The driver starts in dir_/work, so "../OS2.INI" names this file. It must exist for RealPath
    // to resolve both spellings to the same path.
    vxtest::WriteFile(dir_ / "OS2.INI", "");
    struct Case {
        const char *what;
        const char *ini; // null: unset
        const char *loader;
        std::string childIni; // the file it names; else exactly this text
        bool sameFile;
    } cases[] = {
        {"relative", "../OS2.INI", "../loader.sh", dir_ / "OS2.INI", true},
        {"absolute", "/somewhere/OS2.INI", "./../loader.sh", "/somewhere/OS2.INI", false},
        {"profile unset", nullptr, "../loader.sh", "(unset)", false},
    };
    for (const Case &c : cases) {
        if (c.ini != nullptr) env_["OS2_USER_INI"] = c.ini;
        else env_.erase("OS2_USER_INI");
        env_["OS2_LX_LOADER"] = c.loader;
        auto words = Launch(kOs2Program, "");
        ASSERT_EQ(words["start"], "0") << c.what << ": " << output_;
        Record r = ChildRecord();
        const std::string &ini = r.values["OS2_USER_INI"], &loader = r.values["OS2_LX_LOADER"];
        if (c.sameFile) {
            // The child may get another spelling of the path, such as one that still contains
            // "..", so the test asks for an absolute path to the same file and not for an exact
            // text.
            EXPECT_EQ(ini.compare(0, 1, "/"), 0) << c.what << ": " << ini;
            EXPECT_EQ(RealPath(ini), RealPath(c.childIni)) << c.what << ": " << ini;
        } else {
            EXPECT_EQ(ini, c.childIni) << c.what;
        }
        EXPECT_EQ(loader.compare(0, 1, "/"), 0) << c.what << ": " << loader;
        EXPECT_EQ(RealPath(loader), RealPath(dir_ / "loader.sh")) << c.what << ": " << loader;
    }
}

TEST_F(SessionTest, ANativeChildGetsTheHostLibraryDirectoryInFrontOfLdLibraryPath) {
    struct Case {
        const char *libPath;
        const char *ldBefore; // null: unset
        std::string beginLibPath;
        std::string ldAfter;
    } cases[] = {
        {"C:\\LIBS", "/orig/lib", "C:\\LIBS", dir_ / "LIBS" + ":/orig/lib"},
        {"c:\\my libs", nullptr, "c:\\my libs", dir_ / "MY LIBS"},
        {"C:\\MISSING", "/orig/lib", "C:\\MISSING", "/orig/lib"}, // no empty entry
        {"C:\\MISSING", nullptr, "C:\\MISSING", "(unset)"},
        {"", "/orig/lib", "(unset)", "/orig/lib"},
    };
    // BEGINLIBPATH keeps the OS/2 spelling even for a missing directory, while LD_LIBRARY_PATH
    // gets the host path if there is one. C:\MISSING before /orig/lib must give "/orig/lib" and
    // not ":/orig/lib", because the dynamic linker reads an empty entry as the current directory.
    for (const Case &c : cases) {
        if (c.ldBefore != nullptr) env_["LD_LIBRARY_PATH"] = c.ldBefore;
        else env_.erase("LD_LIBRARY_PATH");
        // An empty --libpath leaves BEGINLIBPATH unset in the child, not set to an empty string.
        auto words = Launch(kNativeProgram, "", {"--libpath", c.libPath});
        ASSERT_EQ(words["start"], "0") << output_;
        Record r = ChildRecord();
        EXPECT_EQ(r.values["BEGINLIBPATH"], c.beginLibPath) << c.libPath;
        EXPECT_EQ(r.values["LD_LIBRARY_PATH"], c.ldAfter) << c.libPath;
        EXPECT_EQ(r.values["cwd"], RealPath(dir_ / "work"));
    }
}

TEST_F(SessionTest, TheLaunchSequenceWritesItsTraceLines) {
    auto words = Launch(kOs2Program, "-I \"C:\\MY DL\\PKG.EXE\"");
    ASSERT_EQ(words["start"], "0") << output_;
    std::vector<vxtest::TraceRecord> trace = vxtest::ReadTrace(dir_ / "trace.jsonl");
    std::vector<std::string> calls;
    for (const auto &t : trace) {
        calls.push_back(t["call"]);
        // The lines must carry the driver's own process id, which it prints as "self".
        EXPECT_EQ(t["pid"], words["self"]);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"DosCreateQueue", "DosOpenQueue", "DosStartSession", "DosReadQueue",
                                               "DosCloseQueue"}));
    ASSERT_EQ(trace.size(), 5u);

    EXPECT_EQ(trace[0]["name"], "\\queues\\vornix_stub.que");
    // QUE_CONVERT_ADDRESS is 4, and QUE_FIFO adds 0.
    EXPECT_EQ(trace[0].num("flags"), 4);
    EXPECT_EQ(trace[0].num("result"), 0);
    EXPECT_EQ(trace[1]["name"], "\\queues\\vornix_stub.que");
    EXPECT_EQ(trace[1].num("result"), 0);

    const vxtest::TraceRecord &start = trace[2];
    const std::pair<const char *, const char *> expected[] = {
        {"related", "1"},       {"fgbg", "1"},          {"traceopt", "0"},
        {"title", kOs2Program}, {"program", kOs2Program}, {"inputs", "-I \"C:\\MY DL\\PKG.EXE\""},
        {"termq", "\\queues\\vornix_stub.que"}, {"inheritopt", "1"}, {"sessiontype", "0"},
        {"pgmcontrol", "0"},    {"result", "0"},
    };
    for (const auto &field : expected) EXPECT_EQ(start[field.first], field.second) << field.first;

    EXPECT_EQ(trace[3].num("wait"), 0);
    EXPECT_EQ(trace[3].num("result"), 0);
    EXPECT_EQ(trace[4].num("result"), 0);
    // DosCloseQueue takes a handle, so its line has no name to show.
    EXPECT_FALSE(trace[4].has("name"));
}

TEST_F(SessionTest, AFailedStartIsTracedWithItsCode) {
    auto words = Launch("C:\\PROG\\NONE.EXE", "x");
    std::vector<vxtest::TraceRecord> starts = vxtest::TraceCalls(vxtest::ReadTrace(dir_ / "trace.jsonl"), "DosStartSession");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].num("result"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(starts[0]["program"], "C:\\PROG\\NONE.EXE");
}

// The layer's process calls failing in the launch: the start gives the layer's code, and leaves
// neither a child nor a descriptor beyond the end-signal pipe that any related start makes once
// for its process (two descriptors). A failed pipe costs only that catch: the child still runs.
TEST_F(SessionTest, AFailedSpawnOrPipeGivesItsCodeAndLeavesNothingBehind) {
    struct Case {
        const char *what;
        std::string fault; // --fail CALL=ERRNO
        const char *start;
        const char *fds;
    } cases[] = {
        {"spawn without memory", "spawn=" + std::to_string(ENOMEM), "8", "2"},
        {"spawn of no executable", "spawn=" + std::to_string(ENOEXEC), "193", "2"},
        {"spawn without permission", "spawn=" + std::to_string(EACCES), "5", "2"},
        {"end-signal pipe", "pipe=" + std::to_string(EMFILE), "0", "0"},
    };
    for (const Case &c : cases) {
        // The file must tell about this case alone, not about a child of an earlier one.
        std::remove((dir_ / "record.txt").c_str());
        auto words = Launch(kNativeProgram, "x", {"--fail", c.fault});
        EXPECT_EQ(words["start"], c.start) << c.what << ": " << output_;
        EXPECT_EQ(words["fds"], c.fds) << c.what;
        EXPECT_EQ(words["children"], "0") << c.what;
        EXPECT_EQ(words["close"], "0") << c.what;
        // The expected code decides the rest: "0" for the failed pipe means a read and a record,
        // while "8" for the failed spawn means neither.
        bool started = std::string(c.start) == "0";
        EXPECT_EQ(words.count("read"), started ? 1u : 0u) << c.what;
        EXPECT_EQ(vxtest::FileExists(dir_ / "record.txt"), started) << c.what;
    }
}

// Runs a launcher beside the test whose native child waits to be killed.
class WaitingLauncherTest : public SessionTest {
protected:
    // Reads the driver's lines in the order they come: create, open, start. Once the start line is
    // here, the queue name is held and the child's pid is known, so a test can act without
    // sleeping.
    void StartLauncher() {
        env_["CHILD_BLOCK"] = "1";
        launcher_.reset(new sessiontest::DriverProcess({"start", kNativeProgram, ""}, env_, unset_, dir_ / "work"));
        ASSERT_EQ(launcher_->ReadLine(), "create=0");
        launcher_->ReadLine(); // open
        auto words = ParseWords(launcher_->ReadLine());
        ASSERT_EQ(words["start"], "0");
        childPid_ = std::atoi(words["pid"].c_str());
        // kill() takes 0 as the caller's process group and -1 as every process it may signal, so a
        // pid that was not parsed must not get that far.
        ASSERT_GT(childPid_, 0);
        // Children of a later Launch in the same test must not block.
        env_.erase("CHILD_BLOCK");
    }
    void TearDown() override {
        if (childPid_ > 0) ::kill(childPid_, SIGKILL);
        launcher_.reset();
    }
    std::unique_ptr<sessiontest::DriverProcess> launcher_;
    pid_t childPid_ = -1;
};

TEST_F(WaitingLauncherTest, ASecondLauncherGetsDuplicateQueueAndStartsNothing) {
    StartLauncher();
    // The running launcher keeps the environment it started with, so a child of the second one
    // would be recorded in a file of its own.
    env_["CHILD_RECORD"] = dir_ / "second.txt";
    auto words = Launch(kNativeProgram, "");
    // ERROR_QUE_DUPLICATE: the driver stops at the queue and never comes to the start.
    EXPECT_EQ(words["create"], "332");
    EXPECT_EQ(words.count("start"), 0u);
    EXPECT_FALSE(vxtest::FileExists(dir_ / "second.txt"));

    // The first one is still waiting and learns of its child's end.
    ::kill(childPid_, SIGKILL);
    // TearDown must not signal this number again, because the system may have given it to another
    // process.
    childPid_ = -1;
    // The create, open and start lines are already read, so what is left holds the read of the
    // termination element and the close.
    auto first = ParseWords(launcher_->Release());
    EXPECT_EQ(first["read"], "0");
    EXPECT_EQ(first["code"], "137");
    EXPECT_EQ(first["close"], "0");
}

TEST_F(WaitingLauncherTest, AChildThatOutlivesTheLauncherDoesNotKeepTheQueueName) {
    StartLauncher();
    // Kill returns once the launcher is gone, so the name can be asked for at once. Had the child
    // inherited the hold on it, the create below would give ERROR_QUE_DUPLICATE.
    launcher_->Kill(SIGKILL); // the child runs on
    ASSERT_EQ(::kill(childPid_, 0), 0);
    HQUEUE hq = 0;
    ASSERT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\queues\\vornix_stub.que"), NO_ERROR);
    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
}

} // namespace
