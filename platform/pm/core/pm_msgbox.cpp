// WinMessageBox: the backend's modal box; with no Presentation Manager, MBID_ERROR, and the
// text on standard error, so that what could not be shown is still said.
#include "pm_core.h"
#include "trace.h"

ULONG APIENTRY WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                             ULONG flStyle) {
    ULONG button = MBID_ERROR;
    if (PmCurrentMode() != PmMode::None) {
        button = PmOps().MessageBox(hwndParent, hwndOwner, pszText, pszCaption, idWindow, flStyle);
    } else {
        PmWriteMessageLine(pszText, pszCaption);
    }
    TraceLine t("WinMessageBox");
    t.Num("parent", hwndParent).Num("owner", hwndOwner).Str("text", pszText).Str("title", pszCaption);
    t.Num("id", idWindow).Num("style", flStyle);
    t.Result(button);
    return button;
}
