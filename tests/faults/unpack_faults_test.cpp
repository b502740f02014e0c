// Fault sweep over the unpack worker's ExtractInstaller on a self-installing file: open,
// extraction and the probe of the unpacked VORNIX.EXE, with every allocation, open, read, seek
// and write failing in turn. The unpack is all or nothing: success means every file of the
// package is in the target whole (and the probe accepts VORNIX.EXE); any failure leaves the
// target empty. A failed write (the fault says ENOSPC) is a full disk, a failed read of an
// entry's data a read fault. Nothing stays open.
#define INCL_DOSERRORS
#include <os2.h>

#include "testsupport/fault_injection.h"
#include "stub/unpack_worker.h"
#include "stub/version_probe.h"
#include "support/errors.h"
#include "support/pathutil.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"
#include "testsupport/open_descriptors.h"
#include "testsupport/sandbox.h"
#include "tools/mklx/lx_image.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <stdio.h>
#include <unistd.h>

using vxfault::Fault;

namespace {

// The codes ExtractInstaller may give when one call fails: the reader's, or the probe's (the
// system's code for a failed open, seek or read of VORNIX.EXE, or a rejected executable).
const std::set<ULONG> kAllowed = {0,
                                  SFXERR_NO_MEMORY,
                                  SFXERR_SCRIPT,
                                  SFXERR_OPEN_ARCHIVE,
                                  SFXERR_NO_ARCHIVE,
                                  SFXERR_HEADER_READ,
                                  SFXERR_SEEK,
                                  ERROR_FILE_NOT_FOUND,
                                  ERROR_ACCESS_DENIED,
                                  ERROR_GEN_FAILURE,
                                  ERROR_INVALID_PARAMETER,
                                  ERROR_NEGATIVE_SEEK,
                                  ERROR_INVALID_DATA,
                                  ERROR_INVALID_EXE_SIGNATURE,
                                  ERROR_DISK_FULL,
                                  ERROR_READ_FAULT};

class UnpackFaults : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        startDir = cwd;
        vxtest::MakeDirs(target());
        vxtest::ArchiveRecipe recipe;
        recipe.script = "install\n";
        recipe.packages = {vxtest::PackageRecipe{30000, files}};
        std::string error;
        ASSERT_TRUE(vxtest::WriteArchive(dir / "a.vxa", recipe, &error)) << error;
        ASSERT_TRUE(vxtest::WriteSelfInstalling(std::string(5000, 'S'), dir / "a.vxa", dir / "setup.exe", &error))
            << error;
    }
    void TearDown() override { ChangeDirectory(("C:" + startDir).c_str()); }

    std::string target() const { return dir / "target"; }

    // The whole package in the target, byte for byte, but for a file skipped (absent).
    bool Complete(const std::string &skipped) const {
        std::vector<std::string> names;
        for (const vxtest::EntryRecipe &file : files) {
            std::string path = target() + "/" + file.name;
            if (file.name == skipped) continue;
            if (!vxtest::FileExists(path) || vxtest::ReadFile(path) != file.data) return false;
            names.push_back(file.name);
        }
        std::sort(names.begin(), names.end());
        return vxtest::ListDir(target()) == names;
    }

    const std::vector<vxtest::EntryRecipe> files = {
        {"vornix.exe", mklx::BuildLxImage({"@#Vornix Project:0.9.21#@Vornix installer"}), VX_METHOD_BZIP2},
        {"vxartl.dll", vxtest::LetterRuns(30000, 9), VX_METHOD_BZIP2},
        {"vornix.hlp", "help"},
        {"vornix.tmf", "messages"},
        {"vornix.ini", "ini"},
    };
    vxtest::ScratchDir dir;
    std::string startDir;
};

} // namespace

TEST_F(UnpackFaults, EveryFailingCallEndsWithACodeAndLeavesTheWholePackageOrNothing) {
    std::string archive = "C:" + dir / "setup.exe", targetDir = "C:" + target();
    vxtest::ArchiveLayout layout;
    ASSERT_TRUE(vxtest::ReadLayout(dir / "setup.exe", &layout));
    // A read of an entry's data, as opposed to a header read or the probe's.
    auto inEntryData = [&layout](const vxfault::FaultHit &hit) {
        if (hit.path.size() < 10 || hit.path.compare(hit.path.size() - 10, 10, "/setup.exe") != 0) return false;
        for (const vxtest::EntryLayout &entry : layout.packages[0])
            if (hit.position >= (long long)entry.data && hit.position < (long long)(entry.data + entry.compSize))
                return true;
        return false;
    };
    int injected = 0, dataReads = 0;
    for (Fault kind : {Fault::Allocation, Fault::Open, Fault::Read, Fault::Seek, Fault::Write}) {
        for (int k = 1;; k++) {
            for (const std::string &name : vxtest::ListDir(target())) unlink((target() + "/" + name).c_str());
            int descriptors = vxtest::OpenDescriptorCount();
            vxfault::ArmFault(kind, k);
            ULONG result = ExtractInstaller(archive.c_str(), targetDir.c_str());
            vxfault::DisarmFault();
            const vxfault::FaultHit &hit = vxfault::LastHit();
            std::string what = std::string(FaultName(kind)) + " " + std::to_string(k) + ": " + hit.describe();
            EXPECT_EQ(vxtest::OpenDescriptorCount(), descriptors) << what;
            EXPECT_TRUE(kAllowed.count(result)) << what << " gave " << result;
            if (kind == Fault::Write && hit.fired) { EXPECT_EQ(result, ULONG(ERROR_DISK_FULL)) << what; }
            if (kind == Fault::Read && inEntryData(hit)) {
                EXPECT_EQ(result, ULONG(ERROR_READ_FAULT)) << what;
                dataReads++;
            }
            // A file that cannot be created (but for a full disk) is skipped, as before.
            std::string skipped;
            if (kind == Fault::Open && hit.path.compare(0, target().size() + 1, target() + "/") == 0)
                skipped = hit.path.substr(target().size() + 1);
            VersionInfo version = {0, 0, 0, 0};
            if (result == 0) {
                EXPECT_TRUE(Complete(skipped)) << what;
                EXPECT_EQ(ProbeExeVersion((target() + "/vornix.exe").c_str(), &version, nullptr), 0u) << what;
            } else if (skipped.empty()) {
                EXPECT_EQ(vxtest::ListDir(target()), std::vector<std::string>()) << what << " gave " << result;
            }
            if (!hit.fired) {
                EXPECT_EQ(result, 0u) << FaultName(kind);
                EXPECT_GT(k, 1) << "no call of kind " << FaultName(kind);
                break;
            }
            injected++;
        }
    }
    printf("[ faults   ] %d faults injected into the unpack worker\n", injected);
    EXPECT_GT(dataReads, 0) << "no read of an entry's data failed";
}
