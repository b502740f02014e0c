// WinMessageBox: the backend's modal box. What no backend can show (headless, or a display that
// cannot or no longer can) goes to standard error as "TITLE: TEXT" in the form of
// terminal_text.h, so that it is still said; with no Presentation Manager at all the call also
// fails with MBID_ERROR.
#include "pm_core.h"
#include "terminal_text.h"
#include "trace.h"

#include <string>
#include <unistd.h>

namespace {

// In one write, so that it does not mix with other output. A null title is PM's default
// title, "Error". Both are printed so that they cannot control the terminal: the text may
// quote a profile entry or an archive's name.
void WriteMessageLine(const char *text, const char *title) {
    std::string line = Os2TerminalText(title != nullptr ? title : "Error");
    line += ": ";
    line += Os2TerminalText(text != nullptr ? text : "");
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

ULONG ShowMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ title, ULONG id, ULONG style) {
    if (PmCurrentMode() == PmMode::None) {
        WriteMessageLine(text, title);
        return MBID_ERROR;
    }
    ULONG button = MBID_ERROR;
    if (PmOps().MessageBox(parent, owner, text, title, id, style, &button)) return button;
    WriteMessageLine(text, title);
    return MBID_OK; // a box nobody can see counts as answered
}

} // namespace

ULONG APIENTRY WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                             ULONG flStyle) {
    ULONG button = ShowMessageBox(hwndParent, hwndOwner, pszText, pszCaption, idWindow, flStyle);
    TraceLine t("WinMessageBox");
    t.Num("parent", hwndParent).Num("owner", hwndOwner).Str("text", pszText).Str("title", pszCaption);
    t.Num("id", idWindow).Num("style", flStyle);
    t.Result(button);
    return button;
}
