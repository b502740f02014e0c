// The text form of the user profile: "[application]" and "key=value" lines with %XX escapes,
// and the edits a write makes to that text, leaving every other line as it was.
#pragma once

#include <string>

namespace os2profile {

// What a name or value stands for in a line; each escapes its own set of bytes.
enum class TextRole { Application, Key, Value };

// Writes bytes below 0x20, '%' and the role's separators as %XX (upper-case hex).
std::string EncodeText(const std::string &text, TextRole role);
// Decodes every %XX (either case of hex digit); anything else passes through.
std::string DecodeText(const std::string &text);

// The value of key in application; false when the profile has no such entry.
bool FindValue(const std::string &profile, const std::string &app, const std::string &key, std::string &value);

// One change to the profile: set key to value, delete key (no value), or delete the
// whole application (no key).
struct ProfileEdit {
    std::string app;
    const std::string *key;   // null: delete the application
    const std::string *value; // null: delete the key
};

// The profile text after the edit; changed is false when the text stays the same.
std::string ApplyEdit(const std::string &profile, const ProfileEdit &edit, bool &changed);

} // namespace os2profile
