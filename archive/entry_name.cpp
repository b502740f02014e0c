// The safe-name rule for extracted entries.
#include "archive/entry_name.h"

#include <ctype.h>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

} // namespace

bool VXEntryNameIsSafe(const char *name) {
    if (IsSeparator(name[0])) return false;
    if (isalpha((unsigned char)name[0]) && name[1] == ':') return false;
    const char *component = name;
    for (const char *p = name;; p++) {
        if (*p == '\0' || IsSeparator(*p)) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (*p == '\0') return true;
            component = p + 1;
        }
    }
}
