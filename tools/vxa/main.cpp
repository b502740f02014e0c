// vxa: makes and checks Vornix archives. Dispatches to the commands and prints help.
#include "vxa.h"

#include "messages.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char *const GENERAL_HELP =
    "usage: vxa COMMAND [OPTIONS] ...\n"
    "\n"
    "Makes and checks Vornix archives (.vxa) and self-installing files.\n"
    "\n"
    "commands:\n"
    "  create   write an archive from files and directories\n"
    "  sfx      put an archive behind a stub: a self-installing file\n"
    "  list     show the header, packages and files of an archive\n"
    "  test     decode every entry and check its size and checksum\n"
    "  extract  write the entries of an archive to a directory\n"
    "  script   print the installation script\n"
    "\n"
    "`vxa COMMAND --help` describes a command; `vxa --version` shows the version.\n"
    "Options take a value as --level=5 or --level 5, -j4 or -j 4; flags bundle (-qv);\n"
    "-- ends the options. list, test and extract pick entries by PATTERN, -T LIST and -p.\n"
    "create, test and extract end with a summary line on standard error and show progress\n"
    "there when it is a terminal; -q silences both.\n"
    "Names and texts are shown with control characters and bytes that are not UTF-8\n"
    "escaped: \\n, \\r, \\t, \\ooo (octal, ESC is \\033) and \\xNN (hex, also for U+0080 to\n"
    "U+009F); a backslash before a character that would read as an escape is doubled.\n"
    "Exit status: 0 all well, 1 damaged or failed, 2 usage.\n"
    "Environment: SOURCE_DATE_EPOCH (seconds since 1970): create stores no entry time\n"
    "later than it.\n";

struct Command {
    const char *name;
    vxa::Exit (*run)(const std::vector<std::string> &);
};

// Names are compared exactly, case included. GENERAL_HELP lists the commands separately, so a new
// row needs a line there too.
const Command COMMANDS[] = {
    {"create", vxa::Create}, {"sfx", vxa::Sfx},         {"list", vxa::List},
    {"test", vxa::Test},     {"extract", vxa::Extract}, {"script", vxa::Script},
};

} // namespace

int main(int argc, char **argv) {
    // Buffers of more than a quarter megabyte come from the system and go back when freed: left to
    // itself, the allocator raises that bound after the first such free and then keeps what
    // each thread's arena once held, so that memory grows with the thread count. The bound lies
    // just above the block sort's tables of 257 KiB, which it asks for on every block, however
    // small: from the thread's arena, and kept there, they cost no page faults and no unmapping,
    // which would hold up every other thread's page faults.
    mallopt(M_MMAP_THRESHOLD, 272 * 1024);
    mallopt(M_TRIM_THRESHOLD, 320 * 1024);
    // vxa takes host paths: the library's drive C is the host's root.
    setenv("OS2_DRIVES", "C=/", 1);
    if (argc < 2) {
        fputs(GENERAL_HELP, stderr);
        return int(vxa::EXIT_USAGE);
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        fputs(GENERAL_HELP, stdout);
        return int(vxa::EXIT_OK);
    }
    if (name == "--version") {
        puts("vxa " VX_VERSION);
        return int(vxa::EXIT_OK);
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command &command : COMMANDS)
        if (name == command.name) return int(command.run(args));
    vxa::Complain(name, "unknown command (try vxa --help)");
    return int(vxa::EXIT_USAGE);
}
