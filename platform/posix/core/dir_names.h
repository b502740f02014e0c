// The names of a directory by their case-folded form, for the resolver's case-insensitive
// lookup: a directory is read once and its names kept while it stays as it was (the same
// directory, its change and status times unchanged), so that looking up many new names in one
// directory, as an unpack does, reads it once rather than once per name. The layer's own new
// names are added as it makes them. Another program's change shows from the directory's next
// change of time on: one made in the same tick of the file system's clock as the layer's own
// last change of that directory (a few milliseconds) shows only once the directory changes
// again, or a name found is no longer there.
#pragma once

#include <string>

// The name in dir whose folded form is name's (the smallest in byte order when there are
// several): 0 with found set, ENOENT when there is none, or the errno value of reading dir.
int Os2FindFoldedName(const std::string &dir, const std::string &name, std::string &found);

// The layer has just made hostPath (a file, a directory, the target of a rename): a directory
// whose names are kept learns the name, and its new times.
void Os2NoteNewName(const std::string &hostPath);
