// The user profile file of the layer (OS2_USER_INI, else $XDG_CONFIG_HOME/os2/OS2.INI):
// where it is, reading it, and its locked atomic rewrite.
#pragma once

#include "profile_text.h"

#include <string>

namespace os2profile {

// The host path of the user profile, settled on first use; empty when there is no home to
// put it in.
std::string ProfilePath();

// A profile larger than this is taken as damaged; nothing reads more of it.
constexpr size_t kProfileSizeLimit = 16u << 20;

// The whole file; a missing file is an empty profile. False, with text empty and a note on
// standard error, when it exists but cannot be read: it is no regular file (a FIFO, a device,
// a socket), it is larger than kProfileSizeLimit, or a read fails.
bool ReadProfile(const std::string &path, std::string &text);

// Applies the edit under an exclusive lock on "<path>.lock": the new text goes to a new file
// in the same directory, which is flushed and renamed over the old one. Creates the
// profile's directory when it is missing. False when the profile cannot be rewritten, also
// when another process holds the lock for longer than 10 seconds (then with one line on
// standard error).
bool UpdateProfile(const std::string &path, const ProfileEdit &edit);

} // namespace os2profile

// Forgets the profile's location, so that the next call reads the environment again, and puts
// the wait for the lock back to 10 seconds. Tests only.
void Os2ResetProfileForTests();
// How long a rewrite waits for another process's lock on the profile. Tests only.
void Os2SetProfileLockWaitForTests(unsigned milliseconds);
