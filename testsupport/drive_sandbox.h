// A sandbox of two drives, C= and D= on scratch directories, for the file tests. It restores
// the host working directory, OS2_DRIVES and the layer's drive state afterwards.
#pragma once

// os2.h gives its groups to the first includer only: ask for all of the control program here.
#define INCL_DOS
#include <os2.h>

#include "testsupport/layer_reset.h"
#include "testsupport/sandbox.h"
#include "platform/posix/core/hostpath.h"
#include "platform/posix/core/syscalls.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <unistd.h>

class DriveSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = cwd;
        const char *drives = std::getenv("OS2_DRIVES");
        hadDrives_ = drives != nullptr;
        if (hadDrives_) savedDrives_ = drives;
        char cRoot[PATH_MAX], dRoot[PATH_MAX];
        ASSERT_NE(::realpath(c_.path().c_str(), cRoot), nullptr);
        ASSERT_NE(::realpath(d_.path().c_str(), dRoot), nullptr);
        cRoot_ = cRoot;
        dRoot_ = dRoot;
        MapDrives("C=" + cRoot_ + ";D=" + dRoot_, cRoot_);
    }

    void TearDown() override {
        EXPECT_EQ(::chdir(savedCwd_.c_str()), 0);
        if (hadDrives_) ::setenv("OS2_DRIVES", savedDrives_.c_str(), 1);
        else ::unsetenv("OS2_DRIVES");
        vxtest::ResetLayerForTests();
    }

    // Starts the layer afresh with this map, the host working directory at startDir.
    void MapDrives(const std::string &map, const std::string &startDir) {
        ::setenv("OS2_DRIVES", map.c_str(), 1);
        ASSERT_EQ(::chdir(startDir.c_str()), 0) << startDir;
        vxtest::ResetLayerForTests();
    }

    // What a test finds on its drives: "C:Dir/Sub/" is a directory, "D:data/x.bin" a file that
    // holds text; each with the directories above it.
    struct Entry {
        const char *path;
        const char *text = "";
    };
    void Lay(std::initializer_list<Entry> entries) const {
        for (const Entry &e : entries) {
            std::string host = (e.path[0] == 'D' ? dRoot_ : cRoot_) + "/" + (e.path + 2);
            if (host.back() == '/') {
                vxtest::MakeDirs(host);
                continue;
            }
            vxtest::MakeDirs(host.substr(0, host.rfind('/')));
            vxtest::WriteFile(host, e.text);
        }
    }

    static std::string HostCwd() {
        char cwd[PATH_MAX];
        return ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    }

    const std::string &CRoot() const { return cRoot_; }
    const std::string &DRoot() const { return dRoot_; }
    std::string C(const std::string &rel) const { return cRoot_ + "/" + rel; }
    std::string D(const std::string &rel) const { return dRoot_ + "/" + rel; }

private:
    vxtest::ScratchDir c_, d_;
    std::string cRoot_, dRoot_;
    std::string savedCwd_, savedDrives_;
    bool hadDrives_ = false;
};
