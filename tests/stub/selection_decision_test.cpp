// The installer selection's decision as the table it is: from the lookup's and the probe's
// results, the installed version and the unpacking's result, which copy runs and which message
// shows. The job that carries it out is tested end to end in tests/e2e/selection_test.cpp.
#include "stub/selection.h"

#include "support/errors.h"

#include <gtest/gtest.h>

namespace {

const ULONG NOT_RUN = 0xFFFFFFFFu; // the column's step does not happen in that row

struct Row {
    const char *name;
    ULONG lookup, probe;
    VersionInfo installed;
    bool versionText;     // the probe read a version text
    ULONG unpack;         // NOT_RUN: no unpacking is asked for
    InstallerChoice run;
    SelectionMessage message;
    bool deleteEntry;
    ULONG code;           // the code of the generic message
};

const VersionInfo V0_9_20 = {0, 9, 20, 0};
const VersionInfo V1_0_0 = {1, 0, 0, 0};
const VersionInfo V0_9_19 = {0, 9, 19, 7};
const VersionInfo V0_9_13 = {0, 9, 13, 0};
const VersionInfo NONE = {0, 0, 0, 0};

const Row kRows[] = {
    {"InstalledCurrent", 0, 0, V0_9_20, true, NOT_RUN, RUN_INSTALLED, MESSAGE_NONE, false, 0},
    {"InstalledNewer", 0, 0, V1_0_0, true, NOT_RUN, RUN_INSTALLED, MESSAGE_NONE, false, 0},
    {"InstalledOlderUnpacks", 0, 0, V0_9_19, true, 0, RUN_EMBEDDED, MESSAGE_NONE, false, 0},
    {"InstalledWithoutSignatureUnpacks", 0, 0, NONE, false, 0, RUN_EMBEDDED, MESSAGE_NONE, false, 0},
    {"InstalledOlderUnpackMissing", 0, 0, V0_9_19, true, ERROR_FILE_NOT_FOUND, RUN_INSTALLED, MESSAGE_NONE, false, 0},
    {"InstalledOlderUnpackFails", 0, 0, V0_9_19, true, ERROR_DISK_FULL, RUN_INSTALLED, MESSAGE_NONE, false, 0},
    {"TooOldUnpacks", 0, SFXERR_INSTALLER_TOO_OLD, V0_9_13, true, 0, RUN_EMBEDDED, MESSAGE_NONE, false, 0},
    {"TooOldUnpackMissing", 0, SFXERR_INSTALLER_TOO_OLD, V0_9_13, true, ERROR_FILE_NOT_FOUND, RUN_NONE,
     MESSAGE_TOO_OLD, false, ERROR_FILE_NOT_FOUND},
    {"TooOldUnpackFails", 0, SFXERR_INSTALLER_TOO_OLD, V0_9_13, true, ERROR_INVALID_DATA, RUN_NONE, MESSAGE_GENERIC,
     false, ERROR_INVALID_DATA},
    {"NotRegisteredUnpacks", SFXERR_NOT_REGISTERED, NOT_RUN, NONE, false, 0, RUN_EMBEDDED, MESSAGE_NONE, false, 0},
    {"NotRegisteredUnpackMissing", SFXERR_NOT_REGISTERED, NOT_RUN, NONE, false, ERROR_FILE_NOT_FOUND, RUN_NONE,
     MESSAGE_INSTALL_FIRST, false, ERROR_FILE_NOT_FOUND},
    {"NotRegisteredUnpackFails", SFXERR_NOT_REGISTERED, NOT_RUN, NONE, false, SFXERR_NO_MEMORY, RUN_NONE,
     MESSAGE_GENERIC, false, SFXERR_NO_MEMORY},
    {"LookupFails", ERROR_PATH_NOT_FOUND, NOT_RUN, NONE, false, NOT_RUN, RUN_NONE, MESSAGE_INVALID_DIRECTORY, true,
     ERROR_PATH_NOT_FOUND},
    {"ProbeFails", 0, ERROR_INVALID_EXE_SIGNATURE, NONE, false, NOT_RUN, RUN_NONE, MESSAGE_INVALID_DIRECTORY, true,
     ERROR_INVALID_EXE_SIGNATURE},
    {"ProbeCannotRead", 0, ERROR_FILE_NOT_FOUND, NONE, false, NOT_RUN, RUN_NONE, MESSAGE_INVALID_DIRECTORY, true,
     ERROR_FILE_NOT_FOUND},
};

class SelectionDecisionTable : public ::testing::TestWithParam<Row> {};

TEST_P(SelectionDecisionTable, GivesTheRowsCopyAndMessage) {
    const Row &row = GetParam();
    // A probe that is not run leaves its code at 0, as the job passes it.
    ULONG probe = row.probe == NOT_RUN ? NO_ERROR : row.probe;
    SelectionDecision d = DecideBeforeUnpack(row.lookup, probe, row.installed);
    EXPECT_EQ(d.unpack, row.unpack != NOT_RUN);
    EXPECT_EQ(d.deleteProfileEntry, row.deleteEntry);
    if (d.unpack) d = DecideAfterUnpack(d, row.unpack, row.versionText);
    EXPECT_FALSE(d.unpack);
    EXPECT_EQ(d.run, row.run);
    EXPECT_EQ(d.message, row.message);
    EXPECT_EQ(d.deleteProfileEntry, row.deleteEntry);
    if (d.message != MESSAGE_NONE) {
        EXPECT_EQ(d.code, row.code);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SelectionDecisionTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// A lookup that fails leaves whatever the probe would have said out of the decision.
TEST(SelectionDecision, TheProbeCountsOnlyAfterASuccessfulLookup) {
    SelectionDecision d = DecideBeforeUnpack(SFXERR_NOT_REGISTERED, ERROR_INVALID_EXE_SIGNATURE, NONE);
    EXPECT_TRUE(d.unpack);
    EXPECT_FALSE(d.deleteProfileEntry);
    EXPECT_EQ(d.run, RUN_NONE);
}

} // namespace
