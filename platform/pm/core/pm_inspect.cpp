// Inspection of the in-memory windows and queues, and the reset for tests.
#include "pm_core.h"
#include "pm_inspect.h"

#include <unistd.h>

namespace {

const char *ClassName(PmClass cls) {
    switch (cls) {
    case PmClass::Frame: return "WC_FRAME";
    case PmClass::Static: return "WC_STATIC";
    case PmClass::Button: return "WC_BUTTON";
    }
    return "";
}

} // namespace

// Fills a local copy under the lock and assigns it to the caller last, so *info keeps its old
// contents when the handle is unknown. The strings, map and vector are copies and stay valid after
// the lock is released.
bool PmInspectWindow(HWND hwnd, PmWindowInfo *info) {
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    auto found = pm.windows.find(hwnd);
    if (found == pm.windows.end()) return false;
    const PmWindow &w = found->second;
    PmWindowInfo out;
    out.alive = w.alive;
    out.className = ClassName(w.view.cls);
    out.parent = w.view.parent;
    out.owner = w.view.owner;
    out.frame = w.view.frame;
    out.client = w.view.client;
    out.queue = w.queue;
    out.objectWindow = w.objectWindow;
    out.style = w.view.style;
    out.frameFlags = w.view.frameFlags;
    out.id = w.view.id;
    out.text = w.view.text;
    out.presParams = w.presParams;
    out.x = w.view.x;
    out.y = w.view.y;
    out.cx = w.view.cx;
    out.cy = w.view.cy;
    out.visible = w.view.visible;
    out.active = w.view.active;
    out.dispatched = w.dispatched;
    *info = out;
    return true;
}

std::vector<HWND> PmInspectWindows() {
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    return pm.creationOrder;
}

long PmInspectQueueLength(HMQ hmq) {
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    auto q = pm.queues.find(hmq);
    if (q == pm.queues.end()) return -1;
    return static_cast<long>(q->second->messages.size());
}

// The settings go first, while Pm().lock is free, because that step may run the display backend's
// Close.
void PmResetForTests() {
    PmResetSettingsForTests();
    PmState &pm = Pm();
    std::lock_guard<std::mutex> guard(pm.lock);
    // PmQueue has no destructor that closes its eventfd, so the descriptors are closed before the
    // map drops the queues. A thread's own tQueue still holds the old handle afterwards;
    // PmThreadQueueLocked finds it missing from the map and treats the thread as having no queue.
    for (auto &q : pm.queues) ::close(q.second->wakeFd);
    pm.queues.clear();
    pm.windows.clear();
    pm.creationOrder.clear();
}
