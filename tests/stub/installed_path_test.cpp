// The lookup of the installed installer: the profile entry "Vornix" / "Path" and the test
// that VORNIX.EXE is in the directory it names, on drives of a sandbox.
#define INCL_DOS
#define INCL_WINSHELLDATA
#include <os2.h>

#include "testsupport/layer_reset.h"
#include "testsupport/sandbox.h"
#include "testsupport/drive_sandbox.h"
#include "stub/installed_path.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using vxtest::MakeDirs;
using vxtest::ReadFile;
using vxtest::WriteFile;

class InstalledPath : public DriveSandbox {
protected:
    void SetUp() override {
        DriveSandbox::SetUp();
        vxtest::ResetLayerForTests();
    }
    void TearDown() override {
        vxtest::ResetLayerForTests();
        DriveSandbox::TearDown();
    }

    static void Register(const std::string &value) {
        ASSERT_EQ(PrfWriteProfileString(HINI_USERPROFILE, "Vornix", "Path", value.c_str()), TRUE) << value;
    }

    struct Lookup {
        ULONG rc;
        std::string directory;
    };
    // Looks up with a CCHMAXPATH buffer full of '#', as the stub's callers pass it.
    static Lookup Query() {
        char directory[CCHMAXPATH];
        std::memset(directory, '#', sizeof directory);
        ULONG rc = QueryInstalledPath(directory, sizeof directory);
        const void *end = std::memchr(directory, '\0', sizeof directory);
        return {rc, end != nullptr ? std::string(directory) : std::string("<no terminator>")};
    }

    vxtest::ScratchDir profileDir_;
    std::string ini_ = profileDir_ / "OS2.INI";
    vxtest::ScopedEnv useIni_{"OS2_USER_INI", ini_.c_str()};
};

TEST_F(InstalledPath, NoEntryIsNotRegisteredWithAnEmptyBuffer) {
    WriteFile(C("VORNIX.EXE"), "MZ");
    Lookup none = Query();
    EXPECT_EQ(none.rc, SFXERR_NOT_REGISTERED) << "no profile file";
    EXPECT_EQ(none.directory, "");

    WriteFile(ini_, "[Vornix]\nOther=C:\\\n[Elsewhere]\nPath=C:\\\n");
    Lookup other = Query();
    EXPECT_EQ(other.rc, SFXERR_NOT_REGISTERED) << "the key under another application only";
    EXPECT_EQ(other.directory, "");
}

TEST_F(InstalledPath, ValueIsTestedForVornixExeAndLeftInTheBuffer) {
    WriteFile(C("VORNIX.EXE"), "MZ");
    MakeDirs(C("Apps/Vornix"));
    WriteFile(C("Apps/Vornix/vornix.exe"), "MZ");
    MakeDirs(C("Empty"));
    MakeDirs(D("Odd/VORNIX.EXE"));
    WriteFile(D("File"), "not a directory");
    struct Case {
        const char *value;
        ULONG rc;
    } cases[] = {
        {"C:\\", NO_ERROR},
        {"C:\\Apps\\Vornix", NO_ERROR},
        {"C:\\Apps\\Vornix\\", NO_ERROR},
        {"c:\\APPS\\vornix", NO_ERROR}, // every name matches in another case
        {"D:\\Odd", NO_ERROR},          // what VORNIX.EXE is does not matter
        {"C:\\Empty", ERROR_FILE_NOT_FOUND},
        {"C:\\Empty\\", ERROR_FILE_NOT_FOUND},
        {"C:\\Missing", ERROR_PATH_NOT_FOUND},
        {"D:\\File", ERROR_PATH_NOT_FOUND},
        {"Q:\\Vornix", ERROR_INVALID_DRIVE},
        {"C:", SFXERR_NOT_REGISTERED}, // two characters are too few
        {"C\\", SFXERR_NOT_REGISTERED},
        {"X", SFXERR_NOT_REGISTERED},
        {"", SFXERR_NOT_REGISTERED},
    };
    for (const Case &c : cases) {
        Register(c.value);
        std::string before = ReadFile(ini_);
        Lookup found = Query();
        EXPECT_EQ(found.rc, c.rc) << "value '" << c.value << "'";
        EXPECT_EQ(found.directory, c.value) << "the buffer holds the value as the profile has it";
        EXPECT_EQ(ReadFile(ini_), before) << "the lookup writes nothing to the profile";
    }
}

TEST_F(InstalledPath, DirectoryAndNameAreJoinedWithOneBackslash) {
    // Joined paths of exactly 259 bytes, the longest the system takes: one more byte, such as
    // a second backslash, makes the path too long.
    std::string dir(245, 'v');
    MakeDirs(C(dir));
    WriteFile(C(dir + "/VORNIX.EXE"), "MZ");
    struct Case {
        std::string value;
        ULONG rc;
    } cases[] = {
        {"C:\\" + dir, NO_ERROR},
        {"C:\\" + dir + "\\", NO_ERROR},
        {"C:\\" + dir + "\\\\", ERROR_FILENAME_EXCED_RANGE}, // the limit is real
    };
    for (const Case &c : cases) {
        Register(c.value);
        Lookup found = Query();
        EXPECT_EQ(found.rc, c.rc) << "value of " << c.value.size() << " bytes";
        EXPECT_EQ(found.directory, c.value);
    }
}

} // namespace
