// The safe-path rule for extracted entries.
#include "archive/entry_name.h"

#include <stddef.h>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// head directly followed by tail, walked as one path without joining them into a buffer, so
// that a ".." made of the end of one and the start of the other is seen.
bool JoinedPathIsSafe(const char *head, const char *tail) {
    size_t length = 0, dots = 0; // of the current component
    bool atStart = true;
    const char *const parts[] = {head, tail};
    for (const char *part : parts) {
        for (const char *p = part; *p != '\0'; p++) {
            if (*p == ':') return false;
            if (IsSeparator(*p)) {
                if (atStart) return false;
                if (length == 2 && dots == 2) return false;
                length = dots = 0;
            } else {
                length++;
                if (*p == '.') dots++;
            }
            atStart = false;
        }
    }
    return !(length == 2 && dots == 2);
}

} // namespace

bool VXEntryPathIsSafe(const char *defaultPath, const char *name) {
    return JoinedPathIsSafe(defaultPath, name) && JoinedPathIsSafe("", name);
}
