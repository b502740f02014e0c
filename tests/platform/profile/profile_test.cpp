// The user profile in one process: lookup, the copy into the caller's buffer, escapes, and
// edits that keep every other line of the file as it was.
#define INCL_WINSHELLDATA
#include <os2.h>

#include "testsupport/case_name.h"
#include "testsupport/fail_call.h"
#include "testsupport/layer_reset.h"
#include "testsupport/not_a_file.h"
#include "testsupport/sandbox.h"
#include "platform/posix/core/syscalls.h"
#include "platform/posix/profile/profile.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vxtest::FileExists;
using vxtest::ReadFile;
using vxtest::WriteFile;

// Each test works on a profile of its own in a scratch directory, which OS2_USER_INI names. The
// members are built before SetUp, so the reset there lets the layer find the new path at its first
// use. A test that points the variable elsewhere has to reset the layer again. The file does not
// exist until a test or a write makes it.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { vxtest::ResetLayerForTests(); }
    // Runs while the members still live, so the layer lets go of this profile before its directory
    // is removed.
    void TearDown() override { vxtest::ResetLayerForTests(); }

    // The length is the call's own result and counts the closing zero, so an empty value has
    // length 1. Length 0 means that nothing was copied, and the text is then "<nothing>", which
    // keeps it apart from an empty value.
    struct Answer {
        ULONG length;
        std::string text;
    };
    // The size is passed on unchecked, so it must not exceed the 600 bytes of the local buffer.
    static Answer Query(const char *app, const char *key, const char *def = "", ULONG size = 260) {
        char buffer[600];
        // The filler holds no zero, so a text ends properly only if the call itself wrote the end.
        // For the same reason the buffer is read as a string only when the length is above 0.
        std::memset(buffer, '#', sizeof buffer);
        ULONG length = PrfQueryProfileString(HINI_USERPROFILE, app, key, def, buffer, size);
        return {length, length > 0 ? std::string(buffer) : std::string("<nothing>")};
    }
    static bool Write(const char *app, const char *key, const char *value) {
        return PrfWriteProfileString(HINI_USERPROFILE, app, key, value) == TRUE;
    }

    // The order of these three matters: the path is built from dir, and the variable is set from
    // the path.
    vxtest::ScratchDir dir;
    std::string ini = dir / "OS2.INI";
    vxtest::ScopedEnv useIni{"OS2_USER_INI", ini.c_str()};
};

// The default goes through the same copy as a found value: an empty one gives just the zero,
// length 1, and "none" gives 5. A null default copies nothing and gives 0.
TEST_F(ProfileTest, MissingFileIsAnEmptyProfileAndTheDefaultIsCopied) {
    Answer a = Query("Vornix", "Path");
    EXPECT_EQ(a.length, 1u);
    EXPECT_EQ(a.text, "");
    a = Query("Vornix", "Path", "none");
    EXPECT_EQ(a.length, 5u);
    EXPECT_EQ(a.text, "none");
    EXPECT_EQ(Query("Vornix", "Path", nullptr).length, 0u);
    EXPECT_FALSE(FileExists(ini)) << "a query never creates the profile";
}

// The same key stands in an application before and in one after the wanted one, so a search that
// ignores where an application starts or ends gives a wrong path. The 9 characters of C:\VORNIX
// and the zero make 10.
TEST_F(ProfileTest, EntryIsFoundUnderItsApplicationOnly) {
    WriteFile(ini, "[Other]\nPath=wrong\n[Vornix]\nSize=1\nPath=C:\\VORNIX\n[Later]\nPath=wrong too\n");
    Answer a = Query("Vornix", "Path", "default");
    EXPECT_EQ(a.length, 10u);
    EXPECT_EQ(a.text, "C:\\VORNIX");
    EXPECT_EQ(Query("Vornix", "path", "default").text, "default") << "names are compared exactly";
    EXPECT_EQ(Query("vornix", "Path", "default").text, "default");
}

// The length returned is the smaller of the buffer size and the text with its zero. With 9 bytes,
// 8 characters and the zero fit, so the answer is C:\VORNI and 9; with 1 byte only the zero is
// written.
TEST_F(ProfileTest, CopyIsCutToTheBufferWithTheZeroCounted) {
    WriteFile(ini, "[Vornix]\nPath=C:\\VORNIX\n");
    struct Case {
        ULONG size;
        ULONG length;
        const char *text;
    } cases[] = {{260, 10, "C:\\VORNIX"}, {10, 10, "C:\\VORNIX"}, {9, 9, "C:\\VORNI"}, {4, 4, "C:\\"}, {1, 1, ""}};
    for (const Case &c : cases) {
        char buffer[300];
        std::memset(buffer, '#', sizeof buffer);
        ULONG length = PrfQueryProfileString(HINI_USERPROFILE, "Vornix", "Path", "", buffer, c.size);
        EXPECT_EQ(length, c.length) << "buffer of " << c.size;
        EXPECT_STREQ(buffer, c.text) << "buffer of " << c.size;
        // The local buffer is larger than the largest size tried, so the byte just past the end
        // can be looked at.
        EXPECT_EQ(buffer[c.size], '#') << "nothing written past the buffer of " << c.size;
    }
    // With size 0 there is no room even for the zero, so the buffer must stay untouched.
    char buffer[4] = "##";
    EXPECT_EQ(PrfQueryProfileString(HINI_USERPROFILE, "Vornix", "Path", "", buffer, 0), 0u);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(Query("Vornix", "Missing", "a long default", 6).text, "a lon") << "the default is cut too";
}

// The query and both writes must be turned down before they touch the file, which is compared byte
// for byte at the end.
TEST_F(ProfileTest, OnlyTheUserProfileHandleIsAccepted) {
    WriteFile(ini, "[Vornix]\nPath=C:\\VORNIX\n");
    char buffer[32] = "";
    EXPECT_EQ(PrfQueryProfileString(1, "Vornix", "Path", "", buffer, sizeof buffer), 0u);
    EXPECT_FALSE(PrfWriteProfileString(0, "Vornix", "Path", "D:\\"));
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, nullptr, "Path", "D:\\")) << "an application is needed";
    EXPECT_EQ(ReadFile(ini), "[Vornix]\nPath=C:\\VORNIX\n");
}

TEST_F(ProfileTest, NewEntryCreatesTheFileAndItsDirectory) {
    std::string nested = dir / "deep/er/OS2.INI";
    vxtest::ScopedEnv other("OS2_USER_INI", nested.c_str());
    // SetUp reset the layer for the fixture's own path; this makes it look up the nested one.
    vxtest::ResetLayerForTests();
    ASSERT_TRUE(Write("Vornix", "Path", "C:\\VORNIX"));
    // Both missing directory levels were made on the way, and the new file starts with the
    // application line.
    EXPECT_EQ(ReadFile(nested), "[Vornix]\nPath=C:\\VORNIX\n");
    struct stat st;
    ASSERT_EQ(::stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new profile is private";
    EXPECT_EQ(Query("Vornix", "Path").text, "C:\\VORNIX");
}

// An escape is % and two upper-case hex digits. Escaped are control bytes and % itself, = in a
// key, [ or ; at the start of a key, and ] in an application name: each would otherwise be
// misread. A value may hold =, brackets, semicolons and high bytes as they are, since the first =
// already ends the key.
TEST_F(ProfileTest, SpecialBytesAreEscapedAndRoundTrip) {
    struct Case {
        std::string app, key, value, line; // line: how the entry is written
    } cases[] = {
        {"Vornix", "Path", "a=b", "Path=a=b"},
        {"Vornix", "Path", "100%", "Path=100%25"},
        {"Vornix", "Path", std::string("x\x01y\tz\r\n"), "Path=x%01y%09z%0D%0A"},
        {"Vornix", "k=v", "1", "k%3Dv=1"},
        {"Vornix", "[head", "1", "%5Bhead=1"},
        {"Vornix", ";note", "1", "%3Bnote=1"},
        {"A]B", "Path", "1", "Path=1"},
        {"Vornix", "Path", "\xE4\xFC high bytes ] [ ; kept", "Path=\xE4\xFC high bytes ] [ ; kept"},
    };
    // The file is removed before each case, so the line looked for can only come from the write
    // just made.
    for (const Case &c : cases) {
        ::unlink(ini.c_str());
        ASSERT_TRUE(Write(c.app.c_str(), c.key.c_str(), c.value.c_str()));
        std::string text = ReadFile(ini);
        // The line breaks on both sides make this a match of a whole line; the application line
        // always comes before it.
        EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << text;
        Answer a = Query(c.app.c_str(), c.key.c_str(), "<default>", 300);
        EXPECT_EQ(a.text, c.value) << "key " << c.key;
        EXPECT_EQ(a.length, c.value.size() + 1);
    }
    ::unlink(ini.c_str());
    // Unescaped, the ] in the name would end the application line too early.
    ASSERT_TRUE(Write("A]B", "Path", "1"));
    EXPECT_EQ(ReadFile(ini), "[A%5DB]\nPath=1\n");
}

// Names are decoded before they are compared, so V%6Frnix is found as Vornix and P%61th as Path.
// In the value %43 gives C and the lower-case %5c a backslash, while %zz and the cut-off %4 stay
// as text.
TEST_F(ProfileTest, ReaderDecodesEveryEscapeAndLeavesBrokenOnesAlone) {
    WriteFile(ini, "[V%6Frnix]\nP%61th=%43:%5c%zz%4\nCRLF=value\r\n");
    EXPECT_EQ(Query("Vornix", "Path").text, "C:\\%zz%4");
    EXPECT_EQ(Query("Vornix", "CRLF").text, "value") << "CR LF ends a line";
}

// A profile with everything a reader must keep: comments, blank lines, CR LF lines, lines that
// are neither entries nor headers, entries before the first application, other applications.
const char kBusyProfile[] =
    "; written by hand\n"
    "stray=before any application\n"
    "\n"
    "[PM_Colors]\r\n"
    "Background=255 255 255\r\n"
    "no equals sign here\n"
    "[Vornix]\n"
    "Size=12\n"
    "  \t\n"
    "Path=C:\\VORNIX\n"
    "; the installer keeps this\n"
    "Lang=en\n"
    "[Zeta]\n"
    "Last=1";

// The expected text is the original with just that one line cut out, so a change to any other
// line, its line end included, shows up.
TEST_F(ProfileTest, DeletingAKeyKeepsEveryOtherLineByteForByte) {
    WriteFile(ini, kBusyProfile);
    ASSERT_TRUE(Write("Vornix", "Path", nullptr));
    std::string expected = kBusyProfile;
    expected.erase(expected.find("Path=C:\\VORNIX\n"), std::strlen("Path=C:\\VORNIX\n"));
    EXPECT_EQ(ReadFile(ini), expected);
    EXPECT_EQ(Query("Vornix", "Path", "gone").text, "gone");
    EXPECT_EQ(Query("Vornix", "Lang").text, "en");
}

// Only entries count as content: the comment under [Vornix] does not keep the application line
// alive, and it is not deleted with it either. The second delete does the same at the end of the
// file.
TEST_F(ProfileTest, DeletingTheLastKeyRemovesTheApplicationLine) {
    WriteFile(ini, "; top\n[Vornix]\nPath=C:\\VORNIX\n; kept\n[Other]\nx=1\n");
    ASSERT_TRUE(Write("Vornix", "Path", nullptr));
    EXPECT_EQ(ReadFile(ini), "; top\n; kept\n[Other]\nx=1\n");
    ASSERT_TRUE(Write("Other", "x", nullptr));
    EXPECT_EQ(ReadFile(ini), "; top\n; kept\n");
}

// The application line and its entries go, but the blank line and the comment among them stay
// where they were, and so now stand under [PM_Colors].
TEST_F(ProfileTest, NullKeyDeletesTheWholeApplication) {
    WriteFile(ini, kBusyProfile);
    ASSERT_TRUE(Write("Vornix", nullptr, nullptr));
    EXPECT_EQ(ReadFile(ini), "; written by hand\n"
                             "stray=before any application\n"
                             "\n"
                             "[PM_Colors]\r\n"
                             "Background=255 255 255\r\n"
                             "no equals sign here\n"
                             "  \t\n"
                             "; the installer keeps this\n"
                             "[Zeta]\n"
                             "Last=1");
    EXPECT_EQ(Query("Vornix", "Size", "gone").text, "gone");
}

// Deleting something absent counts as success, with or without a file, and an existing file must
// come out unchanged, even its last line without a line end.
TEST_F(ProfileTest, DeletingWhatIsNotThereChangesNothing) {
    EXPECT_TRUE(Write("Vornix", "Path", nullptr));
    EXPECT_TRUE(Write("Vornix", nullptr, nullptr));
    EXPECT_FALSE(FileExists(ini)) << "no profile is created to delete from";
    WriteFile(ini, kBusyProfile);
    EXPECT_TRUE(Write("Vornix", "Nothing", nullptr));
    EXPECT_TRUE(Write("Nobody", nullptr, nullptr));
    EXPECT_EQ(ReadFile(ini), kBusyProfile);
}

TEST_F(ProfileTest, WritesReplaceInPlaceAndAddAfterTheApplicationsLastKey) {
    WriteFile(ini, kBusyProfile);
    // The entry exists, so it is replaced on its own line and keeps its place between the blank
    // line and the comment.
    ASSERT_TRUE(Write("Vornix", "Path", "D:\\NEW"));
    ASSERT_TRUE(Write("Vornix", "Added", "yes"));
    // The new line goes right after Background, the last entry, and not after the line without an
    // equals sign, which is no entry. It ends in LF although its neighbours end in CR LF.
    ASSERT_TRUE(Write("PM_Colors", "Text", "0 0 0"));
    // The file ends without a line end, so one has to be added after Last=1 first; otherwise the
    // two entries would run together.
    ASSERT_TRUE(Write("Zeta", "Next", "2"));
    // An application that is not there yet is added at the end of the file.
    ASSERT_TRUE(Write("Brand New", "k", "v"));
    EXPECT_EQ(ReadFile(ini), "; written by hand\n"
                             "stray=before any application\n"
                             "\n"
                             "[PM_Colors]\r\n"
                             "Background=255 255 255\r\n"
                             "Text=0 0 0\n"
                             "no equals sign here\n"
                             "[Vornix]\n"
                             "Size=12\n"
                             "  \t\n"
                             "Path=D:\\NEW\n"
                             "; the installer keeps this\n"
                             "Lang=en\n"
                             "Added=yes\n"
                             "[Zeta]\n"
                             "Last=1\n"
                             "Next=2\n"
                             "[Brand New]\n"
                             "k=v\n");
}

// With CR LF throughout the file, the added line must end in CR LF as well.
TEST_F(ProfileTest, NewLinesFollowTheFilesLineEnd) {
    WriteFile(ini, "[Vornix]\r\nSize=12\r\n");
    ASSERT_TRUE(Write("Vornix", "Path", "C:\\"));
    EXPECT_EQ(ReadFile(ini), "[Vornix]\r\nSize=12\r\nPath=C:\\\r\n");
}

// A lookup takes the first of several equal keys. A delete that removed only that one would bring
// "second" to light, so all go, and with them the application line, which leaves an empty file.
TEST_F(ProfileTest, DuplicateKeysGoAwayTogether) {
    WriteFile(ini, "[Vornix]\nPath=first\nPath=second\n");
    EXPECT_EQ(Query("Vornix", "Path").text, "first");
    ASSERT_TRUE(Write("Vornix", "Path", nullptr));
    EXPECT_EQ(Query("Vornix", "Path", "gone").text, "gone") << "no older duplicate resurfaces";
    EXPECT_EQ(ReadFile(ini), "");
}

// The new text is written to a file ending in .new, which then takes the profile's name. A
// leftover of that name must not stop the write or end up in the result. The lock file, by
// contrast, stays.
TEST_F(ProfileTest, RewriteReplacesAStaleTemporaryFileAndLeavesNoneBehind) {
    WriteFile(ini, "[Vornix]\nPath=C:\\\n");
    WriteFile(ini + ".new", "half a file from a writer that died");
    ASSERT_TRUE(Write("Vornix", "Path", "D:\\"));
    EXPECT_EQ(ReadFile(ini), "[Vornix]\nPath=D:\\\n");
    EXPECT_FALSE(FileExists(ini + ".new"));
    EXPECT_TRUE(FileExists(ini + ".lock"));
}

// A rewrite puts a new file in place of the old one, so the mode has to be carried over; 0640
// differs from the 0600 of a new profile and shows that it was.
TEST_F(ProfileTest, RewriteKeepsTheFilesPermissions) {
    WriteFile(ini, "[Vornix]\nPath=C:\\\n", 0640);
    ASSERT_TRUE(Write("Vornix", "Path", "D:\\"));
    struct stat st;
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileTest, FailedRewriteKeepsTheProfile) {
    WriteFile(ini, "[Vornix]\nPath=C:\\\n");
    // A directory in its place cannot be opened for writing or simply replaced by a file.
    vxtest::MakeDirs(ini + ".new"); // the new file cannot be made
    EXPECT_FALSE(Write("Vornix", "Path", "D:\\"));
    EXPECT_EQ(ReadFile(ini), "[Vornix]\nPath=C:\\\n");
}

// Each step of the rewrite failing in turn: the write reports failure, the old profile stays
// byte for byte with its permissions, no temporary file is left, and nothing stays locked.
struct RewriteFault {
    const char *name;
    vxtest::Call call; // every call of it fails
    int error;
    // The profile and its lock are opened too; the failure is kept to names ending in .new so that
    // it hits this step and no earlier one.
    bool onlyTheTemporaryFile;
    // The real call is made first and only its result is turned into an error.
    bool afterTheRealCall;
};

// The length check comes first because size() - 4 would wrap round on a shorter name.
bool IsTemporaryFile(const std::string &name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0;
}

const RewriteFault kRewriteFaults[] = {
    {"OpenOfTheTemporaryFile", vxtest::Call::open, EACCES, true, false},
    {"Fchmod", vxtest::Call::fchmod, EPERM, false, false},
    {"Write", vxtest::Call::write, ENOSPC, false, false},
    {"Fsync", vxtest::Call::fsync, EIO, false, false},
    // Closed all the same, as Linux closes a descriptor whose close reports an error.
    {"Close", vxtest::Call::close, EIO, false, true},
    {"Rename", vxtest::Call::rename, EACCES, false, false},
};

// Takes the scratch profile and the helpers from ProfileTest and adds the failing step as the
// parameter.
class ProfileRewriteFault : public ProfileTest, public ::testing::WithParamInterface<RewriteFault> {
protected:
    void TearDown() override {
        vxtest::ResetLayerForTests();
        ProfileTest::TearDown();
    }
};

TEST_P(ProfileRewriteFault, LeavesTheOldProfileWholeAndNoTemporaryFile) {
    // Comment, blank line, CR LF ends and a second application are there so that even a partial
    // rewrite would show in the comparison.
    const std::string old = "; kept\r\n[Vornix]\r\nPath=C:\\VORNIX\r\n\r\n[Other]\r\nKey=1\r\n";
    WriteFile(ini, old, 0640);
    const RewriteFault &f = GetParam();
    bool written = false;
    {
        // The failure lasts only to the end of this block, so the checks and the second write
        // below use working calls.
        vxtest::FailCall fault(f.call, f.error);
        if (f.onlyTheTemporaryFile) fault.onPathIf(IsTemporaryFile);
        if (f.afterTheRealCall) fault.afterTheRealCall();
        written = Write("Vornix", "Path", "D:\\ELSEWHERE");
    }
    vxtest::ResetLayerForTests();
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(ini), old);
    struct stat st;
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Just the profile and its lock file may remain; a leftover .new file would make the list
    // longer.
    EXPECT_EQ(vxtest::ListDir(dir.path()), (std::vector<std::string>{"OS2.INI", "OS2.INI.lock"}));
    // A descriptor left open with the lock on it would make this write wait and then fail.
    EXPECT_TRUE(Write("Vornix", "Path", "D:\\ELSEWHERE")) << "the next rewrite finds the profile unlocked";
    EXPECT_EQ(Query("Vornix", "Path").text, "D:\\ELSEWHERE");
}
INSTANTIATE_TEST_SUITE_P(Steps, ProfileRewriteFault, ::testing::ValuesIn(kRewriteFaults),
                         vxtest::CaseName<RewriteFault>);

// Another process's lock on the profile is waited for a bounded time: a lock let go within it
// lets the write through; one held past it fails the write with one line on standard error,
// the profile as it was.
TEST_F(ProfileTest, AWriteWaitsABoundedTimeForAnotherHoldersLock) {
    const std::string old = "[Vornix]\nPath=C:\\VORNIX\n";
    WriteFile(ini, old);
    int holder = ::open((ini + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0); // another open file: another holder to flock

    // The holder keeps its lock during the whole next call, so a short limit is enough and keeps
    // the test quick.
    Os2SetProfileLockWaitForTests(50);
    ::testing::internal::CaptureStderr();
    // Deleting the only entry would empty the file, so a write that ignored the lock could not go
    // unnoticed.
    bool written = Write("Vornix", "Path", nullptr);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(ini), old);
    EXPECT_EQ(said, "os2: the user profile " + ini + " stayed locked by another process (" + ini +
                        ".lock) for 1 s; it is not written\n");

    Os2SetProfileLockWaitForTests(60000); // only a limit: the holder lets go long before
    // Closing the only descriptor of that open file releases the lock. The number is captured by
    // value, and the main thread does not use it again.
    std::thread letGo([holder] {
        ::usleep(100 * 1000);
        ::close(holder);
    });
    written = Write("Vornix", "Path", nullptr);
    // Joined before the checks, since a std::thread destroyed while still joinable ends the whole
    // program.
    letGo.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadFile(ini), "");
}

// A path component is a plain file, so neither the directory nor the profile can be made. The
// write reports that, while a lookup treats the profile as missing and gives the default.
TEST_F(ProfileTest, ProfileUnderAFileCannotBeWritten) {
    WriteFile(dir / "plain", "not a directory");
    std::string blocked = dir / "plain/OS2.INI";
    vxtest::ScopedEnv other("OS2_USER_INI", blocked.c_str());
    vxtest::ResetLayerForTests();
    EXPECT_FALSE(Write("Vornix", "Path", "D:\\"));
    EXPECT_EQ(Query("Vornix", "Path", "default").text, "default");
}

// A profile that is a FIFO, a device or a socket is never waited on or read from: lookups find
// no entry, writes fail, and nothing is made beside it.
TEST_F(ProfileTest, AProfileThatIsNoFileReadsAsEmptyAndIsNeverWritten) {
    for (vxtest::NotAFile kind : {vxtest::NotAFile::Fifo, vxtest::NotAFile::Device, vxtest::NotAFile::Socket}) {
        const std::string special = dir / vxtest::NotAFileName(kind);
        vxtest::MakeNotAFile(special, kind);
        vxtest::ScopedEnv other("OS2_USER_INI", special.c_str());
        vxtest::ResetLayerForTests();
        Answer a = Query("Vornix", "Path", "default");
        // The 7 characters of "default" and the zero, just as for a missing file.
        EXPECT_EQ(a.length, 8u) << special;
        EXPECT_EQ(a.text, "default") << special;
        EXPECT_FALSE(Write("Vornix", "Path", "D:\\")) << special;
        EXPECT_FALSE(FileExists(special + ".lock")) << special;
        EXPECT_FALSE(FileExists(special + ".new")) << special;
    }
}

// At most 16 MiB of profile is read: one byte more and the profile is taken as damaged, read as
// empty and left as it is.
TEST_F(ProfileTest, AProfileOverSixteenMebibytesIsDamaged) {
    // The closing semicolon turns all the padding that follows into one comment line, so the entry
    // stays valid at either size.
    const std::string head = "[Vornix]\nPath=C:\\VORNIX\n;";
    using os2profile::kProfileSizeLimit;
    for (size_t size : {kProfileSizeLimit, kProfileSizeLimit + 1}) {
        // One byte is kept back for the line end, so the text is exactly size bytes long.
        std::string text = head + std::string(size - head.size() - 1, 'x') + "\n";
        WriteFile(ini, text);
        vxtest::ResetLayerForTests();
        bool within = size <= kProfileSizeLimit;
        EXPECT_EQ(Query("Vornix", "Path", "default").text, within ? "C:\\VORNIX" : "default") << size;
        // At exactly the limit the write must succeed even though the new entry comes on top of
        // it; one byte above, it is refused.
        EXPECT_EQ(Write("Vornix", "Size", "1"), within) << size;
        if (!within) { EXPECT_EQ(ReadFile(ini), text) << "a damaged profile is left as it is"; }
    }
}

// Does not use the ProfileTest fixture, which would set OS2_USER_INI. With that variable unset,
// XDG_CONFIG_HOME is tried first and .config under HOME stands in when it is unset too;
// os2/OS2.INI is added to either, and missing directories are made.
TEST(ProfileLocation, DefaultsToTheConfigurationDirectory) {
    vxtest::ScratchDir home;
    vxtest::ScopedEnv noIni("OS2_USER_INI", nullptr);
    {
        vxtest::ScopedEnv xdg("XDG_CONFIG_HOME", (home / "xdg").c_str());
        vxtest::ResetLayerForTests();
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Vornix", "Path", "C:\\"));
        EXPECT_EQ(ReadFile(home / "xdg/os2/OS2.INI"), "[Vornix]\nPath=C:\\\n");
    }
    {
        vxtest::ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
        vxtest::ScopedEnv homeDir("HOME", home.path().c_str());
        // Without this the layer could go on using the path it found in the block above.
        vxtest::ResetLayerForTests();
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "Vornix", "Path", "D:\\"));
        EXPECT_EQ(ReadFile(home / ".config/os2/OS2.INI"), "[Vornix]\nPath=D:\\\n");
    }
    // Forgets the path under HOME while the scratch directory still exists, so that no later test
    // inherits it.
    vxtest::ResetLayerForTests();
}

} // namespace
