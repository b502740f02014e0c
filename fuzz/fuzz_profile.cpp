// The profile text: lookup on arbitrary text, escapes that decode to what was encoded, and an
// edit that a lookup then sees (set) or no longer sees (delete).
#include "platform/posix/profile/profile_text.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <stdio.h>
#include <stdlib.h>

using namespace os2profile;

namespace {

void Check(bool condition, const char *what) {
    if (condition) return;
    fprintf(stderr, "%s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The order of these reads is the format of a corpus file. ConsumeRandomLengthString stops at
    // a backslash followed by another character, or after 300 characters, so a seed ends each
    // field with such a pair. What remains is the profile.
    FuzzedDataProvider input(data, size);
    std::string app = input.ConsumeRandomLengthString(300);
    std::string key = input.ConsumeRandomLengthString(300);
    std::string value = input.ConsumeRandomLengthString(300);
    std::string profile = input.ConsumeRemainingBytesAsString();

    for (TextRole role : {TextRole::Application, TextRole::Key, TextRole::Value})
        Check(DecodeText(EncodeText(value, role)) == value, "an escaped text does not decode to itself");

    // The result is ignored: on arbitrary text the lookup only has to return.
    std::string found;
    FindValue(profile, app, key, found);

    bool changed = false;
    ProfileEdit set = {app, &key, &value};
    std::string written = ApplyEdit(profile, set, changed);
    // FindValue must run first, as it fills found for the comparison.
    Check(FindValue(written, app, key, found) && found == value, "a written value is not read back");
    bool again = false;
    Check(ApplyEdit(written, set, again) == written && !again, "writing the same value twice changes the text");

    // A null value pointer makes the edit a deletion; an empty value would still be a set.
    ProfileEdit remove = {app, &key, nullptr};
    std::string removed = ApplyEdit(written, remove, changed);
    Check(!FindValue(removed, app, key, found), "a deleted key is still read");
    return 0;
}
