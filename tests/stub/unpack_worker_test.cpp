// The unpack worker on real self-installing files: from the stub itself, the fallback search
// beside it, and what it leaves in the target directory.
#include "stub/stub_fixture.h"
#include "common/case_name.h"

#include "stub/startup.h"
#include "stub/unpack_worker.h"
#include "support/errors.h"
#include "support/pathutil.h"

#include <cstring>

namespace {

const std::vector<std::string> kInstallerFiles = {"vornix.exe", "vornix.hlp", "vornix.ini", "vornix.tmf",
                                                  "vxartl.dll"};

class UnpackWorkerTest : public StubSandbox {
protected:
    void SetUp() override {
        StubSandbox::SetUp();
        MapDrives("C=" + CRoot() + ";D=" + DRoot(), C("DL"));
        strcpy(StubExePath, "C:\\DL\\PKG.EXE");
    }

    // The version text inside the unpacked vornix.exe tells which archive it came from.
    bool UnpackedFrom(const std::string &version) {
        return vxtest::ReadFile(C("TEMP/vornix.exe")).find(InstallerDescription(version)) != std::string::npos;
    }

    std::string CurrentPath() {
        char path[CCHMAXPATH] = "";
        QueryCurrentPath(path);
        return path;
    }
};

TEST_F(UnpackWorkerTest, OwnPackageIsUnpackedWithoutSearchingAndTheTargetBecomesCurrent) {
    MakeSfxWithInstaller(C("DL/PKG.EXE"), "0.9.21");
    MakeSfxWithInstaller(C("DL/a.vxa"), "0.9.30");
    MakeSfxWithInstaller(C("DL/vornix-other.exe"), "0.9.31");

    EXPECT_EQ(UnpackInstaller("C:\\TEMP"), 0u);
    EXPECT_EQ(vxtest::ListDir(C("TEMP")), kInstallerFiles);
    EXPECT_TRUE(UnpackedFrom("0.9.21"));
    EXPECT_EQ(CurrentPath(), "C:\\TEMP");
}

// Each case: the files beside a stub that lacks package 30000, and which one must supply it.
struct FallbackCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files; // name, installer version ("" none, "dir", "junk")
    ULONG expected;
    const char *from; // the version that must be unpacked, or null
};

class FallbackSearch : public UnpackWorkerTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackSearch, FindsTheInstallerBesideTheStub) {
    const FallbackCase &c = GetParam();
    MakeSfxWithInstaller(C("DL/PKG.EXE"), "");
    for (const auto &file : c.files) {
        std::string host = C("DL/" + file.first);
        if (file.second == "dir") {
            vxtest::MakeDirs(host);
            vxtest::WriteFile(host + "/inside", "x");
        } else if (file.second == "junk") {
            vxtest::WriteFile(host, std::string(3000, 'j'));
        } else {
            MakeSfxWithInstaller(host, file.second);
        }
    }
    EXPECT_EQ(UnpackInstaller("C:\\TEMP"), c.expected);
    if (c.from != nullptr) {
        EXPECT_TRUE(UnpackedFrom(c.from));
    }
    if (c.expected != 0) {
        EXPECT_EQ(vxtest::ListDir(C("TEMP")), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackSearch,
    ::testing::Values(
        FallbackCase{"VxaBeforeExe", {{"a.vxa", "0.9.22"}, {"vornix-setup.exe", "0.9.23"}}, 0, "0.9.22"},
        FallbackCase{"VxaInOtherCase", {{"A.VXA", "0.9.22"}}, 0, "0.9.22"},
        FallbackCase{"SelfInstallingExe", {{"vornix-setup.exe", "0.9.23"}}, 0, "0.9.23"},
        FallbackCase{"BrokenFirst", {{"broken.vxa", "junk"}, {"good.vxa", "0.9.24"}}, 0, "0.9.24"},
        FallbackCase{"BrokenLast", {{"good.vxa", "0.9.24"}, {"zbroken.vxa", "junk"}}, 0, "0.9.24"},
        FallbackCase{"VxaWithoutThePackage", {{"a.vxa", ""}, {"vornix-b.exe", "0.9.25"}}, 0, "0.9.25"},
        FallbackCase{"NoCandidate", {{"readme.txt", "junk"}, {"setup.exe", "0.9.26"}}, ERROR_FILE_NOT_FOUND,
                     nullptr},
        FallbackCase{"DirectoryIsNoCandidate", {{"x.vxa", "dir"}}, ERROR_FILE_NOT_FOUND, nullptr},
        FallbackCase{"EveryCandidateFails", {{"a.vxa", "junk"}, {"vornix-a.exe", ""}}, ERROR_FILE_NOT_FOUND,
                     nullptr}),
    vxtest::CaseName<FallbackCase>);

TEST_F(UnpackWorkerTest, StubNamedLikeACandidateIsTriedAndPassedOver) {
    MakeSfxWithInstaller(C("DL/vornix-setup.exe"), "");
    MakeSfxWithInstaller(C("DL/vornix-tools.exe"), "0.9.27");
    strcpy(StubExePath, "C:\\DL\\vornix-setup.exe");

    EXPECT_EQ(UnpackInstaller("C:\\TEMP"), 0u);
    EXPECT_TRUE(UnpackedFrom("0.9.27"));
}

TEST_F(UnpackWorkerTest, PackageWithoutTheExecutableKeepsTheOtherFiles) {
    std::string installer = scratch("no-exe");
    MakeInstallerDir(installer, "");
    MakeArchive(scratch("no-exe.vxa"), {{30000, installer}});
    MakeSfx(C("DL/PKG.EXE"), scratch("no-exe.vxa"));

    // The deletion stops at vornix.exe, the first name, which is not there.
    EXPECT_EQ(UnpackInstaller("C:\\TEMP"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(vxtest::ListDir(C("TEMP")),
              (std::vector<std::string>{"vornix.hlp", "vornix.ini", "vornix.tmf", "vxartl.dll"}));
}

TEST_F(UnpackWorkerTest, RejectedInstallerIsDeleted) {
    struct Case {
        const char *version;
        ULONG expected;
    } cases[] = {
        {"text", ERROR_INVALID_EXE_SIGNATURE},
        {"0.9.13", SFXERR_INSTALLER_TOO_OLD},
    };
    for (const Case &c : cases) {
        std::string installer = scratch(std::string("rejected-") + c.version);
        MakeInstallerDir(installer, c.version);
        MakeArchive(installer + ".vxa", {{30000, installer}});
        MakeSfx(C("DL/PKG.EXE"), installer + ".vxa");
        MakeSfxWithInstaller(C("DL/a.vxa"), "0.9.21"); // not searched: the stub has the package

        EXPECT_EQ(UnpackInstaller("C:\\TEMP"), c.expected) << c.version;
        EXPECT_EQ(vxtest::ListDir(C("TEMP")), std::vector<std::string>{}) << c.version;
    }
}

TEST_F(UnpackWorkerTest, FailuresBeforeTheExtractionAreReportedWithoutSearch) {
    MakeSfxWithInstaller(C("DL/a.vxa"), "0.9.21");
    struct Case {
        const char *name;
        std::string stubBytes; // empty: no stub file at all
        const char *target;
        ULONG expected;
    } cases[] = {
        {"no stub file", "", "C:\\TEMP", SFXERR_OPEN_ARCHIVE},
        {"stub without archive", std::string(5000, 's'), "C:\\TEMP", SFXERR_NO_ARCHIVE},
    };
    for (const Case &c : cases) {
        ::unlink(C("DL/PKG.EXE").c_str());
        if (!c.stubBytes.empty()) vxtest::WriteFile(C("DL/PKG.EXE"), c.stubBytes);
        EXPECT_EQ(UnpackInstaller(c.target), c.expected) << c.name;
        EXPECT_EQ(vxtest::ListDir(C("TEMP")), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(UnpackWorkerTest, MissingTargetDirectoryIsReportedWithoutSearch) {
    MakeSfxWithInstaller(C("DL/PKG.EXE"), "0.9.21");
    EXPECT_EQ(UnpackInstaller("C:\\NOWHERE"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(CurrentPath(), "C:\\DL");
}

} // namespace
