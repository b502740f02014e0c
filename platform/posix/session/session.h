// The pieces of DosStartSession: how a program file is run on the host, with which arguments
// and environment. No shell is ever involved.
#pragma once

#define INCL_DOSERRORS
#include <os2.h>

#include <string>
#include <vector>

// What runs a child session: the host program, its arguments (argv[0] included) and its
// whole environment ("NAME=value" strings).
struct ChildCommand {
    std::vector<std::string> argv;
    std::vector<std::string> env;
};

// The argument string split as a native program gets it: blanks and tabs separate words;
// double quotes group and are dropped ("" alone is an empty word).
std::vector<std::string> SplitProgramArguments(const char *inputs);

// Builds the command for the program at an OS/2 path. An OS/2 executable (MZ, LX or NE) runs
// as OS2_LX_LOADER HOSTPATH INPUTS; a native program (ELF, or #! with the run bit) runs
// directly with the inputs split into words. The environment is this process's, with
// BEGINLIBPATH set to the extended library path and, for a native program, its host form in
// front of LD_LIBRARY_PATH; relative OS2_USER_INI and OS2_LX_LOADER become the absolute
// paths this process takes them for. Errors: those of the path translation (ERROR_FILE_NOT_FOUND for a
// missing program), ERROR_BAD_EXE_FORMAT for anything else or when no loader is set.
APIRET BuildChildCommand(const char *os2Program, const char *inputs, ChildCommand &command);
