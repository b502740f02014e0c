// Opening paths below a directory without following a symbolic link in any component.
#pragma once

#include <string>
#include <sys/types.h>

namespace vxa {

// vxa extract writes under a directory the user chose, but whatever lies below it may have
// been planted there.

// path: relative, '/' between components, no ".." (callers refuse those first); empty and
// "." components are passed over. A symbolic link in any component, the last one included,
// fails with ELOOP; nothing is opened or created through it.

// openat of path below dirfd (flags as for openat; O_CLOEXEC is implied, and links are
// refused as O_NOFOLLOW refuses them, in every component).
// Uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or, where the kernel or a seccomp
// filter refuses openat2, walks the components with O_NOFOLLOW.
int OpenBeneath(int dirfd, const std::string &path, int flags, mode_t mode = 0);

// The directory path below dirfd as an O_PATH descriptor, its missing components made with
// mode (less the umask).
int MakeDirectoriesBeneath(int dirfd, const std::string &path, mode_t mode);

} // namespace vxa
