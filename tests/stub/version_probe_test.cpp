// The version probe: executables made by mklx (and then cut or patched), real LX files made by
// others, failing reads and seeks, and the open/close pair underneath.
#define INCL_DOS
#include <os2.h>

#include "testsupport/fail_call.h"
#include "testsupport/layer_reset.h"
#include "testsupport/open_descriptors.h"
#include "testsupport/sandbox.h"
#include "testsupport/drive_sandbox.h"
#include "platform/posix/core/syscalls.h"
#include "stub/version_probe.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vxtest::ReadFile;
using vxtest::WriteFile;

// The probe should take the text between ":" and "#@", here "0.9.20". That lies above the lowest
// accepted version, 0.9.14, so files carrying this name give NO_ERROR unless their headers are
// damaged or cut.
const char SIGNED_NAME[] = "@#Vornix Project:0.9.20#@Vornix installer";
// A record the probe must leave alone when the name holds no complete version.
const VersionInfo UNTOUCHED = {111, 222, 333, 444};
// This must stay equal to Show(UNTOUCHED), because tests compare a printed record with this text
// to prove that nothing was written.
const char *const UNTOUCHED_TEXT = "111.222.333 fix 444";

// Printing the record lets one string comparison cover all four fields. A fix of 444 in an
// expected value means that the probe filled the first three numbers and left fix alone.
std::string Show(const VersionInfo &v) {
    std::ostringstream out;
    out << v.major << "." << v.minor << "." << v.revision << " fix " << v.fix;
    return out.str();
}

// Reads four bytes in little-endian order by starting at the highest one: 40 00 00 00 gives 0x40.
// The cast keeps a byte above 127 from being sign-extended into the higher bits, and at() throws
// if the file is too short.
ULONG Dword(const std::string &bytes, size_t at) {
    ULONG value = 0;
    for (int i = 3; i >= 0; i--) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// The reverse of Dword, lowest byte first: 0x100000 becomes 00 00 10 00.
std::string DwordBytes(ULONG value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// The text is kept in two forms because a version text can itself contain a zero byte. Only the
// buffer shows what follows that byte and whether anything was written behind the terminator.
struct ProbeResult {
    ULONG rc;
    VersionInfo version;
    std::string text;   // up to the first zero byte
    std::string buffer; // the whole text buffer
};

// Probes with a text buffer full of '#' and a version record of UNTOUCHED; nothing may stay open.
ProbeResult Probe(const std::string &os2Path) {
    ProbeResult result{0, UNTOUCHED, "", ""};
    char text[VERSION_TEXT_SIZE];
    // The filling makes a missing terminator visible, and it also marks the bytes the probe did
    // not touch.
    std::memset(text, '#', sizeof text);
    // Counting before and after the call puts the leak check into each test that goes through
    // Probe, whether the probe succeeds or fails.
    int before = vxtest::OpenDescriptorCount();
    result.rc = ProbeExeVersion(os2Path.c_str(), &result.version, text);
    EXPECT_EQ(vxtest::OpenDescriptorCount(), before) << os2Path << ": the probe left a file open";
    // The search is bounded by the buffer, so a text without a terminator cannot be read past its
    // end. It becomes a marker string instead, which matches no expected text.
    const void *end = std::memchr(text, '\0', sizeof text);
    result.text = end != nullptr ? std::string(text) : std::string("<no terminator>");
    result.buffer.assign(text, sizeof text);
    return result;
}

// A file to probe and what the probe must give: the code, the version record as Show prints
// it, and the text.
struct ProbeCase {
    const char *input; // the module name to write, or the file to read
    ULONG rc;
    const char *version;
    const char *text;
};

// The input doubles as the failure label, so a broken table row can be recognised from the
// message.
void ExpectProbed(const ProbeResult &p, const ProbeCase &c) {
    EXPECT_EQ(p.rc, c.rc) << c.input;
    EXPECT_EQ(Show(p.version), c.version) << c.input;
    EXPECT_EQ(p.text, c.text) << c.input;
}

class VersionProbe : public DriveSandbox {
protected:
    // Writes NAME on drive C with mklx; returns its OS/2 path.
    std::string MakeExe(const std::string &name, const std::string &description,
                        const std::vector<std::string> &options = {}) {
        // The options go between the description and the output path, which must remain the last
        // argument. The check on the exit code is an EXPECT because ASSERT cannot be used in a
        // function that returns a value, so after a failed mklx the test still goes on with the
        // path.
        std::vector<std::string> argv = {vxtest::BinPath("mklx"), "--description", description};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(C(name));
        vxtest::RunResult run = vxtest::Run(argv);
        EXPECT_EQ(run.exitCode, 0) << "mklx failed: " << run.err;
        return "C:\\" + name;
    }

    // Dropping three characters removes "C:\", so this works only for paths on drive C such as
    // those MakeExe returns.
    std::string HostOf(const std::string &os2Path) const { return C(os2Path.substr(3)); }

    // Overwrites bytes in place without changing the file's length, so offsets read earlier stay
    // valid. A failed ASSERT here leaves only this helper, not the test that called it.
    void Patch(const std::string &os2Path, size_t at, const std::string &bytes) {
        std::string data = ReadFile(HostOf(os2Path));
        ASSERT_LE(at + bytes.size(), data.size());
        data.replace(at, bytes.size(), bytes);
        WriteFile(HostOf(os2Path), data);
    }

    void CutTo(const std::string &os2Path, size_t length) {
        std::string data = ReadFile(HostOf(os2Path));
        ASSERT_LE(length, data.size());
        WriteFile(HostOf(os2Path), data.substr(0, length));
    }

    // Where mklx put the LX header and the non-resident name table.
    size_t LxOffset(const std::string &os2Path) { return Dword(ReadFile(HostOf(os2Path)), 0x3C); }
    // Follows two links: the dword at 0x3C gives the LX header, and the dword 0x88 bytes into that
    // header gives the table's offset from the start of the file. With the LX header at 0x40 the
    // second field lies at 0xC8. It needs a file with a DOS header, since otherwise 0x3C lies
    // inside the LX header itself.
    size_t NameTableOffset(const std::string &os2Path) {
        return Dword(ReadFile(HostOf(os2Path)), LxOffset(os2Path) + 0x88);
    }
};

TEST_F(VersionProbe, VersionTextsAreComparedWithTheMinimum) {
    // The value that -1 takes in an unsigned 32-bit field. A negative part therefore counts as a
    // huge number and passes the minimum.
    const ULONG MAX = 0xFFFFFFFFu;
    // The rows around 0.9.13 and 0.9.14 fix the limit, and 0.10.0 shows that parts are compared as
    // numbers from left to right. A part ends at its first non-digit, so "20beta" is 20 and "x20"
    // is 0. With fewer than two dots the record stays untouched and the result is still NO_ERROR.
    struct Case {
        const char *text;
        ULONG rc;
        VersionInfo version;
    } cases[] = {
        {"0.9.20", NO_ERROR, {0, 9, 20, 444}},
        {"0.9.13", SFXERR_INSTALLER_TOO_OLD, {0, 9, 13, 444}},
        {"0.8.20", SFXERR_INSTALLER_TOO_OLD, {0, 8, 20, 444}},
        {"0.9.14", NO_ERROR, {0, 9, 14, 444}},
        {"0.10.0", NO_ERROR, {0, 10, 0, 444}},
        {"1.0.0", NO_ERROR, {1, 0, 0, 444}},
        {"0.9.20.1", NO_ERROR, {0, 9, 20, 444}},
        {"0.9.20beta", NO_ERROR, {0, 9, 20, 444}},
        {"0.9.13beta", SFXERR_INSTALLER_TOO_OLD, {0, 9, 13, 444}},
        {"-1.0.0", NO_ERROR, {MAX, 0, 0, 444}},
        {"0.-1.0", NO_ERROR, {0, MAX, 0, 444}},
        {"0.9.-1", NO_ERROR, {0, 9, MAX, 444}},
        {" 0.\t+9.\n14", NO_ERROR, {0, 9, 14, 444}},
        {"0.9.x20", SFXERR_INSTALLER_TOO_OLD, {0, 9, 0, 444}},
        {"0.9.+-20", SFXERR_INSTALLER_TOO_OLD, {0, 9, 0, 444}},
        {"0.9.4294967310", NO_ERROR, {0, 9, 14, 444}}, // 2^32 + 14 wraps to 14
        {"0.9.4294967309", SFXERR_INSTALLER_TOO_OLD, {0, 9, 13, 444}},
        {"0.9.\xA0"
         "20",
         SFXERR_INSTALLER_TOO_OLD,
         {0, 9, 0, 444}}, // a byte above 127 is no white space
        {"0.9.\xB2"
         "0",
         SFXERR_INSTALLER_TOO_OLD,
         {0, 9, 0, 444}}, // nor a digit
        {"0.9", NO_ERROR, UNTOUCHED},
        {"0920", NO_ERROR, UNTOUCHED},
        {"", NO_ERROR, UNTOUCHED},
    };
    // The counter gives each row a file of its own, so no row can read what an earlier one left
    // behind.
    int n = 0;
    for (const Case &c : cases) {
        std::string path = MakeExe("v" + std::to_string(n++) + ".exe",
                                   std::string("@#Vornix Project:") + c.text + "#@Vornix installer");
        ProbeResult p = Probe(path);
        EXPECT_EQ(p.rc, c.rc) << "version text '" << c.text << "'";
        EXPECT_EQ(Show(p.version), Show(c.version)) << "version text '" << c.text << "'";
        // This holds for incomplete versions too: "0.9" leaves the record alone, yet the text is
        // copied.
        EXPECT_EQ(p.text, c.text) << "the text keeps its dots and everything after them";
    }
}

TEST_F(VersionProbe, SignatureIsFoundWhereverTheNameHoldsIt) {
    // The name needs "@#", a later "#@" and a ":" behind the "@#". The text starts after the first
    // such ":" and ends at the next "#@", or at the end of the name if none follows. In
    // "@#V:1:0.9.20#@" the text is "1:0.9.20": the major number stops at the colon and gives 1,
    // and the parts after the two dots give 9 and 20.
    const ProbeCase cases[] = {
        {SIGNED_NAME, NO_ERROR, "0.9.20 fix 444", "0.9.20"},
        {"Vornix installer 0.9.20", NO_ERROR, UNTOUCHED_TEXT, ""},           // no "@#"
        {"@#Vornix Project 0.9.20#@Vornix", NO_ERROR, UNTOUCHED_TEXT, ""},   // no ":"
        {"@#Vornix Project:0.9.20 Vornix", NO_ERROR, UNTOUCHED_TEXT, ""},    // no "#@"
        {"#@Vornix:0.9.20@#", NO_ERROR, UNTOUCHED_TEXT, ""},                 // "#@" only before "@#"
        {"@#Vornix#@installer:0.9.13", SFXERR_INSTALLER_TOO_OLD, "0.9.13 fix 444", "0.9.13"},
        {"@#Vornix#@installer:0.9.20 and more", NO_ERROR, "0.9.20 fix 444", "0.9.20 and more"},
        {"@#V:0.9.13#@desc:0.9.20", SFXERR_INSTALLER_TOO_OLD, "0.9.13 fix 444", "0.9.13"},
        {"x@#V:1.2.3#@", NO_ERROR, "1.2.3 fix 444", "1.2.3"},
        {"@#:0.9.20#@", NO_ERROR, "0.9.20 fix 444", "0.9.20"},
        {"@#V:#@0.9.20", NO_ERROR, UNTOUCHED_TEXT, ""},                      // an empty version text
        {"@#@#V:0.9.20#@", NO_ERROR, "0.9.20 fix 444", "0.9.20"},
        {"@#V:1:0.9.20#@", NO_ERROR, "1.9.20 fix 444", "1:0.9.20"},          // the first ":" starts it
    };
    int n = 0;
    for (const ProbeCase &c : cases) ExpectProbed(Probe(MakeExe("s" + std::to_string(n++) + ".exe", c.input)), c);
}

TEST_F(VersionProbe, LongestNameGivesTheLongestTextAndItFits) {
    // 255 bytes: "@##@:" and a text of 250 that runs to the end of the name.
    std::string text = "0.9.20" + std::string(244, 'x');
    // The name's length is stored in one byte, so 255 is the limit. The ":" stands behind the
    // "#@", so no closing mark cuts the text short. Its 250 bytes and the terminator need 251
    // bytes of VERSION_TEXT_SIZE.
    ProbeResult p = Probe(MakeExe("long.exe", "@##@:" + text));
    EXPECT_EQ(p.rc, NO_ERROR);
    EXPECT_EQ(p.text, text);
    EXPECT_EQ(Show(p.version), "0.9.20 fix 444");
}

TEST_F(VersionProbe, ZeroBytesInTheNameAreBytesLikeAnyOther) {
    // A program argument cannot contain a zero byte, so mklx gets '~' as a placeholder, which is
    // patched afterwards. The expected text is a std::string because one row has a zero in the
    // middle: in "0.9\0.20" the minor number stops at the zero, and the search for the next dot
    // carries on past it to find 20.
    struct Case {
        const char *name; // each '~' becomes a zero byte in the file
        ULONG rc;
        const char *version;
        std::string text; // the bytes copied before the terminator
    } cases[] = {
        {"~@#Vornix Project:0.9.20#@Vornix installer", NO_ERROR, "0.9.20 fix 444", "0.9.20"},
        {"~~~@#V:1.2.3#@", NO_ERROR, "1.2.3 fix 444", "1.2.3"},
        {"@#Vornix~Project:0.9.20#@Vornix installer", NO_ERROR, "0.9.20 fix 444", "0.9.20"},
        {"@#~:0.9.13#@", SFXERR_INSTALLER_TOO_OLD, "0.9.13 fix 444", "0.9.13"},
        {"@#Vornix Project:0.9.20#@Vornix~installer", NO_ERROR, "0.9.20 fix 444", "0.9.20"},
        {"@#Vornix Project:0.9~.20#@Vornix installer", NO_ERROR, "0.9.20 fix 444", std::string("0.9\0.20", 7)},
        {"@#V#@~:0.9.20", NO_ERROR, "0.9.20 fix 444", "0.9.20"}, // a ":" behind the "#@" and a zero
        {"@~#V:0.9.20#@", NO_ERROR, UNTOUCHED_TEXT, ""},        // the zero parts "@" from "#"
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string path = MakeExe("z" + std::to_string(n++) + ".exe", c.name);
        // The offset of a '~' in the name is also its offset in the file, counted from the byte
        // behind the name's length, hence the 1 added to the table offset. For "~~~@#V" that
        // patches bytes 1, 2 and 3 of the table.
        for (const char *tilde = std::strchr(c.name, '~'); tilde != nullptr; tilde = std::strchr(tilde + 1, '~'))
            Patch(path, NameTableOffset(path) + 1 + static_cast<size_t>(tilde - c.name), std::string(1, '\0'));
        ProbeResult p = Probe(path);
        EXPECT_EQ(p.rc, c.rc) << c.name;
        EXPECT_EQ(Show(p.version), c.version) << c.name;
        // The raw buffer is compared because p.text would stop at an embedded zero. For "0.9.20"
        // these are eight bytes: the six of the text, a zero, and a '#' left over from the
        // filling.
        EXPECT_EQ(p.buffer.substr(0, c.text.size() + 2), c.text + '\0' + '#')
            << c.name << ": the text's bytes, one terminator, and nothing written behind it";
    }
}

// The text buffer is optional. Without it the version must still be read and compared, so both an
// accepted and a rejected version are tried.
TEST_F(VersionProbe, NullTextBufferStillFillsTheVersion) {
    VersionInfo version = UNTOUCHED;
    EXPECT_EQ(ProbeExeVersion(MakeExe("new.exe", SIGNED_NAME).c_str(), &version, nullptr), NO_ERROR);
    EXPECT_EQ(Show(version), "0.9.20 fix 444");
    // Resetting the record makes sure the second result cannot contain numbers left by the first
    // call.
    version = UNTOUCHED;
    EXPECT_EQ(ProbeExeVersion(MakeExe("old.exe", "@#Vornix:0.9.13#@").c_str(), &version, nullptr),
              SFXERR_INSTALLER_TOO_OLD);
    EXPECT_EQ(Show(version), "0.9.13 fix 444");
}

TEST_F(VersionProbe, HeaderLayouts) {
    // The new header counts only if the DOS header puts its relocation table at 0x40 or above, so
    // 0x3F fails and 0x40 passes. The row with 0xFFFF shows that the field is compared as
    // unsigned, since as a signed word it would be -1. A file without a name table and a table
    // whose first name is empty give different codes.
    struct Case {
        const char *what;
        const char *name;
        std::vector<std::string> options;
        ULONG rc;
        const char *version;
    } cases[] = {
        {"DOS header, LX behind it", SIGNED_NAME, {}, NO_ERROR, "0.9.20 fix 444"},
        {"LX header at offset 0", SIGNED_NAME, {"--no-dos-header"}, NO_ERROR, "0.9.20 fix 444"},
        {"relocation table at 0x40", SIGNED_NAME, {"--reloc-offset", "0x40"}, NO_ERROR, "0.9.20 fix 444"},
        {"relocation table at 0xFFFF", SIGNED_NAME, {"--reloc-offset", "0xFFFF"}, NO_ERROR, "0.9.20 fix 444"},
        {"relocation table at 0x3F", SIGNED_NAME, {"--reloc-offset", "0x3F"}, ERROR_INVALID_EXE_SIGNATURE,
         UNTOUCHED_TEXT},
        {"relocation table at 0", SIGNED_NAME, {"--reloc-offset", "0"}, ERROR_INVALID_EXE_SIGNATURE,
         UNTOUCHED_TEXT},
        {"no name table", SIGNED_NAME, {"--no-names"}, ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT},
        {"no name table, no DOS header", SIGNED_NAME, {"--no-names", "--no-dos-header"},
         ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT},
        {"empty first name", "", {}, ERROR_INVALID_DATA, UNTOUCHED_TEXT},
        {"padded to an installer's size", SIGNED_NAME, {"--pad", "300000"}, NO_ERROR, "0.9.20 fix 444"},
    };
    int n = 0;
    for (const Case &c : cases) {
        ProbeResult p = Probe(MakeExe("h" + std::to_string(n++) + ".exe", c.name, c.options));
        EXPECT_EQ(p.rc, c.rc) << c.what;
        EXPECT_EQ(Show(p.version), c.version) << c.what;
        // The expected text can be derived from the code because each row that succeeds uses
        // SIGNED_NAME.
        EXPECT_EQ(p.text, c.rc == NO_ERROR ? "0.9.20" : "") << c.what;
    }
}

TEST_F(VersionProbe, DamagedHeaderFields) {
    // In a DOS header this field holds the file offset of the new header.
    const size_t NEW_HEADER_FIELD = 0x3C;
    const size_t LX_AT = 0x40; // where mklx puts the LX header behind its DOS header
    const size_t NAME_TABLE_FIELD = LX_AT + 0x88;
    // An offset of 0x100000 is past the end but can still be sought to. The read there finds
    // nothing and the zeros then decide: no signature for the header, an empty name for the table.
    // From 0x80000000 on, the offset is negative as a signed 32-bit number (0xFFFFFFF0 is -16), so
    // the seek itself fails.
    struct Case {
        const char *what;
        size_t at;
        std::string bytes;
        ULONG rc;
    } cases[] = {
        {"an NE header", LX_AT, "NE", ERROR_INVALID_EXE_SIGNATURE},
        {"the new header's offset behind the end", NEW_HEADER_FIELD, DwordBytes(0x100000),
         ERROR_INVALID_EXE_SIGNATURE},
        {"the new header's offset pointing at the DOS header", NEW_HEADER_FIELD, DwordBytes(0),
         ERROR_INVALID_EXE_SIGNATURE},
        {"the new header's offset beyond 2 GiB", NEW_HEADER_FIELD, DwordBytes(0x80000000u), ERROR_NEGATIVE_SEEK},
        {"the name table behind the end", NAME_TABLE_FIELD, DwordBytes(0x100000), ERROR_INVALID_DATA},
        {"the name table beyond 2 GiB", NAME_TABLE_FIELD, DwordBytes(0xFFFFFFF0u), ERROR_NEGATIVE_SEEK},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string path = MakeExe("d" + std::to_string(n++) + ".exe", SIGNED_NAME);
        // The patch positions are computed from LX_AT. If mklx placed the header elsewhere, the
        // patch would hit unrelated bytes and the row would prove nothing.
        ASSERT_EQ(LxOffset(path), LX_AT);
        Patch(path, c.at, c.bytes);
        ProbeResult p = Probe(path);
        EXPECT_EQ(p.rc, c.rc) << c.what;
        EXPECT_EQ(Show(p.version), UNTOUCHED_TEXT) << c.what;
        EXPECT_EQ(p.text, "") << c.what;
    }
}

TEST_F(VersionProbe, FileThatEndsEarlyReadsAsZerosBehindItsEnd) {
    std::string base = MakeExe("base.exe", SIGNED_NAME);
    // Taken from the complete file, because the shorter copies may no longer contain the fields
    // that lead to the table.
    const size_t table = NameTableOffset(base);
    const std::string whole = ReadFile(HostOf(base));
    // Zeros behind the end explain the codes. After "MZ" the relocation offset reads as 0, which
    // is below 0x40. After "LX" the table offset reads as 0, which counts as no table. Cut at the
    // table, the name's length is 0 and gives ERROR_INVALID_DATA. One byte later the length is
    // there but the name is all zeros, so there is no signature and the result is NO_ERROR. A cut
    // inside the version loses the "#@" and ends the same way.
    struct Case {
        const char *what;
        size_t length;
        ULONG rc;
        const char *version;
        const char *text;
    } cases[] = {
        {"an empty file", 0, ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""},
        {"\"M\"", 1, ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""},
        {"\"MZ\"", 2, ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""},
        {"inside the relocation offset", 0x19, ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""},
        {"inside the new header's offset", 0x3D, ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""},
        {"the DOS header alone", 0x40, ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""},
        {"\"LX\" alone", 0x42, ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""},
        {"at the name table", table, ERROR_INVALID_DATA, UNTOUCHED_TEXT, ""},
        {"behind the name's length", table + 1, NO_ERROR, UNTOUCHED_TEXT, ""},
        {"inside the version text", table + 1 + std::strlen("@#Vornix Project:0.9.2"), NO_ERROR, UNTOUCHED_TEXT,
         ""},
        {"behind the signature", table + 1 + std::strlen("@#Vornix Project:0.9.20#@"), NO_ERROR,
         "0.9.20 fix 444", "0.9.20"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string name = "cut" + std::to_string(n++) + ".exe";
        WriteFile(C(name), whole.substr(0, c.length));
        ProbeResult p = Probe("C:\\" + name);
        EXPECT_EQ(p.rc, c.rc) << c.what;
        EXPECT_EQ(Show(p.version), c.version) << c.what;
        EXPECT_EQ(p.text, c.text) << c.what;
    }
}

TEST_F(VersionProbe, MissingFileGivesTheOpenCodeAndAnEmptyText) {
    vxtest::MakeDirs(C("dir"));
    // The three rows separate a missing file, a missing directory and an unknown drive. The
    // expected empty text means that a terminator is written even when the open fails, since Probe
    // fills the buffer with '#'.
    const ProbeCase cases[] = {
        {"C:\\NOSUCH.EXE", ERROR_FILE_NOT_FOUND, UNTOUCHED_TEXT, ""},
        {"C:\\nodir\\VORNIX.EXE", ERROR_PATH_NOT_FOUND, UNTOUCHED_TEXT, ""},
        {"Q:\\VORNIX.EXE", ERROR_INVALID_DRIVE, UNTOUCHED_TEXT, ""},
    };
    for (const ProbeCase &c : cases) ExpectProbed(Probe(c.input), c);
}

TEST_F(VersionProbe, EveryFailedReadOrSeekIsReportedAndClosesTheFile) {
    // Padded, so that each read is answered whole by one call.
    std::string path = MakeExe("big.exe", SIGNED_NAME, {"--pad", "1000"});
    // Each sweep fails the first call of its kind, then the second, and so on, so every point
    // where the probe reads or seeks gets its turn.
    struct Sweep {
        const char *what;
        vxtest::Call call;
        int minimumCalls;
    } sweeps[] = {
        {"read", vxtest::Call::read, 4},
        {"lseek", vxtest::Call::lseek, 4},
    };
    for (const Sweep &s : sweeps) {
        int failOn = 1;
        // The loop has no fixed limit. It ends in the first round whose failing call number is
        // higher than the number of calls made.
        for (;; failOn++) {
            int calls = 0;
            ProbeResult p;
            {
                // The inner block ends this object's life before the layer is reset and the
                // results are checked, which is why the call count is copied out. The check for
                // open descriptors in Probe runs while the object still exists.
                vxtest::FailCall fault(s.call, EIO);
                fault.onCall(failOn);
                p = Probe(path);
                calls = fault.calls();
            }
            vxtest::ResetLayerForTests();
            // With fewer calls than failOn the chosen call never happened, so this round must look
            // like an ordinary success.
            if (calls < failOn) {
                EXPECT_EQ(p.rc, NO_ERROR) << "nothing failed";
                EXPECT_EQ(p.text, "0.9.20");
                break;
            }
            // EIO has to arrive as ERROR_GEN_FAILURE whichever call failed, and neither version
            // numbers nor text may be handed out from a partly read file.
            EXPECT_EQ(p.rc, ERROR_GEN_FAILURE) << s.what << " number " << failOn << " failed";
            EXPECT_EQ(Show(p.version), UNTOUCHED_TEXT) << s.what << " number " << failOn << " failed";
            EXPECT_EQ(p.text, "") << s.what << " number " << failOn << " failed";
        }
        // At the break failOn is one more than the number of calls, so being greater than 4 means
        // at least four. This keeps the sweep from passing without having failed anything.
        EXPECT_GT(failOn, s.minimumCalls) << "the probe makes at least this many " << s.what << " calls";
    }
}

// OpenExeProbe and CloseExeProbe on their own.
class ExeProbeRecord : public VersionProbe {
protected:
    // Treats the handle as the descriptor number and asks for its flags, which fails on a closed
    // descriptor. A number can be reused by a later open, so the answer is meaningful only
    // directly after the close.
    static bool DescriptorIsOpen(HFILE handle) { return ::fcntl(static_cast<int>(handle), F_GETFD) != -1; }
};

TEST_F(ExeProbeRecord, OpenCopiesTheLxHeaderAndLeavesTheFileOpen) {
    std::string path = MakeExe("lx.exe", SIGNED_NAME);
    ExeProbe probe;
    // The pattern shows up any field that the open neither clears nor sets.
    std::memset(&probe, 0xAB, sizeof probe);
    ASSERT_EQ(OpenExeProbe(path.c_str(), &probe), NO_ERROR);
    EXPECT_EQ(probe.kind, EXEKIND_LX);
    EXPECT_NE(probe.handle, 0u);
    EXPECT_TRUE(DescriptorIsOpen(probe.handle));
    std::string file = ReadFile(HostOf(path));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(probe.lxHeader), LX_HEADER_SIZE),
              file.substr(0x40, LX_HEADER_SIZE));
    // Keeps the number apart from the record, so the check after the close does not depend on what
    // CloseExeProbe does to the field.
    HFILE handle = probe.handle;
    CloseExeProbe(&probe);
    EXPECT_FALSE(DescriptorIsOpen(handle));
    EXPECT_EQ(probe.handle, handle) << "closing keeps the field";
}

// A relocation offset of 0x1C is below 0x40, so there is no new header to look for. The open still
// succeeds and the caller has to test kind and close the file, whereas ProbeExeVersion reports
// ERROR_INVALID_EXE_SIGNATURE for such a program.
TEST_F(ExeProbeRecord, DosProgramWithoutNewHeaderOpensWithKindZero) {
    std::string path = MakeExe("dos.exe", SIGNED_NAME, {"--reloc-offset", "0x1C"});
    ExeProbe probe;
    std::memset(&probe, 0xAB, sizeof probe);
    ASSERT_EQ(OpenExeProbe(path.c_str(), &probe), NO_ERROR);
    EXPECT_EQ(probe.kind, 0u);
    EXPECT_TRUE(DescriptorIsOpen(probe.handle));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(probe.lxHeader), LX_HEADER_SIZE),
              std::string(LX_HEADER_SIZE, '\0'))
        << "the record was cleared";
    HFILE handle = probe.handle;
    CloseExeProbe(&probe);
    EXPECT_FALSE(DescriptorIsOpen(handle));
}

// After a failed open the caller has nothing to close. This is tried once with a file that opens
// but has the wrong header, and once with a file that does not exist.
TEST_F(ExeProbeRecord, FailedOpenLeavesNothingOpen) {
    std::string ne = MakeExe("ne.exe", SIGNED_NAME);
    Patch(ne, 0x40, "NE");
    ExeProbe probe;
    int before = vxtest::OpenDescriptorCount();
    std::memset(&probe, 0xAB, sizeof probe);
    EXPECT_EQ(OpenExeProbe(ne.c_str(), &probe), ERROR_INVALID_EXE_SIGNATURE);
    EXPECT_EQ(probe.kind, 0u);
    EXPECT_EQ(vxtest::OpenDescriptorCount(), before);

    // Filled again so that the zeros checked below must come from the second call.
    std::memset(&probe, 0xAB, sizeof probe);
    EXPECT_EQ(OpenExeProbe("C:\\MISSING.EXE", &probe), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(probe.handle, 0u);
    EXPECT_EQ(probe.kind, 0u);
    EXPECT_EQ(vxtest::OpenDescriptorCount(), before);
}

TEST_F(ExeProbeRecord, CloseIgnoresNullAndHandleZero) {
    // Standard input may already be closed when the tests run, so the state is compared with what
    // it was before and not with a fixed value. Zero in the handle field stands for no file,
    // though it is also a valid descriptor number.
    bool stdinOpen = DescriptorIsOpen(0);
    CloseExeProbe(nullptr);
    ExeProbe probe;
    std::memset(&probe, 0, sizeof probe);
    CloseExeProbe(&probe);
    EXPECT_EQ(DescriptorIsOpen(0), stdinOpen) << "handle 0 is never closed";
}

// Real LX executables made by others, read where they lie.
class RealExecutables : public VersionProbe {
protected:
    // The base class must run first because CRoot and DRoot are used below. Without the folder or
    // its manifest the tests are skipped, not failed. Otherwise drive F is mapped straight to the
    // fixture folder, so nothing is copied.
    void SetUp() override {
        VersionProbe::SetUp();
        char dir[PATH_MAX];
        std::string lx = std::string(VX_FIXTURE_DIR) + "/lx";
        if (::realpath(lx.c_str(), dir) == nullptr || !vxtest::FileExists(lx + "/MANIFEST.tsv"))
            GTEST_SKIP() << "no fixture folder " << lx << ": real LX executables are not probed here";
        fixtures_ = dir;
        MapDrives("C=" + CRoot() + ";D=" + DRoot() + ";F=" + fixtures_, CRoot());
    }

    struct ManifestRow {
        std::string file;
        std::string signature;   // at the new header, "-" where the rules see none
        std::string nameTable;   // the LX header's offset of it, "-" where there is no LX header
    };

    // The first line names the columns and the others are looked up by those names, so columns may
    // be reordered or added freely. A blank line after the heading would become a row of empty
    // strings.
    std::vector<ManifestRow> Manifest() const {
        std::ifstream in(fixtures_ + "/MANIFEST.tsv");
        std::vector<std::string> columns;
        std::vector<ManifestRow> rows;
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
            if (columns.empty()) {
                columns = fields;
                continue;
            }
            // Checks both lengths because a row can be shorter than the heading: std::getline
            // yields no field for an empty last column. A missing column or field gives an empty
            // string.
            auto field = [&](const char *name) {
                for (size_t i = 0; i < columns.size() && i < fields.size(); i++)
                    if (columns[i] == name) return fields[i];
                return std::string();
            };
            rows.push_back({field("file"), field("signature_at_new_header"), field("nonresident_table_offset")});
        }
        return rows;
    }

    std::string fixtures_;
};

TEST_F(RealExecutables, ProbeReadsTheirVersions) {
    // Leading zeros do not make a part octal: "2005.08.29" must give 8, where an octal reading
    // would stop at the digit 8 and give 0. The text keeps the zeros even though the numbers lose
    // them.
    const ProbeCase cases[] = {
        {"veit-cbe_msg.exe", NO_ERROR, "2005.7.13 fix 444", "2005.07.13"},
        {"veit-compdeco.exe", NO_ERROR, "2005.8.29 fix 444", "2005.08.29"},
        {"veit-viocalls.dll", NO_ERROR, "2004.5.6 fix 444", "2004.05.06"}, // "LX" at offset 0
        {"2ine-emx.dll", NO_ERROR, UNTOUCHED_TEXT, ""},                    // a description, no signature
        {"veit-d1d2crk.exe", NO_ERROR, UNTOUCHED_TEXT, ""},                // blanks and a code-page byte
        {"2ine-hello.exe", ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""}, // no name table
        {"2ine-hello16.exe", ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""}, // NE
        {"veit-dgcp_pat.exe", ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""}, // a DOS program
        {"veit-stampdef.exe", ERROR_INVALID_EXE_SIGNATURE, UNTOUCHED_TEXT, ""}, // relocations below 0x40
    };
    for (const ProbeCase &c : cases) {
        // Checked first so that an incomplete fixture folder is reported as such and not as a
        // wrong return code.
        ASSERT_TRUE(vxtest::FileExists(fixtures_ + "/" + c.input)) << c.input << " is missing from " << fixtures_;
        ExpectProbed(Probe(std::string("F:\\") + c.input), c);
    }
}

TEST_F(RealExecutables, OpenFindsTheHeaderTheManifestNames) {
    std::vector<ManifestRow> rows = Manifest();
    ASSERT_FALSE(rows.empty()) << "MANIFEST.tsv lists no files";
    // The signature column decides what is expected: "LX" opens with its header copied, "-" opens
    // with kind 0, and any other signature is refused. Only the first two leave a file open, so
    // only they call CloseExeProbe.
    for (const ManifestRow &row : rows) {
        ExeProbe probe;
        ULONG rc = OpenExeProbe(("F:\\" + row.file).c_str(), &probe);
        if (row.signature == "LX") {
            ASSERT_EQ(rc, NO_ERROR) << row.file;
            EXPECT_EQ(probe.kind, EXEKIND_LX) << row.file;
            EXPECT_EQ(probe.lxHeader[0], 'L') << row.file;
            EXPECT_EQ(probe.lxHeader[1], 'X') << row.file;
            // The manifest holds the offset in hexadecimal, hence base 16, which accepts the
            // number with or without "0x". Comparing it shows that the right header was copied,
            // not just one that begins with "LX".
            EXPECT_EQ(Dword(std::string(reinterpret_cast<const char *>(probe.lxHeader), LX_HEADER_SIZE), 0x88),
                      std::strtoul(row.nameTable.c_str(), nullptr, 16))
                << row.file;
            CloseExeProbe(&probe);
        } else if (row.signature == "-") {
            ASSERT_EQ(rc, NO_ERROR) << row.file << ": no new-style header is no failure of the open";
            EXPECT_EQ(probe.kind, 0u) << row.file;
            CloseExeProbe(&probe);
        } else {
            EXPECT_EQ(rc, ERROR_INVALID_EXE_SIGNATURE) << row.file << " has " << row.signature;
        }
    }
}

} // namespace
