// Shared pieces of the vxa tool: exit codes, error reporting, option values, host paths,
// and the progress line.
#pragma once

#include "archive/records.h"

#include <stdint.h>
#include <string>
#include <vector>

class VXArchive;

namespace vxa {

enum Exit { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

// "vxa: SUBJECT: reason" on standard error.
void Complain(const std::string &subject, const std::string &reason);
// "vxa: warning: SUBJECT: reason" on standard error: something left out or worth knowing.
void Warn(const std::string &subject, const std::string &reason);
// A usage error of command: the complaint, a hint at --help, and EXIT_USAGE.
int UsageError(const std::string &command, const std::string &reason);

// Words for the reader's result codes.
std::string ReasonOf(uint32_t code);

// Parses a decimal number within [low, high].
bool ParseNumber(const std::string &text, long low, long high, long *value);

// The path to hand to the archive library: the host path made absolute (the library roots an
// absolute path at drive C, which vxa maps to /).
bool LibraryPath(const std::string &hostPath, std::string *libraryPath, std::string *error);

// Whole-file read of a host path.
bool ReadWholeFile(const std::string &path, std::string *data, std::string *error);

// The entry headers of one package, walked as the reader does after a successful open.
std::vector<VXFileHeader> ReadEntryHeaders(VXArchive &archive, const VXPackHeader &package);

// Text of a fixed-size field up to its NUL.
std::string FieldText(const char *field, size_t size);

// A progress line on standard error while long work runs, only when that is a terminal.
class Progress {
public:
    Progress(const std::string &label, uint64_t total);
    ~Progress();
    void add(uint64_t amount);
    void finish();

private:
    void draw();
    std::string label_;
    uint64_t total_, done_ = 0;
    bool active_;
    int lastPercent_ = -1;
};

// The commands; args are those behind the command's name.
int Create(const std::vector<std::string> &args);
int Sfx(const std::vector<std::string> &args);
int List(const std::vector<std::string> &args);
int Test(const std::vector<std::string> &args);
int Extract(const std::vector<std::string> &args);
int Script(const std::vector<std::string> &args);

// Help texts, printed by --help.
extern const char *const CREATE_HELP;
extern const char *const SFX_HELP;
extern const char *const LIST_HELP;
extern const char *const TEST_HELP;
extern const char *const EXTRACT_HELP;
extern const char *const SCRIPT_HELP;

bool WantsHelp(const std::vector<std::string> &args);

} // namespace vxa
