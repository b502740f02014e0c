// The reader under a counted or failing file layer: how many reads the header search costs,
// extraction going on past a full disk and a read error, and a failed write's cause.
#include "archive/vxarchive.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"
#include "testsupport/layer_reset.h"
#include "testsupport/sandbox.h"
#include "platform/posix/core/syscalls.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

using vxtest::ArchiveRecipe;
using vxtest::PackageRecipe;
using vxtest::ReadFile;
using vxtest::StoredEntry;

namespace {

// What the replaced calls look at; one test at a time, on one thread.
struct FaultState {
    long reads = 0;
    long seeks = 0;
    int targetFd = -1;          // the descriptor the fault applies to
    std::string targetSuffix;   // an opened path ending so becomes targetFd
    long long writeBudget = -1; // bytes targetFd may still take; -1: no limit
    int writeErrno = ENOSPC;    // why a write past the budget fails
    long long failFrom = -1, failTo = -1; // reads of targetFd starting in [from, to) fail
};
FaultState state;

int RecordingOpen(const char *path, int flags, mode_t mode) {
    int fd = Os2RealSyscalls().open(path, flags, mode);
    std::string p = path;
    if (!state.targetSuffix.empty() && p.size() >= state.targetSuffix.size() &&
        p.compare(p.size() - state.targetSuffix.size(), std::string::npos, state.targetSuffix) == 0)
        state.targetFd = fd;
    return fd;
}

// A closed descriptor's number comes back with the next open: the fault ends with the file.
int ForgettingClose(int fd) {
    if (fd == state.targetFd) state.targetFd = -1;
    return Os2RealSyscalls().close(fd);
}

ssize_t CountingRead(int fd, void *buffer, size_t count) {
    state.reads++;
    if (fd == state.targetFd && state.failFrom >= 0) {
        off_t at = Os2RealSyscalls().lseek(fd, 0, SEEK_CUR);
        if (at >= state.failFrom && at < state.failTo) {
            errno = EIO;
            return -1;
        }
    }
    return Os2RealSyscalls().read(fd, buffer, count);
}

off_t CountingSeek(int fd, off_t offset, int whence) {
    state.seeks++;
    return Os2RealSyscalls().lseek(fd, offset, whence);
}

ssize_t FillingWrite(int fd, const void *buffer, size_t count) {
    if (fd != state.targetFd || state.writeBudget < 0) return Os2RealSyscalls().write(fd, buffer, count);
    if (state.writeBudget == 0) {
        errno = state.writeErrno;
        return -1;
    }
    size_t part = count < size_t(state.writeBudget) ? count : size_t(state.writeBudget);
    ssize_t n = Os2RealSyscalls().write(fd, buffer, part);
    if (n > 0) state.writeBudget -= n;
    return n;
}

class LayerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        state = FaultState();
        Os2SyscallTable().open = RecordingOpen;
        Os2SyscallTable().close = ForgettingClose;
        Os2SyscallTable().read = CountingRead;
        Os2SyscallTable().lseek = CountingSeek;
        Os2SyscallTable().write = FillingWrite;
    }
    void TearDown() override { vxtest::ResetLayerForTests(); }
    vxtest::ScratchDir dir;
};

ArchiveRecipe ThreeEntries() {
    ArchiveRecipe recipe;
    recipe.revision = 3;
    PackageRecipe p;
    p.number = 30000;
    p.files = {StoredEntry("a.txt", "first"), StoredEntry("big.bin", vxtest::MostlyLetters(100000, 6)),
               StoredEntry("c.txt", "third")};
    recipe.packages = {p};
    return recipe;
}

// Package 30000 into the host directory out, telling outcomes (when not null) each entry's
// outcome and copy result.
uint32_t ExtractInto(VXArchive &archive, const std::string &out, std::vector<std::string> *outcomes = nullptr) {
    auto collect = [](void *context, const VXEntryReport *r) {
        static_cast<std::vector<std::string> *>(context)->push_back(std::to_string(r->outcome) + ":" +
                                                                     std::to_string(r->copyResult));
        return true;
    };
    return archive.extractPackageTo(archive.findPackage(30000), (out + "/").c_str(), outcomes ? +collect : nullptr,
                                    outcomes);
}

} // namespace

TEST_F(LayerFaults, ArchiveBehindA199000ByteStubIsFoundWithAHandfulOfReads) {
    ArchiveRecipe recipe = ThreeEntries();
    recipe.stub = std::string(199000, 's');
    vxtest::WriteFile(dir / "setup.exe", BuildArchive(recipe));
    VXArchive archive;
    ASSERT_EQ(archive.open((dir / "setup.exe").c_str()), 0u);
    archive.close();
    // The scan reads 64 KiB blocks: four of them, then the header, package and file headers.
    EXPECT_LE(state.reads, 16) << "reads";
    EXPECT_LE(state.seeks, 16) << "seeks";
}

TEST_F(LayerFaults, FullDiskLeavesThePartialFileAndTheRestIsWritten) {
    vxtest::WriteFile(dir / "t.vxa", BuildArchive(ThreeEntries()));
    vxtest::MakeDirs(dir / "out");
    state.targetSuffix = "/out/big.bin";
    state.writeBudget = 30000;
    VXArchive archive;
    ASSERT_EQ(archive.open((dir / "t.vxa").c_str()), 0u);
    std::vector<std::string> outcomes;
    EXPECT_EQ(ExtractInto(archive, dir / "out", &outcomes), 0u);
    archive.close();
    std::string diskFull = std::to_string(VX_ENTRY_COPY_FAILED) + ":" + std::to_string(VX_COPY_DISK_FULL);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"0:0", diskFull, "0:0"})) << "ENOSPC is told apart";
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "first");
    EXPECT_EQ(ReadFile(dir / "out/big.bin"), vxtest::MostlyLetters(100000, 6).substr(0, 30000));
    EXPECT_EQ(ReadFile(dir / "out/c.txt"), "third");
}

TEST_F(LayerFaults, ReadErrorInsideAnEntrySkipsItAndTheNextIsReadFromItsPlace) {
    std::string bytes = BuildArchive(ThreeEntries());
    size_t bigData = bytes.find(vxtest::MostlyLetters(100000, 6));
    ASSERT_NE(bigData, std::string::npos);
    vxtest::WriteFile(dir / "t.vxa", bytes);
    vxtest::MakeDirs(dir / "out");
    VXArchive archive;
    ASSERT_EQ(archive.open((dir / "t.vxa").c_str()), 0u);
    state.targetFd = archive.archiveHandle;
    state.failFrom = (long long)bigData + 0x6000; // the second chunk of big.bin fails
    state.failTo = (long long)bigData + 100000;
    EXPECT_EQ(ExtractInto(archive, dir / "out"), 0u);
    archive.close();
    EXPECT_EQ(ReadFile(dir / "out/big.bin"), vxtest::MostlyLetters(100000, 6).substr(0, 0x6000));
    EXPECT_EQ(ReadFile(dir / "out/c.txt"), "third");
}

TEST_F(LayerFaults, AFailedWriteTellsAFullDiskFromOtherErrors) {
    const struct {
        int error;
        uint32_t copyResult;
    } cases[] = {{ENOSPC, VX_COPY_DISK_FULL}, {EDQUOT, VX_COPY_DISK_FULL}, {EIO, VX_COPY_WRITE_ERROR},
                 {EFBIG, VX_COPY_DISK_FULL}}; // past the file-size limit
    vxtest::WriteFile(dir / "t.vxa", BuildArchive(ThreeEntries()));
    vxtest::MakeDirs(dir / "out");
    for (const auto &c : cases) {
        state.targetSuffix = "/out/big.bin";
        state.writeBudget = 0;
        state.writeErrno = c.error;
        VXArchive archive;
        ASSERT_EQ(archive.open((dir / "t.vxa").c_str()), 0u);
        std::vector<std::string> outcomes;
        EXPECT_EQ(ExtractInto(archive, dir / "out", &outcomes), 0u);
        archive.close();
        std::string failed = std::to_string(VX_ENTRY_COPY_FAILED) + ":" + std::to_string(c.copyResult);
        EXPECT_EQ(outcomes, (std::vector<std::string>{"0:0", failed, "0:0"})) << strerror(c.error);
    }
}
