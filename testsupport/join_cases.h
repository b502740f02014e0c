// The archive's default path joined with an entry's name: joins whose parts look harmless alone
// but that lead out of the target directory (with either separator), and a clean one. The
// extraction tests and the runs of the real stub take the same table.
#pragma once

namespace vxtest {

struct JoinCase {
    const char *name;
    const char *defaultPath;
    const char *entry;
    const char *written; // the file the join becomes in the target, or null: refused
};

inline const JoinCase kJoinCases[] = {
    {"DriveLetterAndColonMeet", "C", ":\\x.txt", nullptr},
    {"DriveLetterAndColonMeetSlash", "C", ":/x.txt", nullptr},
    {"DotAndDotMakeDotDot", ".", ".\\y.txt", nullptr},
    {"DotAndDotMakeDotDotSlash", ".", "./y.txt", nullptr},
    {"RootedNameBehindAPrefixClimbs", "a", "\\..\\..\\z", nullptr},
    {"RootedNameBehindAPrefixClimbsSlash", "a", "/../../z", nullptr},
    {"CleanPrefixAndName", "SUB", "file", "SUBfile"},
};

} // namespace vxtest
