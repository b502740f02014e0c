// The reader under a counted or failing file layer: how many reads the header search costs,
// extraction going on past a full disk and a read error, and a failed write's cause.
#include "archive/vxarchive.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"
#include "testsupport/fail_call.h"
#include "testsupport/layer_reset.h"
#include "testsupport/open_descriptors.h"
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

bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), std::string::npos, end) == 0;
}

// A disk that fills up under one file: it takes budget bytes more (the write at the edge comes
// back short), then every write to it fails with ENOSPC. One test at a time, on one thread.
struct FillingDisk {
    std::string fileSuffix;
    long long budget = 0;
};
FillingDisk disk;

ssize_t FillingWrite(int fd, const void *buffer, size_t count) {
    if (!EndsWith(vxtest::DescriptorPath(fd), disk.fileSuffix)) return Os2RealSyscalls().write(fd, buffer, count);
    if (disk.budget == 0) {
        errno = ENOSPC;
        return -1;
    }
    size_t part = count < size_t(disk.budget) ? count : size_t(disk.budget);
    ssize_t n = Os2RealSyscalls().write(fd, buffer, part);
    if (n > 0) disk.budget -= n;
    return n;
}

class LayerFaults : public ::testing::Test {
protected:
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

// An entry's outcome and copy result as ExtractInto tells them: "outcome:copy result".
std::string Told(VXEntryOutcome outcome, VXCopyResult copyResult) {
    return std::to_string(uint32_t(outcome)) + ":" + std::to_string(uint32_t(copyResult));
}

// Package 30000 into the host directory out, telling outcomes (when not null) each entry's
// outcome and copy result.
uint32_t ExtractInto(VXArchive &archive, const std::string &out, std::vector<std::string> *outcomes = nullptr) {
    auto collect = [](void *context, const VXEntryReport *r) {
        static_cast<std::vector<std::string> *>(context)->push_back(Told(r->outcome, r->copyResult));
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
    vxtest::CountCalls reads(vxtest::Call::read);
    vxtest::CountCalls seeks(vxtest::Call::lseek);
    VXArchive archive;
    ASSERT_EQ(archive.open((dir / "setup.exe").c_str()), 0u);
    archive.close();
    // The scan reads 64 KiB blocks: four of them, then the header, package and file headers.
    EXPECT_LE(reads.calls(), 16) << "reads";
    EXPECT_LE(seeks.calls(), 16) << "seeks";
}

TEST_F(LayerFaults, FullDiskLeavesThePartialFileAndTheRestIsWritten) {
    vxtest::WriteFile(dir / "t.vxa", BuildArchive(ThreeEntries()));
    vxtest::MakeDirs(dir / "out");
    disk = {"/out/big.bin", 30000};
    vxtest::ReplaceCall filling(&Os2Syscalls::write, FillingWrite);
    VXArchive archive;
    ASSERT_EQ(archive.open((dir / "t.vxa").c_str()), 0u);
    std::vector<std::string> outcomes;
    EXPECT_EQ(ExtractInto(archive, dir / "out", &outcomes), 0u);
    archive.close();
    std::string diskFull = Told(VX_ENTRY_COPY_FAILED, VX_COPY_DISK_FULL);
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
    const int archiveFd = archive.archiveHandle;
    const long long failFrom = (long long)bigData + 0x6000; // the second chunk of big.bin fails
    const long long failTo = (long long)bigData + 100000;
    vxtest::FailCall readError(vxtest::Call::read, EIO);
    readError.onlyIf([&](const vxtest::CallSeen &read) {
        if (read.descriptor != archiveFd) return false;
        off_t at = Os2RealSyscalls().lseek(read.descriptor, 0, SEEK_CUR);
        return at >= failFrom && at < failTo;
    });
    EXPECT_EQ(ExtractInto(archive, dir / "out"), 0u);
    archive.close();
    EXPECT_EQ(ReadFile(dir / "out/big.bin"), vxtest::MostlyLetters(100000, 6).substr(0, 0x6000));
    EXPECT_EQ(ReadFile(dir / "out/c.txt"), "third");
}

TEST_F(LayerFaults, AFailedWriteTellsAFullDiskFromOtherErrors) {
    const struct {
        int error;
        VXCopyResult copyResult;
    } cases[] = {{ENOSPC, VX_COPY_DISK_FULL}, {EDQUOT, VX_COPY_DISK_FULL}, {EIO, VX_COPY_WRITE_ERROR},
                 {EFBIG, VX_COPY_DISK_FULL}}; // past the file-size limit
    vxtest::WriteFile(dir / "t.vxa", BuildArchive(ThreeEntries()));
    vxtest::MakeDirs(dir / "out");
    for (const auto &c : cases) {
        vxtest::FailCall failedWrite(vxtest::Call::write, c.error);
        failedWrite.onPathIf([](const std::string &path) { return EndsWith(path, "/out/big.bin"); });
        VXArchive archive;
        ASSERT_EQ(archive.open((dir / "t.vxa").c_str()), 0u);
        std::vector<std::string> outcomes;
        EXPECT_EQ(ExtractInto(archive, dir / "out", &outcomes), 0u);
        archive.close();
        std::string failed = Told(VX_ENTRY_COPY_FAILED, c.copyResult);
        EXPECT_EQ(outcomes, (std::vector<std::string>{"0:0", failed, "0:0"})) << strerror(c.error);
    }
}
