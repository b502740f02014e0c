/*
 * Builds the input of the stub tests in layers: a directory of installer files, an archive packed
 * from such directories, and a self-installing file with that archive behind a stub.
 * MakeSfxWithInstaller runs all the layers, and a test that needs an unusual package calls them
 * one by one. The vxa program does the packing, so it has to be built first. A failed ASSERT ends
 * only the helper it is in, and the caller carries on.
 */
#include "stub/stub_fixture.h"

#include "tools/mklx/lx_image.h"

#include <gtest/gtest.h>

std::string InstallerDescription(const std::string &version) {
    return "@#Vornix Project:" + version + "#@Vornix installer";
}

void StubSandbox::SetUp() {
    DriveSandbox::SetUp();
    vxtest::MakeDirs(C("DL"));
    vxtest::MakeDirs(C("TEMP"));
}

void StubSandbox::MakeInstallerDir(const std::string &hostDir, const std::string &version) {
    vxtest::MakeDirs(hostDir);
    if (version == "text") {
        vxtest::WriteFile(hostDir + "/vornix.exe", "not an executable\n");
    } else if (!version.empty()) {
        vxtest::WriteFile(hostDir + "/vornix.exe", mklx::BuildLxImage({InstallerDescription(version)}));
    }
    const char *others[] = {"vxartl.dll", "vornix.hlp", "vornix.tmf", "vornix.ini"};
    // The version goes into the text, so these files also differ from one installer to another.
    for (const char *name : others) vxtest::WriteFile(hostDir + "/" + name, std::string(name) + " of " + version);
}

void StubSandbox::MakeArchive(const std::string &hostArchive,
                              const std::vector<std::pair<int, std::string>> &packages) {
    std::vector<std::string> argv = {vxtest::BinPath("vxa"), "create", hostArchive};
    for (const auto &package : packages) {
        argv.push_back("--package");
        argv.push_back(std::to_string(package.first));
        argv.push_back(package.second);
    }
    auto made = vxtest::Run(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

void StubSandbox::MakeSfx(const std::string &hostOut, const std::string &hostArchive) {
    std::string stub = scratch("stand-in-stub");
    vxtest::WriteFile(stub, "MZ" + std::string(4094, '\x90')); // a program, as vxa sfx asks of a stub
    auto made = vxtest::Run({vxtest::BinPath("vxa"), "sfx", stub, hostArchive, hostOut});
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

void StubSandbox::MakeSfxWithInstaller(const std::string &hostOut, const std::string &version) {
    // A fresh number for each call keeps the scratch names apart when one test makes several
    // files.
    std::string tag = std::to_string(++serial_);
    std::string sample = scratch("sample" + tag);
    vxtest::MakeDirs(sample);
    vxtest::WriteFile(sample + "/readme.txt", "sample\n");
    std::vector<std::pair<int, std::string>> packages = {{1, sample}};
    if (!version.empty()) {
        std::string installer = scratch("installer" + tag);
        MakeInstallerDir(installer, version);
        // Placed ahead of package 1 in the vxa arguments.
        packages.insert(packages.begin(), {30000, installer});
    }
    std::string archive = scratch("archive" + tag + ".vxa");
    MakeArchive(archive, packages);
    MakeSfx(hostOut, archive);
}
