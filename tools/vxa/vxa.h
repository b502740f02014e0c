// The commands of the vxa tool, their help texts and exit codes: what the program's main
// function and the fuzz target of `vxa test` call.
#pragma once

#include <string>
#include <vector>

namespace vxa {

enum Exit { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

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

} // namespace vxa
