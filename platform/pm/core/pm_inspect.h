// For tests and backends under test: the in-memory state of the Presentation Manager layer,
// and resetting it so that settings are read again.
#pragma once

#include "backend.h"

#include <map>
#include <string>
#include <vector>

struct PmWindowInfo {
    bool alive = false;
    std::string className;  // "WC_FRAME", "WC_STATIC" or "WC_BUTTON"
    HWND parent = NULLHANDLE;
    HWND owner = NULLHANDLE;
    HWND frame = NULLHANDLE;  // of a client
    HWND client = NULLHANDLE; // of a frame
    HMQ queue = NULLHANDLE;   // the owner's queue
    bool objectWindow = false;
    ULONG style = 0;
    ULONG frameFlags = 0;
    ULONG id = 0;
    std::string text;
    std::map<ULONG, std::string> presParams; // id -> the bytes given
    LONG x = 0, y = 0, cx = 0, cy = 0;
    bool visible = false;
    bool active = false;
    std::vector<ULONG> dispatched; // messages handed to WinDispatchMsg, oldest first
};

// False for a handle the layer never gave out. A destroyed window is found with alive false.
bool PmInspectWindow(HWND hwnd, PmWindowInfo *info);
// Every window handle given out since the last reset, in creation order.
std::vector<HWND> PmInspectWindows();
// Messages waiting in a queue; -1 for an unknown queue.
long PmInspectQueueLength(HMQ hmq);
// "none", "headless", "x11" (chooses the backend if not done yet).
const char *PmBackendName();

// Forgets every window and queue and the backend; the next call reads OS2_PM and OS2_SCREEN again.
// No other thread may be inside the layer.
void PmResetForTests();
// Resets, then uses this table as the display backend (null entries headless), or the headless
// backend when null.
void PmUseBackendForTests(const PmBackend *backend);
// The settings part of PmResetForTests.
void PmResetSettingsForTests();
