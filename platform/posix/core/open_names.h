// The host name each DosOpen handle was opened by, for the calls that must know where an open
// file lies (DosSetFileLocks). DosClose forgets it.
#pragma once

#include <string>

void Os2RememberOpenName(int fd, const std::string &hostPath);
void Os2ForgetOpenName(int fd);
// False for a handle DosOpen did not make (or one closed since).
bool Os2OpenName(int fd, std::string &hostPath);
