// Host files as vxa hands them to the archive library or reads them whole.
#pragma once

#include <string>

namespace vxa {

// The path to hand to the archive library: the host path made absolute (the library roots an
// absolute path at drive C, which vxa maps to /).
bool LibraryPath(const std::string &hostPath, std::string *libraryPath, std::string *error);

// Whole-file read of a host path.
bool ReadWholeFile(const std::string &path, std::string *data, std::string *error);

} // namespace vxa
