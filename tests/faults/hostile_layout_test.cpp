// Hostile inputs: entry names that aim outside the target directory, a link planted at an
// output name, an over-long profile value, an LX name table beyond the end of the file, and a
// compSize that would wrap the position back to an earlier entry.
#define INCL_DOSERRORS
#define INCL_DOSFILEMGR
#include <os2.h>

#include "archive/vxarchive.h"
#include "stub/installed_path.h"
#include "stub/version_probe.h"
#include "support/errors.h"
#include "testsupport/archive_recipe.h"
#include "testsupport/sandbox.h"
#include "tools/mklx/lx_image.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::ArchiveRecipe;
using vxtest::EntryRecipe;
using vxtest::PackageRecipe;

namespace {

// Every file below dir, as paths relative to it (links not followed).
void ListTree(const std::string &dir, const std::string &prefix, std::vector<std::string> *out) {
    for (const std::string &name : vxtest::ListDir(dir)) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        // Only files and links reach the list. A directory shows through what lies in it, so an
        // empty one leaves no trace. lstat reports a link to a directory as a link, which keeps
        // the walk from leaving dir.
        if (S_ISDIR(st.st_mode)) ListTree(path, prefix + name + "/", out);
        else out->push_back(prefix + name);
    }
}

std::vector<std::string> Tree(const std::string &dir) {
    std::vector<std::string> files;
    ListTree(dir, "", &files);
    return files;
}

// The target lies two levels below the scratch directory so that an escape can be seen: one level
// up lands in box/, where Tree(box()) lists it, and two levels up lands beside box/, where the
// tests look by name.
class HostileLayout : public ::testing::Test {
protected:
    // Extracts package 1 of an archive into box/out/; returns the code.
    uint32_t Extract(std::vector<EntryRecipe> files) {
        vxtest::MakeDirs(out());
        ArchiveRecipe recipe;
        recipe.packages = {PackageRecipe{1, std::move(files)}};
        std::string error;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a code.
        EXPECT_TRUE(vxtest::WriteArchive(dir / "a.vxa", recipe, &error)) << error;
        VXArchive archive;
        uint32_t result = archive.open((dir / "a.vxa").c_str());
        if (result != 0) return result;
        std::string prefix = out() + "/";
        result = archive.extractPackageTo(archive.findPackage(1), prefix.c_str(), nullptr, nullptr);
        archive.close();
        return result;
    }
    std::string box() const { return dir / "box"; }
    std::string out() const { return dir / "box/out"; }

    vxtest::ScratchDir dir;
};

} // namespace

// Seen from box/out, "..\x" and "a\..\..\x" would both land at box/x, and "..\..\x" at x in the
// scratch directory. A refused name is no error: the extraction still returns 0 and goes on to
// after.txt.
TEST_F(HostileLayout, NamesThatLeaveTheTargetAreNeverWrittenAndTheNextEntryIs) {
    const char *const names[] = {"..\\..\\x", "..\\x", "\\x", "/x", "C:\\x", "c:x", "sub/../../x", "a\\..\\..\\x", ".."};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        vxtest::MakeDirs(box());
        EXPECT_EQ(Extract({EntryRecipe{name, "hostile"}, EntryRecipe{"after.txt", "kept"}}), 0u);
        // The exact list also rules out the hostile entry being kept inside the target under a
        // changed name.
        EXPECT_EQ(Tree(box()), std::vector<std::string>{"out/after.txt"});
        EXPECT_EQ(vxtest::ReadFile(out() + "/after.txt"), "kept");
        EXPECT_FALSE(vxtest::FileExists(dir / "x"));
        EXPECT_FALSE(vxtest::FileExists("/x"));
        // Without this, after.txt from the round before could satisfy the checks of the next name.
        system(("rm -rf '" + box() + "'").c_str());
    }
}

TEST_F(HostileLayout, NamesWithControlBytesStayInsideTheTarget) {
    // A hex escape swallows every hex digit behind it, so each one here is followed by a character
    // that is none, such as the dot or the bracket.
    const std::string names[] = {std::string("bell\x07.txt"), std::string("esc\x1b[2J.txt"), std::string("cr\rlf\n.txt"),
                                 std::string("\x7f\x01\x1f")};
    for (const std::string &name : names) {
        vxtest::MakeDirs(box());
        EXPECT_EQ(Extract({EntryRecipe{name, "odd"}, EntryRecipe{"after.txt", "kept"}}), 0u);
        // Only the place is checked, not the name the entry ends up with. The loop also passes on
        // an empty tree, so the check of after.txt is what shows that the extraction ran.
        for (const std::string &file : Tree(box())) EXPECT_EQ(file.compare(0, 4, "out/"), 0) << file;
        EXPECT_EQ(vxtest::ReadFile(out() + "/after.txt"), "kept");
        system(("rm -rf '" + box() + "'").c_str());
    }
}

TEST_F(HostileLayout, ALinkPlantedAtAnOutputNameIsNotWrittenThrough) {
    vxtest::MakeDirs(out());
    vxtest::WriteFile(dir / "victim.txt", "precious");
    ASSERT_EQ(symlink((dir / "victim.txt").c_str(), (out() + "/vornix.exe").c_str()), 0);
    // The dangling link covers creation: opening it for writing with creation allowed would bring
    // absent.txt into being outside the target, with no existing file harmed to show it.
    ASSERT_EQ(symlink((dir / "absent.txt").c_str(), (out() + "/dangling.txt").c_str()), 0);
    EXPECT_EQ(Extract({EntryRecipe{"vornix.exe", "payload"}, EntryRecipe{"dangling.txt", "payload"},
                       EntryRecipe{"after.txt", "kept"}}),
              0u);
    EXPECT_EQ(vxtest::ReadFile(dir / "victim.txt"), "precious");
    EXPECT_FALSE(vxtest::FileExists(dir / "absent.txt"));
    EXPECT_EQ(vxtest::ReadFile(out() + "/after.txt"), "kept");
}

TEST_F(HostileLayout, AProfileValueOf259BytesWithBlanksIsTooLongAPathNotAnOverrun) {
    // The prefix has 3 characters, the blanks 200 and the rest 22, which makes 225; the resize
    // adds 34 more blanks. With its terminator the value fills 260 bytes.
    std::string value = "C:\\" + std::string(200, ' ') + "\\My Programs\\Vornix   ";
    value.resize(259, ' ');
    vxtest::WriteFile(dir / "OS2.INI", "[Vornix]\nPath=" + value + "\n");
    vxtest::ScopedEnv ini("OS2_USER_INI", (dir / "OS2.INI").c_str());
    // The eight bytes behind the size passed to the call are a guard. They hold 'x', so a
    // terminator or blank written one byte too far changes buffer[CCHMAXPATH].
    char buffer[CCHMAXPATH + 8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(QueryInstalledPath(buffer, CCHMAXPATH), ULONG(ERROR_FILENAME_EXCED_RANGE));
    // The error still comes with the whole value in the buffer, trailing blanks included.
    EXPECT_EQ(std::string(buffer), value);
    EXPECT_EQ(buffer[CCHMAXPATH], 'x');

    vxtest::WriteFile(dir / "OS2.INI", "[Vornix]\nPath=" + value + "  beyond the buffer\n");
    // The first call left a zero at the last byte of the buffer. Refilling removes it, so that the
    // length check below depends on the terminator of this call.
    memset(buffer, 'x', sizeof buffer);
    QueryInstalledPath(buffer, CCHMAXPATH);
    EXPECT_EQ(strlen(buffer), size_t(CCHMAXPATH - 1));
    EXPECT_EQ(buffer[CCHMAXPATH], 'x');
}

TEST_F(HostileLayout, AnLxNameTableBeyondTheEndOfTheFileIsAnEmptyDescription) {
    // "LX" at offset 0 and the non-resident name table offset (at 0x88) past the end.
    const uint32_t offsets[] = {0x1000, 0x7FFFFFFF, 0xFFFFFFF0};
    // Read as signed 32-bit numbers, 0x7FFFFFFF is the largest offset there is and 0xFFFFFFF0 is
    // -16. The result may therefore be a seek error as well as invalid data.
    for (uint32_t offset : offsets) {
        SCOPED_TRACE(offset);
        mklx::LxImageOptions options;
        options.description = "@#V:1.0.0#@";
        // Without a DOS header the field's offset within the LX header is also its offset in the
        // file, which the patch at 0x88 relies on.
        options.dosHeader = false;
        std::string exe = mklx::BuildLxImage(options);
        memcpy(&exe[0x88], &offset, 4);
        vxtest::WriteFile(dir / "probe.exe", exe);
        VersionInfo version = {0, 0, 0, 0};
        // Left unset on purpose of the check: the empty string must come from the probe, on its
        // failure path too.
        char text[VERSION_TEXT_SIZE];
        ULONG rc = ProbeExeVersion((dir / "probe.exe").c_str(), &version, text);
        EXPECT_TRUE(rc == ERROR_INVALID_DATA || rc == ERROR_NEGATIVE_SEEK || rc == ERROR_SEEK) << rc;
        EXPECT_STREQ(text, "");
        EXPECT_EQ(version.major + version.minor + version.revision, 0u);
    }
}

TEST_F(HostileLayout, ACompSizeThatWrapsThePositionIsACorruptHeader) {
    ArchiveRecipe recipe;
    recipe.packages = {PackageRecipe{1, {EntryRecipe{"first", "11111"}, EntryRecipe{"second", "22222"}}}};
    std::string error;
    ASSERT_TRUE(vxtest::WriteArchive(dir / "a.vxa", recipe, &error)) << error;
    vxtest::ArchiveLayout layout;
    // The layout has to be read before the patch, since finding the second entry depends on the
    // first one's compSize.
    ASSERT_TRUE(vxtest::ReadLayout(dir / "a.vxa", &layout));
    // The first entry's compSize brings pos + 285 + compSize round to the first header again.
    const vxtest::EntryLayout &first = layout.packages[0][0];
    // The value is 0xFFFFFEE3. Adding 285 gives 2^32, which is 0 in 32 bits, so a 32-bit sum would
    // lead from the first header back to itself and the package's second entry would be the first
    // again.
    uint32_t wrap = uint32_t(0x100000000ull - 285);
    std::string bytes = vxtest::ReadFile(dir / "a.vxa");
    memcpy(&bytes[first.header + 12], &wrap, 4);
    vxtest::WriteFile(dir / "a.vxa", bytes);
    VXArchive archive;
    EXPECT_EQ(archive.open((dir / "a.vxa").c_str()), uint32_t(SFXERR_BAD_HEADER));
    // A failed open must not leave the entries it had read before the bad one.
    EXPECT_TRUE(archive.fileList.begin() == archive.fileList.end());
}
