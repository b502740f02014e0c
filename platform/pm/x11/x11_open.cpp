// Opening the display without hanging. A server that accepts the connection but never answers
// (stopped, or something else listening on its socket) would hold XOpenDisplay for ever, and
// the program with it; so the display is opened on a thread of its own and given up when it
// has not answered in time. The connection is then used on the calling thread only.
#include "x11_backend.h"

#include <ctime>
#include <pthread.h>

namespace {

// Shared by the caller and the opening thread; the last of the two to leave frees it.
struct PendingOpen {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t finished = PTHREAD_COND_INITIALIZER;
    bool done = false;
    bool abandoned = false; // the caller stopped waiting: a late connection is closed again
    int owners = 2;
    Display *dpy = nullptr;
};

// Drops one owner; true when the caller of this was the last.
bool Release(PendingOpen *p) {
    pthread_mutex_lock(&p->lock);
    bool last = --p->owners == 0;
    pthread_mutex_unlock(&p->lock);
    return last;
}

void *OpenOnThread(void *context) {
    PendingOpen *p = static_cast<PendingOpen *>(context);
    Display *dpy = XOpenDisplay(nullptr);
    pthread_mutex_lock(&p->lock);
    bool late = p->abandoned;
    if (!late) p->dpy = dpy;
    p->done = true;
    pthread_cond_signal(&p->finished);
    pthread_mutex_unlock(&p->lock);
    if (late && dpy != nullptr) XCloseDisplay(dpy);
    if (Release(p)) delete p;
    return nullptr;
}

timespec DeadlineAfter(int milliseconds) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += milliseconds / 1000;
    t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

} // namespace

Display *X11OpenDisplayWithin(int milliseconds) {
    PendingOpen *p = new PendingOpen;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, OpenOnThread, p);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        delete p;
        return XOpenDisplay(nullptr); // no thread to spare: open it here, as Xlib alone would
    }
    timespec deadline = DeadlineAfter(milliseconds);
    pthread_mutex_lock(&p->lock);
    while (!p->done && pthread_cond_timedwait(&p->finished, &p->lock, &deadline) == 0) {
    }
    Display *dpy = p->done ? p->dpy : nullptr;
    p->abandoned = !p->done;
    pthread_mutex_unlock(&p->lock);
    if (Release(p)) delete p;
    return dpy;
}
