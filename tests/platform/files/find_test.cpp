// DosFindFirst / DosFindNext / DosFindClose: patterns, order, attribute masks, result buffers.
#include "testsupport/drive_sandbox.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

using vxtest::MakeDirs;
using vxtest::WriteFile;

namespace {

// Bytes of an entry before its name. An entry takes this many, plus the length of the name, plus
// one for the zero.
constexpr size_t kFixedPart = offsetof(FILEFINDBUF3, achName);
constexpr ULONG kResultBufferSize = 286; // what the unpack worker passes

// Searches run over ten files and two directories in C:\Start. The names mix upper and lower case,
// and some only nearly match the patterns. The directories x.vxa and vornix-dir.exe match patterns
// meant for files, so only the attribute mask can keep them out.
class DirectorySearch : public DriveSandbox {
protected:
    void SetUp() override {
        DriveSandbox::SetUp();
        MakeDirs(C("Start"));
        for (const char *name : {"Setup.VXA", "b.vxa", "a.VxA", "notes.txt", "c.vxa.bak", "vxa", "vornix-1.exe",
                                 "VORNIX-2.EXE", "vornix.exe", "vornix-3.exe.old"})
            WriteFile(C("Start/") + name, name);
        MakeDirs(C("Start/x.vxa"));
        MakeDirs(C("Start/vornix-dir.exe"));
    }

    // Every name a search hands out, one per call as the unpack worker asks.
    std::vector<std::string> Found(const char *recipe, ULONG attributes, APIRET *firstRc = nullptr) {
        // Runs a search to its end. firstRc receives the code of DosFindFirst alone, which tells a
        // search that found nothing from one that ran out later. The directory in the recipe has
        // to exist, because any end other than ERROR_NO_MORE_FILES fails the test.
        std::vector<std::string> names;
        HDIR h = HDIR_CREATE;
        unsigned char buffer[kResultBufferSize];
        ULONG count = 1;
        APIRET rc = DosFindFirst(recipe, &h, attributes, buffer, sizeof buffer, &count, FIL_STANDARD);
        if (firstRc != nullptr) *firstRc = rc;
        while (rc == NO_ERROR) {
            EXPECT_EQ(count, 1u);
            const FILEFINDBUF3 *found = reinterpret_cast<const FILEFINDBUF3 *>(buffer);
            names.push_back(found->achName);
            EXPECT_EQ(found->cchName, std::strlen(found->achName));
            // count goes in as the number of entries wanted and comes back as the number
            // delivered, so it is set again before each call.
            count = 1;
            rc = DosFindNext(h, buffer, sizeof buffer, &count);
        }
        EXPECT_EQ(rc, ERROR_NO_MORE_FILES) << recipe;
        // If the first call found nothing, h is still HDIR_CREATE and this close is refused; the
        // result is ignored for that reason.
        DosFindClose(h);
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(DirectorySearch, MatchesPatternsWithoutRegardToCaseInNameOrder) {
    // Order ignores case as well: by byte value the S of Setup.VXA would come before the a of
    // a.VxA. The directory x.vxa matches but is left out by the mask.
    EXPECT_EQ(Found("C:\\Start\\*.vxa", FILE_NORMAL), (Names{"a.VxA", "b.vxa", "Setup.VXA"}));
    // The pattern has to cover the whole name: vornix.exe lacks the hyphen, and vornix-3.exe.old
    // goes on after the extension.
    EXPECT_EQ(Found("c:\\start\\VORNIX-*.EXE", FILE_NORMAL), (Names{"vornix-1.exe", "VORNIX-2.EXE"}));
    // A question mark stands for one character here, so the five letters of Setup do not match.
    EXPECT_EQ(Found("C:\\Start\\?.vxa", FILE_NORMAL), (Names{"a.VxA", "b.vxa"}));
    // A star also matches nothing at all, which is how the bare name vxa gets in.
    EXPECT_EQ(Found("C:\\Start\\*vxa*", FILE_NORMAL), (Names{"a.VxA", "b.vxa", "c.vxa.bak", "Setup.VXA", "vxa"}));
    EXPECT_EQ(Found("C:\\Start\\NOTES.TXT", FILE_NORMAL), (Names{"notes.txt"}));
    EXPECT_EQ(Found("C:\\Start\\*.*", FILE_NORMAL).size(), 10u) << "every file, with or without a dot";
}

TEST_F(DirectorySearch, DirectoriesOnlyWhenTheMaskAsksForThem) {
    // FILE_DIRECTORY adds directories to the files; it does not select directories alone.
    EXPECT_EQ(Found("C:\\Start\\*.vxa", FILE_DIRECTORY), (Names{"a.VxA", "b.vxa", "Setup.VXA", "x.vxa"}));
    // Ten files and two directories make twelve.
    EXPECT_EQ(Found("C:\\Start\\*", FILE_DIRECTORY).size(), 12u) << "never . or ..";

    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    ASSERT_EQ(DosFindFirst("C:\\Start\\X.VXA", &h, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_EQ(found.attrFile, static_cast<ULONG>(FILE_DIRECTORY));
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
}

TEST_F(DirectorySearch, NoMatchIsNoMoreFilesWithoutAHandle) {
    APIRET rc = 0;
    EXPECT_TRUE(Found("C:\\Start\\*.zip", FILE_NORMAL, &rc).empty());
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    // The name exists, but as a directory, and the mask hides it: the answer is the same as for a
    // name that is not there.
    EXPECT_TRUE(Found("C:\\Start\\x.vxa", FILE_NORMAL, &rc).empty());
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);

    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    // Called directly this time, because Found does not show what happens to the count and the
    // handle.
    EXPECT_EQ(DosFindFirst("C:\\Start\\*.zip", &h, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD),
              ERROR_NO_MORE_FILES);
    EXPECT_EQ(count, 0u);
    // A search without a match leaves the handle variable as it was, so there is nothing to close.
    EXPECT_EQ(h, HDIR_CREATE);
    EXPECT_EQ(DosFindClose(h), ERROR_INVALID_HANDLE);
    count = 1;
    // A missing directory is an error of its own, distinct from a directory in which nothing
    // matches.
    EXPECT_EQ(DosFindFirst("C:\\Missing\\*.vxa", &h, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD),
              ERROR_PATH_NOT_FOUND);
    count = 1;
    EXPECT_EQ(DosFindFirst("E:\\*.vxa", &h, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD),
              ERROR_INVALID_DRIVE);
}

TEST_F(DirectorySearch, SearchesTheCurrentDirectoryOfADrive) {
    ASSERT_EQ(DosSetCurrentDir("C:\\start"), NO_ERROR);
    EXPECT_EQ(Found("*.VXA", FILE_NORMAL), (Names{"a.VxA", "b.vxa", "Setup.VXA"}));
    // Drive 4 is D. With D as the default, a recipe starting with C: and no backslash still
    // searches the directory that C remembers.
    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    EXPECT_EQ(Found("C:vornix-*.exe", FILE_NORMAL), (Names{"vornix-1.exe", "VORNIX-2.EXE"}));
}

TEST_F(DirectorySearch, WritesOnlyTheEntryItselfIntoTheBuffer) {
    WriteFile(C("Start/Setup.VXA"), "12345678");
    unsigned char buffer[kResultBufferSize];
    // Filling the buffer first makes any byte written past the entry show up in the loop below.
    std::memset(buffer, 0xAA, sizeof buffer);
    HDIR h = HDIR_CREATE;
    ULONG count = 1;
    ASSERT_EQ(DosFindFirst("C:\\Start\\setup.vxa", &h, FILE_NORMAL, buffer, sizeof buffer, &count, FIL_STANDARD),
              NO_ERROR);
    FILEFINDBUF3 found;
    // Copies the fixed part, the nine characters of Setup.VXA and the zero. The rest of found
    // stays unset and must not be read.
    std::memcpy(&found, buffer, kFixedPart + 10);
    EXPECT_EQ(found.oNextEntryOffset, 0u);
    EXPECT_EQ(found.cbFile, 8u);
    EXPECT_EQ(found.attrFile, static_cast<ULONG>(FILE_NORMAL));
    // The length leaves out the closing zero.
    EXPECT_EQ(found.cchName, 9);
    EXPECT_STREQ(found.achName, "Setup.VXA");
    for (size_t i = kFixedPart + 10; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xAA) << "byte " << i;
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
}

TEST_F(DirectorySearch, RefusesABufferTheEntryDoesNotFit) {
    unsigned char buffer[kResultBufferSize];
    HDIR h = HDIR_CREATE;
    ULONG count = 1;
    // "a.VxA" needs the fixed part, 5 bytes and the zero.
    ASSERT_EQ(DosFindFirst("C:\\Start\\*.vxa", &h, FILE_NORMAL, buffer, kFixedPart + 5, &count, FIL_STANDARD),
              ERROR_BUFFER_OVERFLOW);
    count = 1;
    ASSERT_EQ(DosFindFirst("C:\\Start\\*.vxa", &h, FILE_NORMAL, buffer, kFixedPart + 6, &count, FIL_STANDARD),
              NO_ERROR);
    count = 1;
    // "b.vxa" fits too; "Setup.VXA" then does not, and is still there for a larger buffer.
    ASSERT_EQ(DosFindNext(h, buffer, kFixedPart + 6, &count), NO_ERROR);
    count = 1;
    // Setup.VXA needs the fixed part plus 10 bytes and is offered only 6.
    EXPECT_EQ(DosFindNext(h, buffer, kFixedPart + 6, &count), ERROR_BUFFER_OVERFLOW);
    count = 1;
    ASSERT_EQ(DosFindNext(h, buffer, sizeof buffer, &count), NO_ERROR);
    EXPECT_STREQ(reinterpret_cast<FILEFINDBUF3 *>(buffer)->achName, "Setup.VXA");
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
}

TEST_F(DirectorySearch, SeveralEntriesPerCallAreChained) {
    unsigned char buffer[4096];
    HDIR h = HDIR_CREATE;
    // Ten entries are allowed and three match; count comes back as the number really delivered.
    ULONG count = 10;
    ASSERT_EQ(DosFindFirst("C:\\Start\\*.VXA", &h, FILE_NORMAL, buffer, sizeof buffer, &count, FIL_STANDARD),
              NO_ERROR);
    ASSERT_EQ(count, 3u);
    Names names;
    const unsigned char *at = buffer;
    for (;;) {
        FILEFINDBUF3 entry;
        // Only the fixed part is copied, because an entry in the chain can be shorter than the
        // whole structure. The name is read where it lies, up to its zero.
        std::memcpy(&entry, at, kFixedPart);
        names.push_back(reinterpret_cast<const char *>(at + kFixedPart));
        if (entry.oNextEntryOffset == 0) break;
        // The offset counts from the start of this entry, not from the start of the buffer, and
        // zero marks the last entry.
        at += entry.oNextEntryOffset;
    }
    EXPECT_EQ(names, (Names{"a.VxA", "b.vxa", "Setup.VXA"}));
    count = 10;
    EXPECT_EQ(DosFindNext(h, buffer, sizeof buffer, &count), ERROR_NO_MORE_FILES);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
}

TEST_F(DirectorySearch, EachCreatedHandleIsASearchOfItsOwn) {
    FILEFINDBUF3 one, two;
    HDIR h1 = HDIR_CREATE, h2 = HDIR_CREATE;
    ULONG count = 1;
    ASSERT_EQ(DosFindFirst("C:\\Start\\*.vxa", &h1, FILE_NORMAL, &one, sizeof one, &count, FIL_STANDARD), NO_ERROR);
    count = 1;
    ASSERT_EQ(DosFindFirst("C:\\Start\\vornix-*.exe", &h2, FILE_NORMAL, &two, sizeof two, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_NE(h1, h2);
    count = 1;
    // The second search was opened in between, yet the first goes on at its own second entry.
    ASSERT_EQ(DosFindNext(h1, &one, sizeof one, &count), NO_ERROR);
    EXPECT_STREQ(one.achName, "b.vxa");
    count = 1;
    ASSERT_EQ(DosFindNext(h2, &two, sizeof two, &count), NO_ERROR);
    EXPECT_STREQ(two.achName, "VORNIX-2.EXE");
    EXPECT_EQ(DosFindClose(h1), NO_ERROR);
    // A closed handle is refused both for closing again and for going on with the search.
    EXPECT_EQ(DosFindClose(h1), ERROR_INVALID_HANDLE);
    count = 1;
    EXPECT_EQ(DosFindNext(h1, &one, sizeof one, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosFindClose(h2), NO_ERROR);
}

// A symbolic link is never a directory, so that nothing walking a tree descends through one: a
// link to a directory is a plain file of its own (size 0), a link to a file shows that file.
TEST_F(DirectorySearch, ALinkIsNeverADirectory) {
    MakeDirs(C("Elsewhere"));
    WriteFile(C("Elsewhere/inside"), "not to be reached");
    WriteFile(C("Start/target.bin"), "123456");
    ::chmod(C("Start/target.bin").c_str(), 0444);
    ASSERT_EQ(::symlink(C("Elsewhere").c_str(), C("Start/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(C("Start/target.bin").c_str(), C("Start/filelink").c_str()), 0);
    ASSERT_EQ(::symlink(C("Start/none").c_str(), C("Start/dangling").c_str()), 0);

    struct Expected {
        const char *name;
        ULONG attributes;
        ULONG size;
    } expected[] = {{"dirlink", FILE_NORMAL, 0}, {"filelink", FILE_READONLY, 6}, {"target.bin", FILE_READONLY, 6}};
    for (ULONG mask : {ULONG(FILE_NORMAL), ULONG(FILE_DIRECTORY)}) {
        for (const Expected &e : expected) {
            HDIR h = HDIR_CREATE;
            FILEFINDBUF3 found;
            ULONG count = 1;
            std::string searchPattern = std::string("C:\\Start\\") + e.name;
            ASSERT_EQ(DosFindFirst(searchPattern.c_str(), &h, mask, &found, sizeof found, &count, FIL_STANDARD), NO_ERROR)
                << e.name << " with mask " << mask;
            EXPECT_EQ(found.attrFile, e.attributes) << e.name;
            EXPECT_EQ(found.cbFile, e.size) << e.name;
            DosFindClose(h);
        }
        EXPECT_EQ(Found("C:\\Start\\dangling", mask), Names{"dangling"}) << "a link to nothing is a file of its own";
    }
    // Only the real directories carry FILE_DIRECTORY.
    std::vector<std::string> directories;
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    for (APIRET rc = DosFindFirst("C:\\Start\\*", &h, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD);
         rc == NO_ERROR; count = 1, rc = DosFindNext(h, &found, sizeof found, &count)) {
        if (found.attrFile & FILE_DIRECTORY) directories.push_back(found.achName);
    }
    DosFindClose(h);
    EXPECT_EQ(directories, (Names{"vornix-dir.exe", "x.vxa"}));
}

// The search for other archives still finds files and links to files, and now a link to a
// directory too, as a file that then fails to open like any broken candidate.
TEST_F(DirectorySearch, TheArchiveSearchFindsFilesAndLinksToFiles) {
    // x.vxa itself is hidden by FILE_NORMAL because it is a directory, but the link to it is
    // listed as a file.
    ASSERT_EQ(::symlink(C("Start/b.vxa").c_str(), C("Start/link.vxa").c_str()), 0);
    ASSERT_EQ(::symlink(C("Start/x.vxa").c_str(), C("Start/dirlink.vxa").c_str()), 0);
    EXPECT_EQ(Found("C:\\Start\\*.vxa", FILE_NORMAL),
              (Names{"a.VxA", "b.vxa", "dirlink.vxa", "link.vxa", "Setup.VXA"}));
}

// Every entry is handed out, so that whatever a directory holds can be removed; what is no
// regular file is an empty file of its own (DosOpen refuses it, nothing waits on it).
TEST_F(DirectorySearch, EveryEntryIsHandedOutWhatIsNoFileAsAnEmptyOne) {
    ASSERT_EQ(::mkfifo(C("Start/pipe.vxa").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(C("Start/b.vxa").c_str(), C("Start/link.vxa").c_str()), 0);
    ASSERT_EQ(::symlink(C("Start/none").c_str(), C("Start/dangling.vxa").c_str()), 0);
    EXPECT_EQ(Found("C:\\Start\\*.vxa", FILE_NORMAL),
              (Names{"a.VxA", "b.vxa", "dangling.vxa", "link.vxa", "pipe.vxa", "Setup.VXA"}));
    for (const char *name : {"C:\\Start\\pipe.vxa", "C:\\Start\\dangling.vxa"}) {
        HDIR h = HDIR_CREATE;
        FILEFINDBUF3 found;
        ULONG count = 1;
        ASSERT_EQ(DosFindFirst(name, &h, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD), NO_ERROR);
        EXPECT_EQ(found.attrFile, ULONG(FILE_NORMAL)) << name;
        EXPECT_EQ(found.cbFile, 0u) << name;
        DosFindClose(h);
        HFILE file = 0;
        ULONG action = 0;
        EXPECT_NE(DosOpen(name, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                          OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr),
                  NO_ERROR)
            << name;
    }
}

// ---- Names that are no OS/2 names ------------------------------------------------------------

// The first entry a search of pattern hands out.
std::string FirstFound(const std::string &pattern) {
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 found;
    ULONG count = 1;
    APIRET rc = DosFindFirst(pattern.c_str(), &h, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD);
    DosFindClose(h);
    return rc == NO_ERROR ? found.achName : "";
}

std::string AliasOf(const std::string &hostPath) {
    struct stat st;
    if (::lstat(hostPath.c_str(), &st) != 0) return "";
    char text[24];
    std::snprintf(text, sizeof text, "|%llX", static_cast<unsigned long long>(st.st_ino));
    return text;
}

// A name holding '\\' or ':', one in the alias form, and one too long for its directory's OS/2
// path are handed out as "|" and the entry's inode number; that alias leads back to exactly that
// entry, for every call that takes a path, and to nothing else.
TEST_F(DirectorySearch, ANameThatIsNoOs2NameIsHandedOutAsAnAliasThatLeadsBackToIt) {
    MakeDirs(C("Odd"));
    WriteFile(C("x"), "beside the drive's root: must stay");
    const std::string longName(255, 'n'); // behind C:\Odd\ over 259 bytes
    for (const std::string &name : {std::string("..\\x"), std::string("C:x"), std::string("|1"), longName}) {
        SCOPED_TRACE(name.substr(0, 20));
        WriteFile(C("Odd/") + name, "the odd one");
        std::string alias = AliasOf(C("Odd/") + name);
        EXPECT_EQ(Found("C:\\Odd\\*", FILE_DIRECTORY), Names{alias});
        std::string os2Path = "C:\\Odd\\" + alias;
        FILESTATUS3 status;
        ASSERT_EQ(DosQueryPathInfo(os2Path.c_str(), FIL_STANDARD, &status, sizeof status), NO_ERROR);
        EXPECT_EQ(status.cbFile, 11u);
        std::string lower = os2Path;
        for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(DosQueryPathInfo(lower.c_str(), FIL_STANDARD, &status, sizeof status), NO_ERROR) << "any case";
        EXPECT_EQ(DosDelete(os2Path.c_str()), NO_ERROR);
        EXPECT_TRUE(vxtest::ListDir(C("Odd")).empty());
        EXPECT_EQ(vxtest::ReadFile(C("x")), "beside the drive's root: must stay");
    }
}

// A directory under an alias can be searched and entered; an alias that leads nowhere is a
// missing file, and no file is ever made under one.
TEST_F(DirectorySearch, AnAliasNamesOnlyItsOwnEntry) {
    MakeDirs(C("Odd/a:b"));
    WriteFile(C("Odd/a:b/inner.txt"), "inner");
    std::string alias = AliasOf(C("Odd/a:b"));
    ASSERT_EQ(FirstFound("C:\\Odd\\*"), alias);
    EXPECT_EQ(Found(("C:\\Odd\\" + alias + "\\*").c_str(), FILE_NORMAL), Names{"inner.txt"});
    WriteFile(C("Odd/") + alias, "a file spelt like the alias");
    std::string spelt = AliasOf(C("Odd/") + alias);
    EXPECT_EQ(Found("C:\\Odd\\*", FILE_NORMAL), Names{spelt}) << "the spelling is no OS/2 name either";
    FILESTATUS3 status;
    ASSERT_EQ(DosQueryPathInfo(("C:\\Odd\\" + alias).c_str(), FIL_STANDARD, &status, sizeof status), NO_ERROR);
    EXPECT_EQ(status.attrFile & FILE_DIRECTORY, ULONG(FILE_DIRECTORY)) << "the directory's alias, not the file's";

    HFILE file = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen("C:\\Odd\\|FFFFFFFF0", &file, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosQueryPathInfo("C:\\Odd\\|FFFFFFFF0\\x", FIL_STANDARD, &status, sizeof status), ERROR_PATH_NOT_FOUND);
    // A component that starts with the mark and is no alias names nothing and makes nothing:
    // its file's name could never be given back (the layer hands out such a name as an alias).
    for (const char *name : {"C:\\Odd\\|D:", "C:\\Odd\\|new.txt", "C:\\Odd\\|D:\\x"}) {
        EXPECT_EQ(DosOpen(name, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                          OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
                  ERROR_INVALID_NAME)
            << name;
        EXPECT_EQ(DosCreateDir(name, nullptr), ERROR_INVALID_NAME) << name;
    }
    EXPECT_EQ(vxtest::ListDir(C("Odd")), (Names{"a:b", alias}));
}

// A path the layer gives out never holds such a name: a directory reached under an alias cannot
// become current, and a host path through a name with '\\' has no OS/2 form.
TEST_F(DirectorySearch, NoPathTheLayerGivesOutHoldsSuchAName) {
    MakeDirs(C("Odd/a\\b"));
    std::string alias = AliasOf(C("Odd/a\\b"));
    EXPECT_EQ(DosSetCurrentDir(("C:\\Odd\\" + alias).c_str()), ERROR_PATH_NOT_FOUND);
    std::string os2;
    EXPECT_FALSE(HostPathToOs2(C("Odd/a\\b/file"), os2)) << os2;
    EXPECT_TRUE(HostPathToOs2(C("Odd/a:b/file"), os2)) << "a ':' inside a path keeps its meaning";
    EXPECT_EQ(os2, "C:\\Odd\\a:b\\file");
}

} // namespace
