// JSON strings of archive texts for vxa list --json: the characters of valid UTF-8, and the
// exact bytes beside a text that is not.
#pragma once

#include <string>

namespace vxa {

// "key":"text", and for a text that is not valid UTF-8 also "keyBytes" with its bytes in hex,
// from which it is restored exactly.
std::string JsonText(const std::string &key, const std::string &text);

} // namespace vxa
