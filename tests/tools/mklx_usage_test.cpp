// mklx's command line: --help, usage errors with exit status 2, an output that cannot be
// written with exit status 1 and no file left behind, and the bytes a version probe reads.
#include "testsupport/sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using vxtest::FileExists;
using vxtest::ListDir;
using vxtest::ReadFile;
using vxtest::RunResult;
using vxtest::ScratchDir;

// args is a copy, so the program's path can go in front without changing the caller's list.
RunResult Mklx(std::vector<std::string> args) {
    args.insert(args.begin(), vxtest::BinPath("mklx"));
    return vxtest::Run(args);
}

// mklx ARGS run by a shell that first runs the lines of SETUP.
RunResult MklxAfter(const std::string &setup, std::vector<std::string> args) {
    // The "sh" after the script becomes $0 and the rest "$@", so the arguments need no quoting.
    // exec puts mklx in the shell's place: the exit status is mklx's own, and limits and ignored
    // signals set by the setup lines stay in force.
    args.insert(args.begin(), {"/bin/sh", "-c", setup + "\nexec \"$@\"", "sh", vxtest::BinPath("mklx")});
    return vxtest::Run(args);
}

// Low byte first: 34 12 reads as 0x1234. The casts keep bytes from 0x80 up from turning negative,
// and at() throws when the file is too short.
uint32_t Word(const std::string &bytes, size_t at) {
    return static_cast<unsigned char>(bytes.at(at)) | static_cast<unsigned char>(bytes.at(at + 1)) << 8;
}

// Low word first, as in Word.
uint32_t Dword(const std::string &bytes, size_t at) { return Word(bytes, at) | Word(bytes, at + 2) << 16; }

bool IsFifo(const std::string &path) {
    struct stat st;
    // lstat does not follow a symbolic link, so only a pipe at the path itself counts; a missing
    // path gives false.
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Each test gets its own scratch directory, so a listing of it shows exactly what the test and its
// mklx runs left there.
class MklxUsage : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing program gives
        // one clear message.
        ASSERT_TRUE(FileExists(vxtest::BinPath("mklx"))) << vxtest::BinPath("mklx") << " is not built";
    }

    // Must stay ahead of out, which is built from it.
    ScratchDir dir;
    std::string out = dir / "vornix.exe";
};

TEST_F(MklxUsage, HelpDescribesEveryOption) {
    for (const char *option : {"--help", "-h"}) {
        RunResult r = Mklx({option});
        EXPECT_EQ(r.exitCode, 0) << option;
        // rfind from position 0 can match only at the start, so this is a "starts with" test.
        EXPECT_EQ(r.out.rfind("usage: mklx", 0), 0u) << r.out;
        for (const char *name : {"--description", "--no-dos-header", "--reloc-offset", "--no-names", "--pad"})
            EXPECT_NE(r.out.find(name), std::string::npos) << name;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST_F(MklxUsage, UsageErrorsExitWithTwoAndWriteNothing) {
    const std::string other = dir / "other.exe";
    // Several rows sit one past a limit: 256 bytes of description where the length byte counts to
    // 255, 0x10000 and 65536 for a 16-bit offset, and 4294967296 for a 32-bit pad. Others lack a
    // value, give one to a flag that takes none, combine options that exclude each other, or name
    // two outputs.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--description"},
        {out, "--pad"},
        {"--description", std::string(256, 'd'), out},
        {"--reloc-offset", "0x10000", out},
        {"--reloc-offset", "65536", out},
        {"--reloc-offset", "0x", out},
        {"--reloc-offset", "-1", out},
        {"--pad", "4294967296", out},
        {"--pad", "12k", out},
        {"--pad=", out},
        {"--no-names=1", out},
        {"--no-dos-header", "--reloc-offset", "0x40", out},
        {"--compress", out},
        {out, other},
    };
    for (const auto &args : cases) {
        std::string shown;
        // Long arguments are cut to 20 characters to keep failure messages readable.
        for (const std::string &a : args) shown += (a.size() > 20 ? a.substr(0, 20) + "..." : a) + " ";
        RunResult r = Mklx(args);
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_EQ(r.err.rfind("mklx: ", 0), 0u) << shown << ": " << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << shown << ": " << r.err;
        EXPECT_EQ(r.out, "") << shown;
        // The rows share one directory, so a file left by one row would fail the later ones too.
        EXPECT_TRUE(ListDir(dir.path()).empty()) << shown;
    }
}

TEST_F(MklxUsage, OutputThatCannotBeCreatedExitsWithOne) {
    vxtest::MakeDirs(dir / "taken");
    vxtest::WriteFile(dir / "plain", "a file");
    // Three causes: the parent is missing, the path is a directory, and the parent is a plain
    // file.
    const std::string cases[] = {dir / "missing/vornix.exe", dir / "taken", dir / "plain/vornix.exe"};
    for (const std::string &path : cases) {
        RunResult r = Mklx({"--description", "@#V:0.9.20#@", path});
        EXPECT_EQ(r.exitCode, 1) << path;
        EXPECT_NE(r.err.find("mklx: cannot create " + path), std::string::npos) << r.err;
    }
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"plain", "taken"}));
    EXPECT_TRUE(ListDir(dir / "taken").empty());
    // The file standing in the way keeps its contents.
    EXPECT_EQ(ReadFile(dir / "plain"), "a file");
}

// A write that fails half way (here at a file size limit of 512 bytes) leaves no partial file.
TEST_F(MklxUsage, FailedWriteLeavesNoPartialFile) {
    // Going over the limit raises SIGXFSZ, which would kill mklx. With the signal ignored the
    // write returns an error instead, and mklx gets to report it and clean up.
    RunResult r = MklxAfter("ulimit -f 1 && trap '' XFSZ", {"--pad", "100000", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("mklx: cannot write " + out), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(out));

    // The control run: the same setup with a small pad succeeds, so the failure above comes from
    // the size alone.
    r = MklxAfter("ulimit -f 1 && trap '' XFSZ", {"--pad", "100", out});
    EXPECT_EQ(r.exitCode, 0) << "under the limit: " << r.err;
    EXPECT_TRUE(FileExists(out));
}

// An output that is no regular file, such as a device or a pipe, is not mklx's to remove.
TEST_F(MklxUsage, FailedWriteToAPipeLeavesThePipe) {
    // Opening a pipe waits for its other end, so the background head and mklx meet there. A
    // million bytes is more than a pipe buffers by default, so mklx is still writing when head
    // leaves; with SIGPIPE ignored it sees a failed write rather than being killed.
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader takes a byte and goes; the writes behind it fail.
    RunResult r = MklxAfter("trap '' PIPE\nhead -c 1 '" + fifo + "' >/dev/null &", {"--pad", "1000000", fifo});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("mklx: cannot write " + fifo), std::string::npos) << r.err;
    EXPECT_TRUE(IsFifo(fifo));
}

// The layout the version probe reads: "MZ", the relocation offset at 0x18 and the LX header's
// offset at 0x3C, "LX", and the non-resident name table (from the start of the file) at 0x88
// of the LX header, whose first entry is the description's length and bytes.
TEST_F(MklxUsage, OutputIsTheLayoutTheProbeReads) {
    const std::string signed_ = "@#Vornix Project:0.9.20#@Vornix installer";
    // The most that the one length byte can count.
    const std::string longest(255, 'L');
    // description points at the two strings above, which must outlive the table. A row with a pad
    // must list --pad and its value first, because the loop cuts off the first two options.
    const struct {
        const char *what;
        std::vector<std::string> options;
        bool dosHeader;
        uint32_t relocation;
        const std::string *description; // null: no name table
        uint32_t pad;
    } cases[] = {
        {"defaults", {"--description", signed_}, true, 0x40, &signed_, 0},
        {"value after =", {"--description=" + signed_}, true, 0x40, &signed_, 0},
        {"relocation offset", {"--reloc-offset", "0x3F", "--description", signed_}, true, 0x3F, &signed_, 0},
        {"decimal relocation offset", {"--reloc-offset=65535", "--description", signed_}, true, 0xFFFF, &signed_, 0},
        {"no DOS header", {"--no-dos-header", "--description", signed_}, false, 0, &signed_, 0},
        {"no names", {"--no-names", "--description", signed_}, true, 0x40, nullptr, 0},
        {"longest description", {"--description", longest}, true, 0x40, &longest, 0},
        {"padded", {"--pad", "0x1000", "--description", signed_}, true, 0x40, &signed_, 0x1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.options;
        args.push_back(out);
        RunResult r = Mklx(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        const std::string bytes = ReadFile(out);
        // Without a DOS header the LX header starts the file, so its offset stays 0.
        size_t lx = 0;
        if (c.dosHeader) {
            ASSERT_GE(bytes.size(), 0x40u);
            EXPECT_EQ(bytes.substr(0, 2), "MZ");
            EXPECT_EQ(Word(bytes, 0x18), c.relocation);
            lx = Dword(bytes, 0x3C);
        }
        // Keeps the reads from the LX header, up to the four bytes at 0x88, inside the file.
        ASSERT_LT(lx + 0x8C + 4, bytes.size());
        EXPECT_EQ(bytes.substr(lx, 2), "LX");
        const uint32_t names = Dword(bytes, lx + 0x88);
        if (c.description == nullptr) {
            // An offset of zero stands for no name table.
            EXPECT_EQ(names, 0u);
        } else {
            ASSERT_LT(names + 1 + c.description->size(), bytes.size());
            // Without the cast, a length byte of 255 could read as -1.
            EXPECT_EQ(static_cast<unsigned char>(bytes[names]), c.description->size());
            EXPECT_EQ(bytes.substr(names + 1, c.description->size()), *c.description);
        }
        if (c.pad > 0) {
            // Checked first, or the subtraction below could wrap around.
            ASSERT_GT(bytes.size(), c.pad);
            EXPECT_EQ(bytes.substr(bytes.size() - c.pad), std::string(c.pad, '\0'));
            std::vector<std::string> unpadded = c.options;
            // Dropping --pad and its value gives the same command unpadded. The sizes must differ
            // by exactly 0x1000, so the pad is an amount added and not a size to round up to.
            unpadded.erase(unpadded.begin(), unpadded.begin() + 2);
            unpadded.push_back(dir / "unpadded.exe");
            ASSERT_EQ(Mklx(unpadded).exitCode, 0);
            EXPECT_EQ(bytes.size(), ReadFile(dir / "unpadded.exe").size() + c.pad);
        }
    }
}

TEST_F(MklxUsage, ReplacesAnExistingFile) {
    // Longer than the new output and filled with a letter that output does not contain, so any old
    // bytes left behind show up in the size or the search.
    vxtest::WriteFile(out, std::string(100000, 'x'));
    ASSERT_EQ(Mklx({"--description", "new", out}).exitCode, 0);
    const std::string bytes = ReadFile(out);
    EXPECT_LT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.find('x'), std::string::npos);
}

} // namespace
