// vxa's command lines: one table of every option (its names, whether it takes a value, the
// commands that accept it, what it sets) and the reader of a command's arguments through it.
#pragma once

#include "vxa.h"
#include "archive/records.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace vxa {

// The commands, as the option table names those that accept an option.
enum CommandBit : unsigned {
    IN_CREATE = 1u << 0,
    IN_SFX = 1u << 1,
    IN_LIST = 1u << 2,
    IN_TEST = 1u << 3,
    IN_EXTRACT = 1u << 4,
    IN_SCRIPT = 1u << 5,
};

// A --files-from of create: the list file ("-": standard input) and where among the package's
// paths its paths go.
struct ListArgument {
    std::string file;
    size_t at = 0; // how many of the package's paths come before it
};

// A --package of create: its number, its name and the paths behind it (each PATH or
// PATH=PREFIX as given), with the lists among them.
struct PackageArgument {
    uint16_t number = 0;
    std::string name;
    std::vector<std::string> paths;
    std::vector<ListArgument> lists;
};

// What the arguments of any command set; each command reads its own.
struct Settings {
    std::vector<std::string> operands; // the words that are no options (sfx, list, test, script)
    bool quiet = false;                // -q
    long jobs = 0;                     // -j; 0: the machine's cores
    // create
    std::string archive;
    std::vector<PackageArgument> packages;
    long revision = 0; // 0: the writer's default
    long level = 9;
    uint16_t method = VX_METHOD_BZIP2; // --method NAME (--store: stored), of the method table
    std::vector<std::string> excludes; // --exclude, in order
    bool strict = false;               // --strict: a warning fails the run, nothing written
    std::string mtime;                 // --mtime: the time of every entry, as given
    std::string defaultPath, scriptPath, extendedPath, creator = "vxa " VX_VERSION, vendor, web;
    bool sfx = false;  // --sfx[=STUB]: ARCHIVE is a self-installing file
    std::string stub;  // its STUB; empty: the installed one
    // sfx (and create --sfx)
    bool force = false;
    // list
    bool json = false;
    bool names = false; // --names: one name a line
    // list, test, extract: FILE, the entries picked (PATTERNs, -T lists of names, -p numbers)
    std::string file;
    std::vector<std::string> patterns;
    std::vector<std::string> nameLists; // -T FILE, "-" for standard input (create: one before --package)
    // --null (every command that reads lists): lists are NUL-separated, as find -print0 writes
    // them, and list --names ends each name with NUL
    bool nullEnds = false;
    std::vector<long> numbers;
    // extract
    std::string dir = ".";
    bool keep = false, verbose = false;
};

// How one command reads its arguments beside the option table.
struct Syntax {
    const char *command; // its name, for usage errors
    unsigned bit;        // its bit in the option table
    const char *help;
    bool dashIsOption;     // a lone "-" is an (unknown) option, not an operand ("--" always ends them)
    // Put in front of an unknown option in the usage error; null: an unknown option is kept
    // as an operand, refused once all options are read (RunOnFile).
    const char *unknown;
    // Takes a word that is no option: "" when it fits, else the reason of the usage error.
    // Null: the word is added to the operands.
    std::string (*operand)(Settings *settings, const std::string &word);
};

// A command: its arguments read through its syntax, in order, then run on what they set. The
// exit status: EXIT_OK after the help text when they ask for it, EXIT_USAGE after a usage
// error, else what run gives.
Exit RunCommand(const Syntax &syntax, const std::vector<std::string> &args, Exit (*run)(const Settings &settings));
// An operand of list, test and extract: FILE first, PATTERNs behind it.
std::string FileThenPatterns(Settings *settings, const std::string &word);
// The CPUs this process may run on (its affinity mask, as taskset and cgroups set it), at
// least 1 and at most the largest -j: the default of -j.
unsigned UsableCpus();

// The same for a command of one FILE (script): run gets the one operand, and an
// option left among the operands is unknown.
Exit RunOnFile(const Syntax &syntax, const std::vector<std::string> &args,
               Exit (*run)(const Settings &settings, const std::string &file));

} // namespace vxa
