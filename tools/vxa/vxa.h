// The commands of the vxa tool, their help texts and exit codes: what the program's main
// function and the fuzz target of `vxa test` call.
#pragma once

#include <string>
#include <vector>

namespace vxa {

// The exit status of a command: a type of its own, as the archive's results are (VXCopyResult
// in archive/entry_copy.h), so that a count, a descriptor or a reader's code cannot be returned
// as one; main gives int(status) to the system.
enum class Exit : int {};
constexpr Exit EXIT_OK{0};
constexpr Exit EXIT_FAILED{1};
constexpr Exit EXIT_USAGE{2};

// The commands; args are those behind the command's name.
Exit Create(const std::vector<std::string> &args);
Exit Sfx(const std::vector<std::string> &args);
Exit List(const std::vector<std::string> &args);
Exit Test(const std::vector<std::string> &args);
Exit Extract(const std::vector<std::string> &args);
Exit Script(const std::vector<std::string> &args);

// Help texts, printed by --help.
extern const char *const CREATE_HELP;
extern const char *const SFX_HELP;
extern const char *const LIST_HELP;
extern const char *const TEST_HELP;
extern const char *const EXTRACT_HELP;
extern const char *const SCRIPT_HELP;

} // namespace vxa
