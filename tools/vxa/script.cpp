// vxa script: the installation script of an archive, as the library's reader decodes it.
#include "vxa.h"

#include "archive/vxarchive.h"
#include "entries.h"
#include "options.h"

#include <stdio.h>

namespace vxa {

const char *const SCRIPT_HELP =
    "usage: vxa script FILE\n"
    "\n"
    "Prints the installation script of the archive: the bytes its data decode to, at most\n"
    "the size the header states. A script shorter than stated is named on standard error\n"
    "and makes the exit status 1.\n";

namespace {

const Syntax SCRIPT_SYNTAX = {"script", IN_SCRIPT, SCRIPT_HELP, false, nullptr, nullptr};

Exit PrintScript(const Settings &, const std::string &file) {
    VXArchive archive;
    if (!OpenArchive(file, archive)) return EXIT_FAILED;
    // Only the bytes the data hold: a script shorter than stated is not padded with zeros.
    unsigned long size = archive.archiveHeader.scriptSize;
    if (archive.scriptLength < size) size = archive.scriptLength;
    if (archive.script) fwrite(archive.script, 1, size, stdout);
    bool whole = ScriptKeepsItsSize(file, archive);
    archive.close();
    return whole ? EXIT_OK : EXIT_FAILED;
}

} // namespace

Exit Script(const std::vector<std::string> &args) { return RunOnFile(SCRIPT_SYNTAX, args, PrintScript); }

} // namespace vxa
