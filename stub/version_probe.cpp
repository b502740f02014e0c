// The version probe: the first non-resident name of an LX executable, the build-level
// signature in it, and the three numbers of its version text.
#include "stub/version_probe.h"
#include "support/errors.h"

#include <string.h>

namespace {

const ULONG LX_NONRESIDENT_TABLE_FIELD = 0x88;
const ULONG NAME_TABLE_READ_SIZE = 500;

struct Text {
    const char *start;
    ULONG length;
};

ULONG ReadULong(const BYTE *bytes) {
    return bytes[0] | (ULONG)bytes[1] << 8 | (ULONG)bytes[2] << 16 | (ULONG)bytes[3] << 24;
}

// Index of the first occurrence of the two characters a, b in text at or after from, or -1.
// Searches run over the text's length: a zero byte is a byte like any other.
long FindPair(Text text, ULONG from, char a, char b) {
    for (ULONG i = from; i + 1 < text.length; i++) {
        if (text.start[i] == a && text.start[i + 1] == b) return (long)i;
    }
    return -1;
}

long FindChar(Text text, ULONG from, char c) {
    for (ULONG i = from; i < text.length; i++) {
        if (text.start[i] == c) return (long)i;
    }
    return -1;
}

bool IsWhiteSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Leading white space, one sign, then decimal digits up to the first other character; no
// digits give 0. Arithmetic wraps modulo 2^32, so "-1" is 0xFFFFFFFF. Bytes above 127 are
// neither white space nor digits in any code page this runs under.
ULONG ParseVersionNumber(Text part) {
    ULONG i = 0;
    while (i < part.length && IsWhiteSpace((unsigned char)part.start[i])) i++;
    bool negative = false;
    if (i < part.length && (part.start[i] == '+' || part.start[i] == '-')) {
        negative = part.start[i] == '-';
        i++;
    }
    ULONG value = 0;
    for (; i < part.length && IsDigit((unsigned char)part.start[i]); i++) {
        value = value * 10u + (ULONG)(part.start[i] - '0');
    }
    return negative ? 0u - value : value;
}

// The version text of a build-level signature "@#vendor:version#@description" in name.
// False when the name holds no "@#", no "#@" behind it, or no ":" behind the "@#". A ":" that
// lies only behind the "#@" starts a version text that runs to the end of the name.
bool FindVersionText(Text name, Text *version) {
    long open = FindPair(name, 0, '@', '#');
    if (open < 0) return false;
    long close = FindPair(name, (ULONG)open + 2, '#', '@');
    long colon = FindChar(name, (ULONG)open + 2, ':');
    if (close < 0 || colon < 0) return false;
    ULONG end = colon < close ? (ULONG)close : name.length;
    version->start = name.start + colon + 1;
    version->length = end - (ULONG)(colon + 1);
    return true;
}

// Splits "major.minor.revision..." at its first two dots and converts the three parts.
// False, with version untouched, when the text has fewer than two dots.
bool ParseVersion(Text text, VersionInfo *version) {
    long firstDot = FindChar(text, 0, '.');
    if (firstDot < 0) return false;
    long secondDot = FindChar(text, (ULONG)firstDot + 1, '.');
    if (secondDot < 0) return false;
    Text major = {text.start, (ULONG)firstDot};
    Text minor = {text.start + firstDot + 1, (ULONG)(secondDot - firstDot - 1)};
    Text revision = {text.start + secondDot + 1, text.length - (ULONG)(secondDot + 1)};
    version->major = ParseVersionNumber(major);
    version->minor = ParseVersionNumber(minor);
    version->revision = ParseVersionNumber(revision);
    return true;
}

void CopyText(Text text, char *buffer) {
    memcpy(buffer, text.start, text.length); // at most 254 bytes: always fits VERSION_TEXT_SIZE
    buffer[text.length] = '\0';
}

// Reads the first non-resident name and takes the version from it.
ULONG ReadVersion(const ExeProbe *probe, VersionInfo *version, char *versionText) {
    ULONG tableOffset = ReadULong(probe->lxHeader + LX_NONRESIDENT_TABLE_FIELD);
    if (probe->kind != EXEKIND_LX || tableOffset == 0) return ERROR_INVALID_EXE_SIGNATURE;

    // Cleared first, so a table cut short by the end of the file reads as zeros.
    char table[NAME_TABLE_READ_SIZE];
    memset(table, 0, sizeof table);
    ULONG position = 0;
    ULONG got = 0;
    ULONG rc = DosSetFilePtr(probe->handle, (LONG)tableOffset, FILE_BEGIN, &position);
    if (rc == NO_ERROR) rc = DosRead(probe->handle, table, sizeof table, &got);
    if (rc != NO_ERROR) return rc;

    ULONG nameLength = (unsigned char)table[0];
    if (nameLength == 0) return ERROR_INVALID_DATA;
    // The name is its n bytes, a zero byte among them included.
    Text name = {table + 1, nameLength};
    Text text;
    if (!FindVersionText(name, &text)) return NO_ERROR;
    if (versionText != NULL) CopyText(text, versionText);
    if (!ParseVersion(text, version)) return NO_ERROR;
    return VersionIsBelow(*version, MIN_INSTALLER_VERSION) ? (ULONG)SFXERR_INSTALLER_TOO_OLD : (ULONG)NO_ERROR;
}

} // namespace

bool VersionIsBelow(const VersionInfo &a, const VersionInfo &b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    return a.revision < b.revision;
}

ULONG ProbeExeVersion(const char *path, VersionInfo *version, char *versionText) {
    if (versionText != NULL) versionText[0] = '\0';
    ExeProbe probe;
    ULONG rc = OpenExeProbe(path, &probe);
    if (rc != NO_ERROR) return rc;
    rc = ReadVersion(&probe, version, versionText);
    CloseExeProbe(&probe);
    return rc;
}
