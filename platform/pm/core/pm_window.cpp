// Windows: creation of frames, static text and buttons (also as object windows), destruction
// with their children, position, text and presentation parameters, and the screen size.
#include "pm_core.h"
#include "trace.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// Keeps a record of each PM window in the shared state and passes changes on to the display
// backend. An operation looks up and alters the record under pm.lock, copies what the backend
// needs, and calls the backend only after the lock is released. Object windows stop at the record:
// the backend never hears of them. Destroying a window marks its record dead instead of erasing
// it, so lookups go through FindAlive. The entry points that create, destroy or change windows run
// their helper first and trace afterwards, so that the trace line can carry the result.
constexpr ULONG kFidClient = 0x8008; // the id PM gives a frame's client window

std::atomic<ULONG> gNextWindow{0x80000001u}; // never reused: a stale handle matches nothing

// Compares pointer values, not text: a caller that passes a class name as an ordinary string gets
// false. On false, *out is left unset, so it must not be read.
bool ClassOf(PCSZ cls, PmClass *out) {
    if (cls == WC_FRAME) *out = PmClass::Frame;
    else if (cls == WC_STATIC) *out = PmClass::Static;
    else if (cls == WC_BUTTON) *out = PmClass::Button;
    else return false; // no other class exists: there is no WinRegisterClass
    return true;
}

// The atom test must come before any use as a string, because an atom is a number in pointer form
// and reading through it would fault. An atom without a known name is traced as that number.
void TraceClass(TraceLine &t, const char *key, PCSZ cls) {
    if (cls == nullptr) {
        t.Null(key);
    } else if (PmClassIsAtom(cls)) {
        const char *name = PmClassAtomName(cls);
        if (name != nullptr) t.Str(key, name);
        else t.Num(key, static_cast<long long>(reinterpret_cast<uintptr_t>(cls)));
    } else {
        t.Str(key, cls);
    }
}

// The caller holds pm.lock, and the returned pointer may be used only while it stays held. Handles
// that were never records, such as HWND_DESKTOP and NULLHANDLE, also give null, which callers use
// to skip the linking of parents and clients.
PmWindow *FindAlive(PmState &pm, HWND hwnd) {
    auto w = pm.windows.find(hwnd);
    if (w == pm.windows.end() || !w->second.alive) return nullptr;
    return &w->second;
}

// One creation request, filled in field order by the two creating entry points, so a new field
// must be added to both initialisers. The strings are borrowed for the length of the call; a null
// text becomes an empty one in the record.
struct NewWindow {
    HWND parent;
    PCSZ cls;
    const char *text;
    ULONG style;
    LONG x, y, cx, cy;
    HWND owner;
    ULONG id;
    ULONG frameFlags;
    HWND frameOf; // set when this is the client of that frame
};

// Records the window (caller holds the lock); false when its parent, owner or queue is missing.
bool AddLocked(PmState &pm, const NewWindow &n, PmClass cls, HWND hwnd, PmWindow *out) {
    // The window belongs to the calling thread's queue, and PmDestroyWindowsOfQueue later finds it
    // by this. All checks that can fail come before the first change to pm, so a false return
    // leaves nothing to undo.
    HMQ hmq = PmThreadQueueLocked();
    if (hmq == NULLHANDLE) return false;
    PmWindow w;
    w.queue = hmq;
    if (n.parent == HWND_OBJECT) {
        w.objectWindow = true;
    } else if (n.parent != HWND_DESKTOP) {
        PmWindow *parent = FindAlive(pm, n.parent);
        if (parent == nullptr) return false;
        // Being an object window is inherited: a child anywhere below HWND_OBJECT gets no backend
        // window either.
        w.objectWindow = parent->objectWindow;
        // Copied once, at creation. The parent's driver must therefore already be stored, which
        // holds because Create stores it before it returns the parent's handle.
        w.view.parentDriver = parent->view.driver;
    }
    if (n.owner != NULLHANDLE && FindAlive(pm, n.owner) == nullptr) return false;
    w.view.hwnd = hwnd;
    w.view.cls = cls;
    w.view.parent = n.parent;
    w.view.owner = n.owner;
    w.view.frame = n.frameOf;
    w.view.style = n.style;
    w.view.frameFlags = n.frameFlags;
    w.view.id = n.id;
    w.view.text = n.text != nullptr ? n.text : "";
    w.view.x = n.x;
    w.view.y = n.y;
    w.view.cx = n.cx;
    w.view.cy = n.cy;
    w.view.visible = (n.style & WS_VISIBLE) != 0;
    // For a parent of HWND_DESKTOP or HWND_OBJECT the lookup finds nothing and the window is
    // linked to no one.
    if (PmWindow *parent = FindAlive(pm, n.parent)) parent->children.push_back(hwnd);
    // The lookup needs no null check: a request with frameOf set names the same window as its
    // parent, which was found alive above under this same lock.
    if (n.frameOf != NULLHANDLE) FindAlive(pm, n.frameOf)->view.client = hwnd;
    pm.windows[hwnd] = w;
    pm.creationOrder.push_back(hwnd);
    *out = w;
    return true;
}

// Takes the window out of its parent's lists; it does nothing for a window without a living
// parent, so calling it twice is harmless. The caller holds the lock.
void Unlink(PmState &pm, PmWindow &w) {
    if (PmWindow *parent = FindAlive(pm, w.view.parent)) {
        std::vector<HWND> &c = parent->children;
        for (auto it = c.begin(); it != c.end(); ++it) {
            if (*it == w.view.hwnd) {
                c.erase(it);
                break;
            }
        }
        if (parent->view.client == w.view.hwnd) parent->view.client = NULLHANDLE;
    }
}

// Forgets a window whose backend refused it; its handle was never given out.
void Forget(HWND hwnd) {
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    auto w = pm.windows.find(hwnd);
    if (w == pm.windows.end()) return;
    // Unlinking comes before the erase because it reads the parent and handle from the record that
    // the erase destroys.
    Unlink(pm, w->second);
    pm.windows.erase(w);
    for (auto it = pm.creationOrder.begin(); it != pm.creationOrder.end(); ++it) {
        if (*it == hwnd) {
            pm.creationOrder.erase(it);
            break;
        }
    }
}

HWND Create(const NewWindow &n) {
    if (PmCurrentMode() == PmMode::None) return NULLHANDLE;
    PmClass cls;
    if (!ClassOf(n.cls, &cls)) return NULLHANDLE;
    // The handle is drawn before the checks in AddLocked, so a failed creation uses up a number.
    // The counter is atomic and needs no lock: the first call gets 0x80000001, the next
    // 0x80000002.
    HWND hwnd = gNextWindow++;
    PmWindow added;
    {
        PmState &pm = Pm();
        std::lock_guard<std::mutex> guard(pm.lock);
        if (!AddLocked(pm, n, cls, hwnd, &added)) return NULLHANDLE;
    }
    if (added.objectWindow) return hwnd;
    void *driver = nullptr;
    // Runs without the lock, on the copy in added. The lock is a plain mutex, so a backend that
    // came back into the core for it while it was held here would block itself.
    if (!PmOps().CreateWindow(added.view, &driver)) {
        Forget(hwnd);
        return NULLHANDLE;
    }
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    // Looked up afresh, since no pointer into the table may be kept across the unlocked backend
    // call.
    if (PmWindow *w = FindAlive(pm, hwnd)) w->view.driver = driver;
    return hwnd;
}

// Children first, so that a backend frees a client before its frame. Caller holds the lock.
void CollectTreeLocked(PmState &pm, HWND hwnd, std::vector<PmWindow> *out) {
    PmWindow *w = FindAlive(pm, hwnd);
    if (w == nullptr) return;
    std::vector<HWND> children = w->children;
    for (HWND child : children) CollectTreeLocked(pm, child, out);
    // Marked dead under the lock, before the backend frees anything, so other calls already refuse
    // the handle. The copy pushed below still carries the driver that the backend needs to free
    // its side.
    w->alive = false;
    w->view.active = false;
    w->children.clear();
    out->push_back(*w);
}

bool DestroyTree(HWND hwnd) {
    std::vector<PmWindow> gone;
    {
        PmState &pm = Pm();
        std::lock_guard<std::mutex> guard(pm.lock);
        PmWindow *w = FindAlive(pm, hwnd);
        if (w == nullptr) return false;
        // Only the root needs unlinking from a surviving parent; the windows below it clear their
        // child lists as they are collected.
        Unlink(pm, *w);
        CollectTreeLocked(pm, hwnd, &gone);
    }
    const PmBackend &ops = PmOps();
    for (const PmWindow &w : gone) {
        if (!w.objectWindow) ops.DestroyWindow(w.view);
    }
    return true;
}

// Changes just the parts named by fl; the other arguments are ignored. Without SWP_MOVE, for
// instance, x and y are not looked at and the stored position stays.
bool SetPos(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    PmWindowView view, clientView;
    bool objectWindow = false, clientMoved = false;
    {
        PmState &pm = Pm();
        std::lock_guard<std::mutex> guard(pm.lock);
        PmWindow *w = FindAlive(pm, hwnd);
        if (w == nullptr) return false;
        if (fl & SWP_MOVE) {
            w->view.x = x;
            w->view.y = y;
        }
        if (fl & SWP_SIZE) {
            w->view.cx = cx;
            w->view.cy = cy;
        }
        if (fl & SWP_SHOW) w->view.visible = true;
        // Hide is applied after show, so a call with both flags records the window as hidden.
        if (fl & SWP_HIDE) w->view.visible = false;
        if (fl & SWP_ACTIVATE) {
            // At most one record is active at a time, so the flag is cleared on all of them before
            // it is set here.
            for (auto &entry : pm.windows) entry.second.view.active = false;
            w->view.active = true;
        }
        PmWindow *client = FindAlive(pm, w->view.client);
        // A client follows the size of its frame: resizing a frame to 400 by 300 records its
        // client at 0, 0 with 400 by 300. A move alone leaves the client's record as it is, since
        // its position is relative to the frame.
        if (client != nullptr && (fl & SWP_SIZE)) {
            client->view.x = 0;
            client->view.y = 0;
            client->view.cx = w->view.cx;
            client->view.cy = w->view.cy;
            clientView = client->view;
            clientMoved = true;
        }
        view = w->view;
        objectWindow = w->objectWindow;
    }
    if (objectWindow) return true;
    const PmBackend &ops = PmOps();
    // The frame goes to the backend before its client, so the client is placed in a frame that
    // already has its new size.
    ops.SetWindowPos(view, fl);
    if (clientMoved) ops.SetWindowPos(clientView, SWP_MOVE | SWP_SIZE);
    return true;
}

bool SetText(HWND hwnd, PCSZ text) {
    PmWindowView view;
    {
        PmState &pm = Pm();
        std::lock_guard<std::mutex> guard(pm.lock);
        PmWindow *w = FindAlive(pm, hwnd);
        if (w == nullptr) return false;
        w->view.text = text != nullptr ? text : "";
        if (w->objectWindow) return true;
        view = w->view;
    }
    PmOps().SetWindowText(view);
    return true;
}

// A colour is a 4-byte RGB value; a text ends at its zero byte or at cb.
bool SetPresParam(HWND hwnd, ULONG id, ULONG cb, const char *pb) {
    if (pb == nullptr) return false;
    bool colour = PmPresParamIsColour(id);
    if (colour && cb < 4) return false;
    ULONG rgb = 0;
    // Copied bytewise because the caller's buffer need not be aligned for a ULONG. Bytes after the
    // first four are ignored for the colour.
    if (colour) std::memcpy(&rgb, pb, sizeof rgb);
    PmWindowView view;
    {
        PmState &pm = Pm();
        std::lock_guard<std::mutex> guard(pm.lock);
        PmWindow *w = FindAlive(pm, hwnd);
        if (w == nullptr) return false;
        // The raw bytes are kept whole, including any zero byte, while the font below is cut at
        // it. With cb 16 and the text 9.WarpSans, the stored parameter has 16 bytes and the font
        // name 10 characters.
        w->presParams[id] = std::string(pb, cb);
        if (id == PP_FOREGROUNDCOLOR) {
            w->view.hasForeground = true;
            w->view.foreground = rgb;
        } else if (id == PP_BACKGROUNDCOLOR) {
            w->view.hasBackground = true;
            w->view.background = rgb;
        } else if (id == PP_FONTNAMESIZE) {
            w->view.hasFont = true;
            w->view.font.assign(pb, strnlen(pb, cb));
        }
        if (w->objectWindow) return true;
        view = w->view;
    }
    PmOps().SetPresParam(view, id);
    return true;
}

} // namespace

HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                                 PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                                 PHWND phwndClient) {
    ULONG fcf = pflCreateFlags != nullptr ? *pflCreateFlags : 0;
    // The frame starts at 0, 0 with no size, as does its client; a later WinSetWindowPos with
    // SWP_SIZE gives both their size.
    NewWindow frame{hwndParent, WC_FRAME, pszTitle, flStyle, 0, 0, 0, 0, NULLHANDLE, idResources, fcf, NULLHANDLE};
    HWND hwndFrame = Create(frame);
    HWND hwndClient = NULLHANDLE;
    if (hwndFrame != NULLHANDLE && pszClientClass != nullptr) {
        // The client is visible inside its frame, and owned by it.
        NewWindow client{hwndFrame, pszClientClass, "", flClientStyle | WS_VISIBLE, 0, 0, 0, 0,
                         hwndFrame, kFidClient, 0, hwndFrame};
        hwndClient = Create(client);
        if (hwndClient == NULLHANDLE) { // the frame was never given out: forget it whole
            // This order matters: DestroyTree needs the living record to have the backend free its
            // window, and Forget then erases the dead record. The other way round, the backend's
            // window would remain.
            DestroyTree(hwndFrame);
            Forget(hwndFrame);
            hwndFrame = NULLHANDLE;
        }
    }
    // Written on failure too, so the caller reads NULLHANDLE and not an old value.
    if (phwndClient != nullptr) *phwndClient = hwndClient;

    TraceLine t("WinCreateStdWindow");
    t.Num("parent", hwndParent).Num("style", flStyle);
    if (pflCreateFlags != nullptr) t.Num("fcf", fcf);
    else t.Null("fcf");
    TraceClass(t, "clientClass", pszClientClass);
    t.Str("title", pszTitle).Num("clientStyle", flClientStyle).Num("module", hmod).Num("id", idResources);
    t.Num("client", hwndClient);
    t.Result(hwndFrame);
    return hwndFrame;
}

HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                              LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID,
                              PVOID) {
    NewWindow n{hwndParent, pszClass, pszName, flStyle, x, y, cx, cy, hwndOwner, id, 0, NULLHANDLE};
    HWND hwnd = Create(n);

    TraceLine t("WinCreateWindow");
    t.Num("parent", hwndParent);
    TraceClass(t, "class", pszClass);
    t.Str("text", pszName).Num("style", flStyle).Num("x", x).Num("y", y).Num("cx", cx).Num("cy", cy);
    t.Num("owner", hwndOwner).Num("behind", hwndInsertBehind).Num("id", id);
    t.Result(hwnd);
    return hwnd;
}

// A frame takes its client (and every other child) with it.
BOOL APIENTRY WinDestroyWindow(HWND hwnd) {
    BOOL ok = DestroyTree(hwnd) ? TRUE : FALSE;
    TraceLine t("WinDestroyWindow");
    t.Num("hwnd", hwnd);
    t.Result(ok);
    return ok;
}

// Handles are gathered first and destroyed after unlocking, because DestroyTree takes the same
// lock. Parents were created before their children, so a frame normally takes its client along,
// and the client's own turn finds nothing alive.
void PmDestroyWindowsOfQueue(HMQ hmq) {
    std::vector<HWND> mine;
    {
        PmState &pm = Pm();
        std::lock_guard<std::mutex> guard(pm.lock);
        for (HWND hwnd : pm.creationOrder) {
            const PmWindow *w = FindAlive(pm, hwnd);
            if (w != nullptr && w->queue == hmq) mine.push_back(hwnd);
        }
    }
    for (HWND hwnd : mine) DestroyTree(hwnd); // a child already gone with its parent is skipped
}

BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    BOOL ok = SetPos(hwnd, x, y, cx, cy, fl) ? TRUE : FALSE;
    TraceLine t("WinSetWindowPos");
    t.Num("hwnd", hwnd).Num("behind", hwndInsertBehind);
    t.Num("x", x).Num("y", y).Num("cx", cx).Num("cy", cy).Num("fl", fl);
    t.Result(ok);
    return ok;
}

BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText) {
    BOOL ok = SetText(hwnd, pszText) ? TRUE : FALSE;
    TraceLine t("WinSetWindowText");
    t.Num("hwnd", hwnd).Str("text", pszText);
    t.Result(ok);
    return ok;
}

BOOL APIENTRY WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
    const char *pb = static_cast<const char *>(pbParam);
    BOOL ok = SetPresParam(hwnd, id, cbParam, pb) ? TRUE : FALSE;
    TraceLine t("WinSetPresParam");
    t.Num("hwnd", hwnd);
    if (const char *name = PmPresParamName(id)) t.Str("id", name);
    else t.Num("id", id);
    t.Num("size", cbParam);
    // Repeats the refusals of SetPresParam, so that the trace does not read four bytes from a
    // missing or shorter buffer.
    if (pb == nullptr || (PmPresParamIsColour(id) && cbParam < 4)) {
        t.Null("value");
    } else if (PmPresParamIsColour(id)) {
        ULONG rgb = 0;
        std::memcpy(&rgb, pb, sizeof rgb);
        t.Num("value", rgb);
    } else {
        t.Bytes("value", pb, strnlen(pb, cbParam));
    }
    t.Result(ok);
    return ok;
}

LONG APIENTRY WinQuerySysValue(HWND, LONG iSysValue) {
    // Without a display mode the answer is 0 and the backend is not asked; an index other than the
    // two screen sizes also gives 0.
    if (PmCurrentMode() == PmMode::None) return 0;
    if (iSysValue != SV_CXSCREEN && iSysValue != SV_CYSCREEN) return 0;
    LONG cx = 0, cy = 0;
    PmOps().ScreenSize(&cx, &cy);
    return iSysValue == SV_CXSCREEN ? cx : cy;
}
