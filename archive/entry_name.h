// Which archive entry names may be written: names that would leave the target directory are
// refused like a file that cannot be created.
#pragma once

// False for a name that is absolute (starts with \ or /), carries a drive letter ("X:"), or
// has a ".." component.
bool VXEntryNameIsSafe(const char *name);
