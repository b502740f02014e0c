// mklx: writes a minimal LX executable with a chosen module description, for tests and the demo.
#include "lx_image.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

namespace {

// Turns a command line into one executable file on disk. ParseArguments fills an Options and
// returns -1 to go on, or an exit status when help, the version or a usage error has ended the
// run. WriteExecutable then has BuildLxImage lay out the bytes in memory, writes them followed by
// the zero padding, and removes a regular file it could not finish. Nothing is opened before the
// whole command line has been accepted, so a usage error leaves an existing output file untouched.
enum Exit { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

const char *const HELP =
    "usage: mklx [OPTIONS] OUT\n"
    "\n"
    "Writes a minimal OS/2 LX executable to OUT (a host path). The file has no code; it serves\n"
    "as an installer whose version the stub probes, e.g.\n"
    "  mklx --description '@#Vornix Project:" VX_VERSION "#@Vornix installer' vornix.exe\n"
    "\n"
    "options:\n"
    "  --description TEXT  the module description, the first non-resident name\n"
    "                      (at most 255 bytes; default: empty)\n"
    "  --no-dos-header     start the file with the LX header (default: a DOS header,\n"
    "                      the LX header's offset at 0x3C)\n"
    "  --reloc-offset N    the DOS header's relocation-table offset at 0x18 (default 0x40;\n"
    "                      below 0x40 a probe sees no new-style header)\n"
    "  --no-names          no non-resident name table (its offset in the LX header is 0)\n"
    "  --pad BYTES         append BYTES zero bytes (default 0)\n"
    "  -h, --help          show this help\n"
    "  --version           show the version\n"
    "\n"
    "Numbers are decimal or 0x-prefixed hexadecimal.\n"
    "Exit status: 0 written, 1 could not write, 2 usage.\n";

const uint64_t MAX_PAD = 0xFFFFFFFFu;

struct Options {
    mklx::LxImageOptions image;
    // Tells an explicit 0x40 from the default of the same value, which the check against
    // --no-dos-header needs.
    bool relocationGiven = false;
    uint64_t pad = 0;
    std::string out;
};

int UsageError(const std::string &reason) {
    fprintf(stderr, "mklx: %s (try mklx --help)\n", reason.c_str());
    return EXIT_USAGE;
}

// Decimal, or hexadecimal after "0x"; the whole text, within [0, high].
bool ParseNumber(const std::string &text, uint64_t high, uint64_t *value) {
    // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and refused at
    // the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty()) return false;
    uint64_t result = 0;
    for (char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        uint64_t base = hex ? 16 : 10;
        // Tested before multiplying, so result can neither pass high nor wrap. With high 65535 and
        // the text 65536, result is 6553 when the last 6 comes; (65535 - 6) / 10 is 6552, so the
        // number is refused. The subtraction needs high to be at least 15, which both callers
        // meet.
        if (result > (high - digit) / base) return false;
        result = result * base + digit;
    }
    *value = result;
    return true;
}

bool TakesValue(const std::string &option) {
    return option == "--description" || option == "--reloc-offset" || option == "--pad";
}

// Fills options from the command line; returns -1 to go on, else the exit status. An option's
// value follows as the next argument or after "=".
int ParseArguments(int argc, char **argv, Options *options) {
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        std::string value;
        size_t equals = option.find('=');
        // Only arguments starting with two dashes are split, so an output name such as a=b stays
        // whole. The split is at the first equals sign: --description=a=b gives the value a=b.
        bool valueGiven = option.compare(0, 2, "--") == 0 && equals != std::string::npos;
        if (valueGiven) {
            value = option.substr(equals + 1);
            option.erase(equals);
        }
        if (TakesValue(option) && !valueGiven) {
            if (i + 1 >= argc) return UsageError(option + " needs a value");
            // The next argument is taken as it is, even if it starts with a dash; advancing i
            // keeps the loop from reading it again as an option.
            value = argv[++i];
        } else if (!TakesValue(option) && valueGiven) {
            return UsageError(option + " takes no value");
        }

        uint64_t number = 0;
        if (option == "-h" || option == "--help") {
            fputs(HELP, stdout);
            return EXIT_OK;
        } else if (option == "--version") {
            puts("mklx " VX_VERSION);
            return EXIT_OK;
        } else if (option == "--no-dos-header") {
            options->image.dosHeader = false;
        } else if (option == "--no-names") {
            options->image.nameTable = false;
        } else if (option == "--description") {
            // The name table holds the length in one byte, and BuildLxImage does not check it: 256
            // would be stored as 0, which marks the end of the table.
            if (value.size() > mklx::MAX_DESCRIPTION)
                return UsageError("the description has " + std::to_string(value.size()) + " bytes; at most 255 fit");
            options->image.description = value;
        } else if (option == "--reloc-offset") {
            if (!ParseNumber(value, 0xFFFF, &number))
                return UsageError("--reloc-offset needs a number from 0 to 0xFFFF, not '" + value + "'");
            options->image.relocationOffset = static_cast<uint16_t>(number);
            options->relocationGiven = true;
        } else if (option == "--pad") {
            if (!ParseNumber(value, MAX_PAD, &options->pad))
                return UsageError("--pad needs a number of bytes from 0 to 4294967295, not '" + value + "'");
        } else if (option.size() > 1 && option[0] == '-') {
            return UsageError("unknown option '" + option + "'");
        } else if (options->out.empty()) {
            // A lone "-" also ends up here and names an ordinary file, not standard output.
            options->out = option;
        } else {
            return UsageError("more than one output file ('" + options->out + "', '" + option + "')");
        }
    }
    if (options->out.empty()) return UsageError("no output file given");
    // Checked after the loop so that the two options clash in either order.
    if (options->relocationGiven && !options->image.dosHeader)
        return UsageError("--reloc-offset needs the DOS header that --no-dos-header leaves out");
    return -1;
}

bool WriteZeros(FILE *file, uint64_t count) {
    static const char zeros[65536] = {0};
    while (count > 0) {
        // Padding goes out in blocks of at most 65536 bytes: a count of 70000 is written as 65536
        // and then 4464.
        size_t chunk = count < sizeof zeros ? static_cast<size_t>(count) : sizeof zeros;
        if (fwrite(zeros, 1, chunk, file) != chunk) return false;
        count -= chunk;
    }
    return true;
}

// Writes the image and the padding; a file that could not be written whole is removed.
int WriteExecutable(const Options &options) {
    std::string image = mklx::BuildLxImage(options.image);
    FILE *file = fopen(options.out.c_str(), "wb");
    if (file == nullptr) {
        fprintf(stderr, "mklx: cannot create %s: %s\n", options.out.c_str(), strerror(errno));
        return EXIT_FAILED;
    }
    // Only a regular file is ours to remove: OUT may be a pipe or a device such as /dev/full.
    struct stat status;
    bool regularFile = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    bool written = fwrite(image.data(), 1, image.size(), file) == image.size() && WriteZeros(file, options.pad);
    // Saved at once, since fclose may change errno. The value matters only when written is false.
    int writeError = errno;
    // fclose flushes what is still buffered, so a full disk may show up only here. If an earlier
    // write failed, its error is the one reported.
    if (fclose(file) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        fprintf(stderr, "mklx: cannot write %s: %s\n", options.out.c_str(), strerror(writeError));
        if (regularFile) remove(options.out.c_str());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    int status = ParseArguments(argc, argv, &options);
    // Help and version end with status 0, so zero must stop here as well; only -1 goes on to
    // writing.
    if (status >= 0) return status;
    return WriteExecutable(options);
}
