// Limits and odd starts of the real programs: under a file-size limit (`ulimit -f`) a write past
// it fails like a full disk, and a program started with descriptors 0, 1 and 2 closed writes
// none of its files or messages where the other would have gone.
#include "testsupport/sfx_sandbox.h"
#include "testsupport/case_name.h"
#include "testsupport/data_patterns.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>

namespace e2e {
namespace {

const char kTemp[] = "C:\\TEMP";
const int kTimeLimitMs = 120000; // against hangs only
const long long kFileSizeLimit = 1 << 20;

void ExpectNothingLeft(const SfxSandbox &box) {
    EXPECT_TRUE(vxtest::ListDir(box.Host(kTemp)).empty()) << testing::PrintToString(vxtest::ListDir(box.Host(kTemp)));
}

// A help file far larger than the limit: the unpack meets it halfway through the package.
TEST(FileSizeLimit, TheStubFailsAsOnAFullDiskStartsNothingAndLeavesNothing) {
    SfxSandbox box;
    InstallerSpec recipe;
    recipe.helpSize = 3000000;
    box.MakeSelfInstaller(kStub, recipe);
    RunOptions options;
    options.fileSizeLimit = kFileSizeLimit;
    options.timeLimit = 60;

    StubRun run = box.RunStub(kStub, options);

    EXPECT_EQ(run.exitCode(), 1) << "ended by signal " << run.exitCode() - 128 << "? " << run.result.err;
    EXPECT_EQ(run.boxText(), GenericMessage(112));
    EXPECT_EQ(run.boxCount(), 1);
    EXPECT_EQ(run.result.err, "Vornix: Error: " + GenericMessage(112) + "\n");
    EXPECT_TRUE(run.calls("DosStartSession").empty());
    EXPECT_TRUE(run.loaderCalls.empty());
    ExpectNothingLeft(box);
}

// ---- vxa create and vxa sfx past the limit ---------------------------------------------------

vxtest::RunResult RunVxa(const std::vector<std::string> &args, long long fileSizeLimit, bool closedStreams = false) {
    vxtest::ChildOptions child;
    child.argv = {vxtest::BinPath("vxa")};
    child.argv.insert(child.argv.end(), args.begin(), args.end());
    child.fileSizeLimit = fileSizeLimit;
    if (closedStreams) child.in = child.out = child.err = vxtest::Stream::Closed;
    return vxtest::Run(child, kTimeLimitMs);
}

struct VxaLimitCase {
    const char *name;
    // The command's arguments; out is the directory it writes into, which holds nothing else.
    std::function<std::vector<std::string>(const vxtest::ScratchDir &in, const std::string &out)> args;
};
void PrintTo(const VxaLimitCase &c, std::ostream *os) { *os << c.name; }

// 3 MB that bzip2 cannot make smaller: stored, so the archive passes the limit too.
void WriteLargeInput(const vxtest::ScratchDir &in) {
    vxtest::MakeDirs(in / "pkg");
    vxtest::WriteFile(in / "pkg/noise.bin", vxtest::HelpTextAndNoise(3000000));
}

const VxaLimitCase kVxaLimitCases[] = {
    {"Create",
     [](const vxtest::ScratchDir &in, const std::string &out) {
         WriteLargeInput(in);
         return std::vector<std::string>{"create", "-q", "--store", out + "/a.vxa", "--package", "30000", in / "pkg"};
     }},
    {"Sfx",
     [](const vxtest::ScratchDir &in, const std::string &out) {
         WriteLargeInput(in);
         vxtest::RunResult made = RunVxa({"create", "-q", "--store", in / "a.vxa", "--package", "30000", in / "pkg"}, -1);
         EXPECT_EQ(made.exitCode, 0) << made.err;
         return std::vector<std::string>{"sfx", vxtest::BinPath("os2stub"), in / "a.vxa", out + "/SETUP.EXE"};
     }},
};

class VxaFileSizeLimit : public ::testing::TestWithParam<VxaLimitCase> {};

TEST_P(VxaFileSizeLimit, FailsWithOneAndLeavesNoOutput) {
    vxtest::ScratchDir in;
    std::string out = in / "out";
    vxtest::MakeDirs(out);
    std::vector<std::string> args = GetParam().args(in, out);

    vxtest::RunResult r = RunVxa(args, kFileSizeLimit);

    EXPECT_EQ(r.exitCode, 1) << "ended by signal " << r.exitCode - 128 << "? " << r.err;
    EXPECT_NE(r.err.find("vxa: "), std::string::npos) << r.err;
    EXPECT_TRUE(vxtest::ListDir(out).empty()) << testing::PrintToString(vxtest::ListDir(out));
}

INSTANTIATE_TEST_SUITE_P(Commands, VxaFileSizeLimit, ::testing::ValuesIn(kVxaLimitCases),
                         vxtest::CaseName<VxaLimitCase>);

// ---- Started with 0, 1 and 2 closed ----------------------------------------------------------

struct ClosedStreamsCase {
    const char *name;
    std::function<void(const SfxSandbox &, RunOptions &)> setup;
    int exitCode;
    std::function<std::string()> message; // the one box's text; empty: none
    size_t starts;                        // installer starts
};
void PrintTo(const ClosedStreamsCase &c, std::ostream *os) { *os << c.name; }

const ClosedStreamsCase kClosedStreamsCases[] = {
    {"TheInstallerIsUnpackedAndStarted", [](const SfxSandbox &b, RunOptions &) { b.MakeSelfInstaller(kStub); }, 0,
     [] { return std::string(); }, 1},
    {"NoInstallerAnywhere",
     [](const SfxSandbox &b, RunOptions &) { b.MakeSelfInstaller(kStub, std::vector<Package>{b.SamplePackage()}); },
     1, [] { return InstallFirstMessage(); }, 0},
    // Unpacked, then the start fails: by then the layer holds descriptors of its own (the trace,
    // the pipe of the end signals), which took 0, 1 and 2 and read the message as a signal.
    {"TheInstallerCannotStart",
     [](const SfxSandbox &b, RunOptions &o) {
         b.MakeSelfInstaller(kStub);
         o.withLoader = false;
     },
     1, [] { return GenericMessage(193); }, 0},
};

class ClosedStreams : public ::testing::TestWithParam<ClosedStreamsCase> {};

TEST_P(ClosedStreams, TheStubRunsAsWithThemOpen) {
    const ClosedStreamsCase &c = GetParam();
    SfxSandbox box;
    RunOptions options;
    c.setup(box, options);
    options.closedStreams = true;
    options.timeLimit = 60;

    StubRun run = box.RunStub(kStub, options);

    EXPECT_EQ(run.exitCode(), c.exitCode);
    EXPECT_EQ(run.boxText(), c.message());
    EXPECT_EQ(run.loaderCalls.size(), c.starts);
    ExpectNothingLeft(box);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ClosedStreams, ::testing::ValuesIn(kClosedStreamsCases),
                         vxtest::CaseName<ClosedStreamsCase>);

// vxa with every stream closed writes what it writes with them open: no message, summary or -v
// line went into the archive or into an extracted file.
TEST(ClosedStreams, VxaCreatesAndExtractsTheSameFiles) {
    vxtest::ScratchDir in;
    vxtest::MakeDirs(in / "pkg");
    vxtest::WriteFile(in / "pkg/readme.txt", "a sample file\n");
    vxtest::WriteFile(in / "pkg/data.bin", vxtest::HelpTextAndNoise(200000));

    vxtest::RunResult open = RunVxa({"create", in / "open.vxa", "--package", "1", in / "pkg"}, -1);
    vxtest::RunResult closed = RunVxa({"create", in / "closed.vxa", "--package", "1", in / "pkg"}, -1, true);
    ASSERT_EQ(open.exitCode, 0) << open.err;
    EXPECT_EQ(closed.exitCode, 0);
    EXPECT_EQ(vxtest::ReadFile(in / "closed.vxa"), vxtest::ReadFile(in / "open.vxa"));

    vxtest::RunResult extracted = RunVxa({"extract", "-v", "-C", in / "out", in / "open.vxa"}, -1, true);
    EXPECT_EQ(extracted.exitCode, 0);
    EXPECT_EQ(vxtest::ListDir(in / "out"), (std::vector<std::string>{"data.bin", "readme.txt"}));
    for (const char *name : {"data.bin", "readme.txt"})
        EXPECT_EQ(vxtest::ReadFile(in / "out/" + name), vxtest::ReadFile(in / "pkg/" + name)) << name;
}

} // namespace
} // namespace e2e
