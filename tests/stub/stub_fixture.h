// Fixtures for the stub's in-process tests: two drives on scratch directories, installers made
// with mklx's LX writer and archives made with vxa.
#pragma once

#include "testsupport/drive_sandbox.h"

#include <string>
#include <vector>

// The module description of an installer of this version.
std::string InstallerDescription(const std::string &version);

class StubSandbox : public DriveSandbox {
protected:
    void SetUp() override;

    // Writes the five installer files into hostDir, vornix.exe an LX file of this version.
    // An empty version leaves vornix.exe out; "text" makes it no executable at all.
    void MakeInstallerDir(const std::string &hostDir, const std::string &version);
    // vxa create with packages given as {number, host directory}.
    void MakeArchive(const std::string &hostArchive, const std::vector<std::pair<int, std::string>> &packages);
    // A self-installing file: a small stand-in stub with the archive behind it.
    void MakeSfx(const std::string &hostOut, const std::string &hostArchive);
    // A self-installing file whose archive holds the installer at this version (package 30000)
    // and a package 1, or only package 1 when version is empty.
    void MakeSfxWithInstaller(const std::string &hostOut, const std::string &version);

    std::string scratch(const std::string &name) const { return work_ / name; }

private:
    vxtest::ScratchDir work_;
    int serial_ = 0;
};
