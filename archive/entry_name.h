// Which output paths archive entries may have: the archive's default path joined with an
// entry's name must stay inside the directory it is written into, or the entry is refused like
// a file that cannot be created.
#pragma once

// True when defaultPath directly followed by name (no separator in between, as extraction
// joins them) is relative (does not start with \ or /), holds no ':' (so no drive letter) and
// has no ".." component, with either separator; and when name alone is so too, since a caller
// may put a directory of its own in front of it in place of defaultPath.
bool VXEntryPathIsSafe(const char *defaultPath, const char *name);
