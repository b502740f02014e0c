// Fault sweeps over VXArchive::open and extractPackage: for every allocation, open, read, seek
// and write they make, a run in which exactly that call fails. Each run must end with the code
// given for that failure (or skip just the entry it hit), close what it opened and leak nothing.
#include "archive/vxarchive.h"
#include "testsupport/open_descriptors.h"
#include "testsupport/sandbox.h"
#include "testsupport/fault_injection.h"
#include "support/errors.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/data_patterns.h"
#include "testsupport/sandbox.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

using vxtest::ArchiveLayout;
using vxtest::ArchiveRecipe;
using vxtest::EntryLayout;
using vxfault::Fault;
using vxfault::FaultHit;
using vxtest::EntryRecipe;
using vxtest::PackageRecipe;

namespace {

const Fault kOpenFaults[] = {Fault::Allocation, Fault::Open, Fault::Read, Fault::Seek};
const Fault kExtractFaults[] = {Fault::Allocation, Fault::Open, Fault::Read, Fault::Seek, Fault::Write};
const char kUnsafeName[] = "..\\evil.txt";

// The archives of the sweeps: revision 3 with stored entries, and revision 4 with bzip2 entries
// (one of several 0x6000-byte chunks), an entry the reader refuses to write, a script and
// extended data. Both are extracted into out/.
ArchiveRecipe StoredRevision3() {
    ArchiveRecipe recipe;
    recipe.revision = 3;
    recipe.script = "install everything\n";
    recipe.packages = {PackageRecipe{7, {EntryRecipe{"other.txt", "other"}}},
                     PackageRecipe{30000, {EntryRecipe{"vornix.exe", vxtest::LetterRuns(1000, 1)},
                                         EntryRecipe{"vxartl.dll", vxtest::LetterRuns(40000, 2)}}}};
    return recipe;
}

ArchiveRecipe Bzip2Revision4() {
    ArchiveRecipe recipe;
    recipe.revision = 4;
    recipe.script = vxtest::LetterRuns(3000, 3);
    recipe.extended = "extended data";
    recipe.packages = {PackageRecipe{30000, {EntryRecipe{"vornix.exe", vxtest::LetterRuns(200000, 4), VX_METHOD_BZIP2},
                                         EntryRecipe{kUnsafeName, "must never be written"},
                                         EntryRecipe{"vornix.hlp", vxtest::LetterRuns(5000, 5), VX_METHOD_BZIP2},
                                         EntryRecipe{"vornix.ini", ""}}}};
    return recipe;
}

bool IsEntryHeader(const ArchiveLayout &layout, long long position) {
    for (const auto &package : layout.packages)
        for (const EntryLayout &entry : package)
            if ((long long)entry.header == position) return true;
    return false;
}

// The code open must give when the k-th call of kind failed as hit describes. The first read
// and seek of a file of 572 bytes or more belong to the probe, whose failure the scan makes good;
// a read at the end of the file only confirms the end.
uint32_t ExpectedOpenCode(Fault kind, int k, const FaultHit &hit, const ArchiveLayout &layout) {
    bool probe = k == 1 && layout.length >= 572;
    switch (kind) {
    case Fault::Allocation: return hit.inBzip2 ? uint32_t(SFXERR_SCRIPT) : uint32_t(SFXERR_NO_MEMORY);
    case Fault::Open: return SFXERR_OPEN_ARCHIVE;
    case Fault::Read:
        if (probe || hit.position >= (long long)layout.length) return 0;
        if (hit.position >= (long long)layout.packageTable &&
            hit.position < (long long)(layout.packageTable + 48 * layout.packageCount))
            return SFXERR_HEADER_READ;
        return IsEntryHeader(layout, hit.position) ? SFXERR_HEADER_READ : SFXERR_NO_ARCHIVE;
    case Fault::Seek:
        if (probe) return 0;
        // The seek behind a revision-4 extension is not tested: when the file already stands
        // there nothing is lost, otherwise the script read that follows fails.
        if (layout.revision == 4 && hit.target == (long long)layout.scriptStart)
            return hit.position == hit.target ? 0u : uint32_t(SFXERR_NO_ARCHIVE);
        return SFXERR_SEEK;
    case Fault::Write: break;
    }
    return 0xFFFFFFFF;
}

// One package's entries and what each should hold after extraction.
struct Expected {
    std::vector<EntryLayout> entries;
    std::vector<std::string> contents;
};

class ArchiveFaults : public ::testing::Test {
protected:
    void SetUp() override { vxtest::MakeDirs(out()); }
    std::string out() const { return dir / "out"; }

    void Write(const ArchiveRecipe &recipe, const std::string &name) {
        std::string error;
        ASSERT_TRUE(vxtest::WriteArchive(dir / name, recipe, &error)) << error;
    }

    void ClearOutput() {
        for (const std::string &name : vxtest::ListDir(out())) unlink((out() + "/" + name).c_str());
    }

    // Sweeps k over every call of each kind that open makes on path.
    void SweepOpen(const std::string &path) {
        ArchiveLayout layout;
        ASSERT_TRUE(vxtest::ReadLayout(path, &layout));
        for (Fault kind : kOpenFaults) {
            for (int k = 1;; k++) {
                int descriptors = vxtest::OpenDescriptorCount();
                uint32_t result;
                {
                    VXArchive archive;
                    vxfault::ArmFault(kind, k);
                    result = archive.open(path.c_str());
                    vxfault::DisarmFault();
                    if (result == 0) archive.close();
                }
                const FaultHit &hit = vxfault::LastHit();
                EXPECT_EQ(vxtest::OpenDescriptorCount(), descriptors) << FaultName(kind) << " " << k;
                if (!hit.fired) {
                    EXPECT_EQ(result, 0u) << FaultName(kind) << " sweep ended without a fault";
                    EXPECT_GT(k, 1) << "open made no call of kind " << FaultName(kind);
                    break;
                }
                injected++;
                bzip2Allocations += hit.inBzip2;
                EXPECT_EQ(result, ExpectedOpenCode(kind, k, hit, layout))
                    << "open, " << FaultName(kind) << " " << k << " failed: " << hit.describe();
            }
        }
    }

    // Sweeps k over every call of each kind that the extraction of package number into out/
    // makes on an opened path.
    void SweepExtract(const std::string &path, uint16_t number, const Expected &expected) {
        VXArchive archive;
        ASSERT_EQ(archive.open(path.c_str()), 0u);
        std::string prefix = out() + "/";
        const VXPackHeader *package = archive.findPackage(number);
        for (Fault kind : kExtractFaults) {
            for (int k = 1;; k++) {
                ClearOutput();
                int descriptors = vxtest::OpenDescriptorCount();
                vxfault::ArmFault(kind, k);
                uint32_t result = archive.extractPackageTo(package, prefix.c_str(), nullptr, nullptr);
                vxfault::DisarmFault();
                const FaultHit &hit = vxfault::LastHit();
                std::string what = std::string(FaultName(kind)) + " " + std::to_string(k) + " failed: " + hit.describe();
                EXPECT_EQ(vxtest::OpenDescriptorCount(), descriptors) << what;
                EXPECT_FALSE(vxtest::FileExists(dir / "evil.txt")) << what;
                if (!hit.fired) {
                    EXPECT_EQ(result, 0u);
                    CheckOutputs(expected, nullptr, what);
                    EXPECT_GT(k, 1) << "extraction made no call of kind " << FaultName(kind);
                    break;
                }
                injected++;
                bzip2Allocations += hit.inBzip2;
                const EntryLayout *damaged = nullptr;
                EXPECT_EQ(result, ExpectedExtractCode(kind, hit, expected, &damaged)) << what;
                if (result == 0) CheckOutputs(expected, kind == Fault::Allocation ? nullptr : damaged, what,
                                              kind == Fault::Allocation);
            }
        }
        archive.close();
    }

    // The code extraction must give, and the entry whose output the failure may spoil.
    uint32_t ExpectedExtractCode(Fault kind, const FaultHit &hit, const Expected &expected, const EntryLayout **damaged) {
        for (const EntryLayout &entry : expected.entries) {
            bool inData = hit.position >= (long long)entry.data && hit.position < (long long)(entry.data + entry.compSize);
            bool ownsFile = hit.path == out() + "/" + entry.name;
            switch (kind) {
            case Fault::Read:
                if (hit.position == (long long)entry.header) return SFXERR_HEADER_READ;
                if (inData) {
                    *damaged = &entry;
                    return 0;
                }
                break;
            case Fault::Open:
            case Fault::Write:
                if (ownsFile) {
                    *damaged = &entry;
                    return 0;
                }
                break;
            case Fault::Seek:
                if (hit.whence == SEEK_SET && hit.target == (long long)expected.entries[0].header) return SFXERR_SEEK;
                // The position of the data is needed only to skip an entry that was not written.
                if (hit.whence == SEEK_CUR && hit.position == (long long)entry.data)
                    return entry.name == kUnsafeName ? uint32_t(SFXERR_SEEK) : 0u;
                if (hit.whence == SEEK_SET && hit.target == (long long)(entry.data + entry.compSize)) return SFXERR_SEEK;
                break;
            case Fault::Allocation: return 0; // a copy buffer or the decompressor: that entry is skipped
            }
        }
        return 0; // a read that only confirms the end of the file
    }

    // Every written entry holds its data, except the damaged one (or, for an allocation, any
    // one entry); the refused entry never exists.
    void CheckOutputs(const Expected &expected, const EntryLayout *damaged, const std::string &what,
                      bool anyOne = false) {
        int spoiled = 0;
        for (size_t i = 0; i < expected.entries.size(); i++) {
            const EntryLayout &entry = expected.entries[i];
            if (entry.name == kUnsafeName || &entry == damaged) continue;
            std::string file = out() + "/" + entry.name;
            bool intact = vxtest::FileExists(file) && vxtest::ReadFile(file) == expected.contents[i];
            if (!intact && anyOne && spoiled++ == 0) continue;
            EXPECT_TRUE(intact) << entry.name << " after " << what;
        }
    }

    Expected ExpectedOf(const std::string &path, const ArchiveRecipe &recipe, uint16_t number) {
        ArchiveLayout layout;
        Expected expected;
        EXPECT_TRUE(vxtest::ReadLayout(path, &layout));
        for (size_t p = 0; p < recipe.packages.size(); p++) {
            if (recipe.packages[p].number != number) continue;
            expected.entries = layout.packages[p];
            for (const EntryRecipe &file : recipe.packages[p].files) expected.contents.push_back(file.data);
        }
        return expected;
    }

    void TearDown() override {
        printf("[ faults   ] %d faults injected, %d of them into bzip2's allocations\n", injected, bzip2Allocations);
    }

    vxtest::ScratchDir dir;
    int injected = 0;
    int bzip2Allocations = 0;
};

} // namespace

TEST_F(ArchiveFaults, EveryFailingCallOfOpenEndsWithItsCode) {
    Write(StoredRevision3(), "r3.vxa");
    Write(Bzip2Revision4(), "r4.vxa");
    SweepOpen(dir / "r3.vxa");
    SweepOpen(dir / "r4.vxa");
    EXPECT_GT(bzip2Allocations, 0) << "the script's decompressor never failed";
}

TEST_F(ArchiveFaults, EveryFailingCallOfOpenOnASelfInstallingFileEndsWithItsCode) {
    Write(Bzip2Revision4(), "r4.vxa");
    std::string error;
    ASSERT_TRUE(vxtest::WriteSelfInstalling(std::string(3000, 'S'), dir / "r4.vxa", dir / "setup.exe", &error))
        << error;
    SweepOpen(dir / "setup.exe");
}

TEST_F(ArchiveFaults, EveryFailingCallOfExtractionStopsWithItsCodeOrSkipsOnlyItsEntry) {
    ArchiveRecipe stored = StoredRevision3(), packed = Bzip2Revision4();
    Write(stored, "r3.vxa");
    Write(packed, "r4.vxa");
    SweepExtract(dir / "r3.vxa", 30000, ExpectedOf(dir / "r3.vxa", stored, 30000));
    SweepExtract(dir / "r4.vxa", 30000, ExpectedOf(dir / "r4.vxa", packed, 30000));
    EXPECT_GT(bzip2Allocations, 0) << "no entry's decompressor failed";
}
