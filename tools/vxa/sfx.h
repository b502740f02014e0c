// Self-installing files as vxa sfx and vxa create --sfx write them, and the stub vxa finds
// when none is named.
#pragma once

#include "vxa.h"

#include <string>

namespace vxa {

// The stub beside vxa: lib/vxa/os2stub of the tree vxa is installed in (bin/../lib/vxa), else
// os2stub in vxa's own directory, as the build tree has it; "" with *error when neither is there.
std::string InstalledStub(std::string *error);

// Whether stub can be opened and will do as a stub (as vxa sfx checks it, unless force);
// complains when not.
bool StubUsable(const std::string &stub, bool force);

// OUT from stub and the plain archive on archiveFd (archiveName in messages), with the checks
// of vxa sfx, through a temporary file renamed at the end; the exit status.
Exit WriteSelfInstallingFile(const std::string &stub, int archiveFd, const std::string &archiveName,
                             const std::string &out, bool force);

} // namespace vxa
