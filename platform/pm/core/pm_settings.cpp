// The settings of the PM layer (OS2_PM, OS2_SCREEN), read once, and the choice of backend.
#include "pm_core.h"
#include "pm_inspect.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The lock covers choosing and switching the backend. The atomics let PmCurrentMode and PmOps read
// the result without it once chosen is true.
struct Settings {
    std::mutex lock;
    std::atomic<bool> chosen{false};
    std::atomic<PmMode> mode{PmMode::Headless};
    LONG screenCx = 1024;
    LONG screenCy = 768;
    PmBackend headless{};
    PmBackend display{};
    // Points at headless or display in this same object, never at a backend's own table.
    std::atomic<const PmBackend *> current{nullptr};
};

Settings &S() {
    static Settings settings;
    return settings;
}

// Reads decimal digits and leaves p on the first character after them: "1024x768" gives 1024 with
// p at the x. The limit of 65535 is tested after each digit, so a long number is refused before
// value can overflow. Zero and a missing number are refused as well.
bool ParseDimension(const char *&p, LONG *out) {
    if (*p < '0' || *p > '9') return false;
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > 65535) return false;
        ++p;
    }
    if (value == 0) return false;
    *out = static_cast<LONG>(value);
    return true;
}

bool Is(const char *value, const char *name) { return value != nullptr && strcasecmp(value, name) == 0; }

bool DisplayIsSet() {
    const char *display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Makes backend the current one; what it leaves out behaves as headless. Caller holds S().lock.
void UseDisplay(Settings &s, const PmBackend &backend, const char *defaultName) {
    // The table is copied, so the null entries are filled in here and the backend's own constant
    // table stays as it is.
    s.display = backend;
    if (s.display.name == nullptr) s.display.name = defaultName;
    PmFillHeadless(&s.display);
    s.current = &s.display;
    s.mode = PmMode::Display;
}

// Caller holds S().lock.
void ChooseLocked(Settings &s) {
    // The defaults are written again on failure because an earlier choice may have left another
    // size in these fields.
    if (!PmParseScreen(std::getenv("OS2_SCREEN"), &s.screenCx, &s.screenCy)) {
        s.screenCx = 1024;
        s.screenCy = 768;
    }
    // Headless is set up completely first, so each return below, and a display that does not open,
    // leaves a working table in place.
    s.headless = PmBackend{};
    s.headless.name = "headless";
    PmFillHeadless(&s.headless);
    s.current = &s.headless;
    s.mode = PmMode::Headless;

    const char *setting = std::getenv("OS2_PM");
    if (Is(setting, "none")) {
        s.mode = PmMode::None;
        return;
    }
    if (Is(setting, "headless")) return;
    // x11, auto, unset, or a value we do not know: the display when it answers.
    bool tryDisplay = Is(setting, "x11") || DisplayIsSet();
#ifdef OS2_PM_HAVE_X11
    if (tryDisplay) {
        const PmBackend *x11 = PmX11Open();
        if (x11 != nullptr) UseDisplay(s, *x11, "x11");
    }
#else
    (void)tryDisplay;
#endif
}

void EnsureChosen() {
    Settings &s = S();
    // The acquire load pairs with the release store below: a thread that sees true also sees the
    // finished tables and screen size. The second test, under the lock, stops a thread that waited
    // here from choosing again. PmX11Open runs with this lock held, so it must not call anything
    // that comes back here.
    if (s.chosen.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.chosen.load(std::memory_order_relaxed)) return;
    ChooseLocked(s);
    s.chosen.store(true, std::memory_order_release);
}

// Forgets every window's driver data: the backend that made it is gone.
void ClearDrivers() {
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    for (auto &entry : pm.windows) {
        entry.second.view.driver = nullptr;
    }
}

} // namespace

// Accepts exactly WIDTHxHEIGHT, with x or X: "800x600" gives 800 and 600, while "800x600 " fails
// on the trailing space. The outputs are written only on success.
bool PmParseScreen(const char *text, LONG *cx, LONG *cy) {
    if (text == nullptr) return false;
    const char *p = text;
    LONG width = 0, height = 0;
    if (!ParseDimension(p, &width)) return false;
    if (*p != 'x' && *p != 'X') return false;
    ++p;
    if (!ParseDimension(p, &height) || *p != '\0') return false;
    *cx = width;
    *cy = height;
    return true;
}

PmMode PmCurrentMode() {
    EnsureChosen();
    return S().mode.load();
}

const PmBackend &PmOps() {
    EnsureChosen();
    return *S().current.load();
}

void PmHeadlessScreen(LONG *cx, LONG *cy) {
    EnsureChosen();
    *cx = S().screenCx;
    *cy = S().screenCy;
}

void PmBackendLost() {
    Settings &s = S();
    void (*close)() = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // A second call finds the mode already Headless and returns, so Close runs once for a lost
        // display.
        if (s.mode.load() != PmMode::Display) return;
        s.mode = PmMode::Headless;
        s.current = &s.headless;
        // Only the pointer is taken here; Close is called after the lock is released. The display
        // table itself is left intact, because WinGetMsg may still hold a reference to it.
        close = s.display.Close;
    }
    ClearDrivers();
    if (close != nullptr) close();
}

const char *PmBackendName() {
    if (PmCurrentMode() == PmMode::None) return "none";
    return PmOps().name;
}

void PmResetSettingsForTests() {
    Settings &s = S();
    void (*close)() = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Only a display backend in use has something to close; the headless Close does nothing.
        if (s.chosen.load() && s.mode.load() == PmMode::Display) close = s.display.Close;
        s.chosen = false;
        s.mode = PmMode::Headless;
    }
    if (close != nullptr) close();
}

void PmUseBackendForTests(const PmBackend *backend) {
    PmResetForTests();
    Settings &s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ChooseLocked(s);
    if (backend != nullptr) UseDisplay(s, *backend, "test");
    // Marks the choice as made, so the next PmOps does not choose again and replace the table just
    // installed.
    s.chosen = true;
}
