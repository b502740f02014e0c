// The host working directory as it was when the program was loaded, before anything could
// change it, and the host paths of settings, which are taken relative to it.
#pragma once

#include <string>

// Empty when the working directory could not be known then.
const std::string &Os2StartDirectory();

// A host path from a setting (OS2_USER_INI, OS2_LX_LOADER): unchanged when absolute or empty,
// else relative to the start directory, so that it names the same file after a change of
// directory.
std::string Os2PathFromStart(const std::string &path);
