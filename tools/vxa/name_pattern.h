// Shell patterns over entry names as OS/2 compares names: letters in any case, \ and / alike.
#pragma once

#include <string>

namespace vxa {

// Whether pattern (* any run of characters, separators too; ? one character; [...] one of a
// set, [!...] or [^...] one not in it, a-z a range) matches name whole, or matches a leading
// run of its components, so that a directory's pattern picks everything below it. A pattern's
// trailing separators are passed over.
bool NameMatches(const std::string &pattern, const std::string &name);

// Whether pattern (as NameMatches) matches a run of name's components that starts at any of
// them: so an exclude matches a file by its whole name, its base name or any of its
// directories, at every depth.
bool AnyComponentsMatch(const std::string &pattern, const std::string &name);

// name with its ASCII letters in lower case: two names OS/2 takes for one fold to one.
std::string FoldCase(std::string name);

} // namespace vxa
