// Internal state of the Presentation Manager layer: the windows and message queues under one
// lock, the settings, and the backend in use.
#pragma once

#include "backend.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class PmMode { None, Headless, Display };

struct PmQueue {
    HMQ hmq = NULLHANDLE;
    std::deque<QMSG> messages;
    int wakeFd = -1; // eventfd: a post makes it readable, WinGetMsg drains it
};

struct PmWindow {
    PmWindowView view;
    HMQ queue = NULLHANDLE; // the queue of the thread that created it
    bool alive = true;
    bool objectWindow = false; // under HWND_OBJECT: never shown, never given to the backend
    std::map<ULONG, std::string> presParams; // raw bytes, as given
    std::vector<HWND> children;
    std::vector<ULONG> dispatched; // messages handed to WinDispatchMsg, oldest first (capped)
};

struct PmState {
    std::mutex lock;
    std::map<HMQ, std::unique_ptr<PmQueue>> queues;
    std::map<HWND, PmWindow> windows; // destroyed windows stay, not alive, so that handles are never reused
    std::vector<HWND> creationOrder;
};

PmState &Pm();

// Most messages one queue holds; a post beyond fails as on a full OS/2 queue.
constexpr size_t kPmQueueLimit = 4096;
// Most dispatched messages remembered per window for inspection.
constexpr size_t kPmDispatchLogLimit = 256;

// Settings and backend (pm_settings.cpp). The first call chooses the backend.
PmMode PmCurrentMode();
const PmBackend &PmOps(); // every entry filled (headless where the backend has none)
void PmHeadlessScreen(LONG *cx, LONG *cy);
bool PmParseScreen(const char *text, LONG *cx, LONG *cy);

// Headless defaults (pm_headless.cpp).
void PmFillHeadless(PmBackend *ops);

// The calling thread's queue handle, 0 when it has none (pm_queue.cpp). Caller holds Pm().lock.
HMQ PmThreadQueueLocked();
// Appends a message and wakes the owner. Caller holds Pm().lock.
bool PmEnqueueLocked(PmQueue &queue, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Destroys every live window of a queue (pm_window.cpp). Caller holds no lock.
void PmDestroyWindowsOfQueue(HMQ hmq);

// Trace names (pm_names.cpp).
const char *PmClassAtomName(PCSZ cls);       // "WC_STATIC", ... or null when not an atom we know
bool PmClassIsAtom(PCSZ cls);
const char *PmPresParamName(ULONG id);       // "PP_FONTNAMESIZE", ... or null
bool PmPresParamIsColour(ULONG id);
