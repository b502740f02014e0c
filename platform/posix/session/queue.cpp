// DosCreateQueue, DosOpenQueue, DosReadQueue, DosWriteQueue, DosCloseQueue. A queue's
// contents live in the process that created it; its name is held system-wide (queue_names.h).
#define INCL_DOSQUEUES
#define INCL_DOSERRORS
#include <os2.h>

#include "queue.h"
#include "queue_names.h"
#include "trace.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The two low bits of the create flags choose the order. The value 3 passes this mask but is above
// QUE_PRIORITY, so CreateQueue has to refuse it separately.
const ULONG kOrderMask = 3;        // QUE_FIFO, QUE_LIFO, QUE_PRIORITY
const ULONG kKnownFlags = kOrderMask | QUE_CONVERT_ADDRESS;
const ULONG kHighestPriority = 15;

struct Element {
    PID pid = 0;
    ULONG request = 0;
    ULONG priority = 0;
    std::vector<char> data; // a copy: the writer's buffer need not outlive the write
};

struct Queue {
    std::string key; // the name as it is kept: case folded
    ULONG order = QUE_FIFO;
    QueueNameLock nameLock;
    std::deque<Element> elements;
    Element lastRead; // what the last read handed out stays valid until the next read
    // Set under the registry's mutex once the queue has left the map. Only a reader already
    // waiting with its own reference can still see it.
    bool closed = false;
    std::condition_variable arrived; // an element was added, or the queue was closed
};

// Never destroyed: session watcher threads may still write while the process exits.
struct Registry {
    // Guards the map, the handle counter and the contents of every queue in it. Each queue's
    // condition variable waits on this same mutex.
    std::mutex mutex;
    // Shared ownership lets a reader blocked in ReadQueue keep its queue, and the condition
    // variable it sleeps on, alive after CloseQueue erases the entry.
    std::map<HQUEUE, std::shared_ptr<Queue>> queues;
    // Counting from 1 leaves 0 free to mean "no such queue" in FindByKey.
    HQUEUE nextHandle = 1; // handles are never reused, so a stale one cannot reach a new queue
};

Registry &Queues() {
    static Registry *registry = new Registry;
    return *registry;
}

// Callers hold the registry's mutex.
std::shared_ptr<Queue> FindByHandle(HQUEUE hq) {
    auto it = Queues().queues.find(hq);
    return it == Queues().queues.end() ? nullptr : it->second;
}

// Callers hold the registry's mutex. At most one entry can match, because CreateQueue refuses a
// key that is already present.
HQUEUE FindByKey(const std::string &key) {
    for (const auto &entry : Queues().queues) {
        if (entry.second->key == key) return entry.first;
    }
    return 0;
}

void Insert(Queue &q, Element &&element) {
    switch (q.order) {
    case QUE_LIFO: q.elements.push_front(std::move(element)); return;
    case QUE_PRIORITY: {
        // Passing over equal priorities keeps their elements in order of arrival. With 9, 5, 5, 2
        // queued, a new 5 stops at the 2 and goes in before it, behind both older 5s.
        auto pos = q.elements.begin();
        while (pos != q.elements.end() && pos->priority >= element.priority) ++pos;
        q.elements.insert(pos, std::move(element));
        return;
    }
    default: q.elements.push_back(std::move(element)); return;
    }
}

// Callers hold the registry's mutex. The priority is checked only for a queue in priority order;
// the other orders store it unchecked and do not sort by it. A null data pointer is accepted when
// cbData is 0.
APIRET Write(Queue &q, ULONG request, const void *data, ULONG cbData, ULONG priority) {
    if (cbData != 0 && data == nullptr) return ERROR_INVALID_PARAMETER;
    if (q.order == QUE_PRIORITY && priority > kHighestPriority) return ERROR_QUE_INVALID_PRIORITY;
    Element element;
    element.pid = static_cast<PID>(::getpid());
    element.request = request;
    element.priority = priority;
    const char *bytes = static_cast<const char *>(data);
    element.data.assign(bytes, bytes + cbData);
    Insert(q, std::move(element));
    // Wakes every waiting reader. The first to get the mutex takes the element, and the others
    // find the queue empty and wait again.
    q.arrived.notify_all();
    return NO_ERROR;
}

APIRET CreateQueue(PHQUEUE phq, ULONG flags, PCSZ name) {
    if (phq == nullptr) return ERROR_INVALID_PARAMETER;
    if ((flags & ~kKnownFlags) != 0 || (flags & kOrderMask) > QUE_PRIORITY) return ERROR_QUE_INVALID_PRIORITY;
    std::string key = QueueNameKey(name);
    if (key.empty()) return ERROR_QUE_INVALID_NAME;

    // Held from the duplicate check to the insertion, so two threads creating the same name cannot
    // both get past the check.
    std::lock_guard<std::mutex> lock(Queues().mutex);
    if (FindByKey(key) != 0) return ERROR_QUE_DUPLICATE;
    auto q = std::make_shared<Queue>();
    // Taken before the queue is given a handle, so a name held by another process leaves the map
    // and the counter untouched.
    APIRET rc = QueueNameTake(name, q->nameLock);
    if (rc != NO_ERROR) return rc;
    q->key = key;
    q->order = flags & kOrderMask;
    HQUEUE hq = Queues().nextHandle++;
    Queues().queues[hq] = q;
    *phq = hq;
    return NO_ERROR;
}

APIRET OpenQueue(PPID ppid, PHQUEUE phq, PCSZ name) {
    if (ppid == nullptr || phq == nullptr) return ERROR_INVALID_PARAMETER;
    std::string key = QueueNameKey(name);
    if (key.empty()) return ERROR_QUE_INVALID_NAME;
    {
        std::lock_guard<std::mutex> lock(Queues().mutex);
        // Opening hands out the creator's own handle and counts nothing, so a close through either
        // copy ends the queue for both.
        HQUEUE hq = FindByKey(key);
        if (hq != 0) {
            *ppid = static_cast<PID>(::getpid());
            *phq = hq;
            return NO_ERROR;
        }
    }
    // Reached only when this process has no such queue, so a held name is taken to belong to
    // another process, whose elements cannot be reached from here.
    return QueueNameHeld(name) ? ERROR_QUE_UNABLE_TO_ACCESS : ERROR_QUE_NAME_NOT_EXIST;
}

APIRET ReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf, ULONG element, BOOL32 wait,
                 PBYTE ppriority, HEV hsem) {
    if (pRequest == nullptr || pcbData == nullptr || ppbuf == nullptr) return ERROR_INVALID_PARAMETER;
    if (wait != DCWW_WAIT && wait != DCWW_NOWAIT) return ERROR_INVALID_PARAMETER;
    if (element != 0) return ERROR_QUE_ELEMENT_NOT_EXIST; // only the first element is ever asked for
    if (wait == DCWW_NOWAIT && hsem != 0) return ERROR_NOT_SUPPORTED;

    std::unique_lock<std::mutex> lock(Queues().mutex);
    std::shared_ptr<Queue> q = FindByHandle(hq);
    if (q == nullptr) return ERROR_QUE_INVALID_HANDLE;
    // The condition is tested again after each wake-up, since another reader may have taken the
    // element first or the wake-up may be spurious. Waiting releases the mutex, which lets writers
    // and CloseQueue in.
    while (q->elements.empty() && !q->closed) {
        if (wait == DCWW_NOWAIT) return ERROR_QUE_EMPTY;
        q->arrived.wait(lock);
    }
    // Tested before the elements, so a reader that wakes after a close gets the error even if
    // something is still queued.
    if (q->closed) return ERROR_QUE_INVALID_HANDLE;
    // Replaces the previous element and so frees the buffer the last read returned. The caller
    // gets a pointer into the queue's own storage: it must not free it, and must copy what it
    // needs before the next read or the close.
    q->lastRead = std::move(q->elements.front());
    q->elements.pop_front();
    pRequest->pid = q->lastRead.pid;
    pRequest->ulData = q->lastRead.request;
    *pcbData = static_cast<ULONG>(q->lastRead.data.size());
    *ppbuf = q->lastRead.data.data();
    if (ppriority != nullptr) *ppriority = static_cast<BYTE>(q->lastRead.priority);
    return NO_ERROR;
}

APIRET CloseQueue(HQUEUE hq) {
    std::lock_guard<std::mutex> lock(Queues().mutex);
    std::shared_ptr<Queue> q = FindByHandle(hq);
    if (q == nullptr) return ERROR_QUE_INVALID_HANDLE;
    // The entry, the system-wide name and the closed flag all change under one lock, so no other
    // call here finds the queue half closed. The local reference keeps it alive until the waiters
    // have been notified.
    Queues().queues.erase(hq);
    QueueNameRelease(q->nameLock);
    q->closed = true;
    q->arrived.notify_all(); // a reader still waiting learns that the queue is gone
    return NO_ERROR;
}

} // namespace

// The answer holds only for the moment of the call: the queue may be closed before a later
// QueueWriteByName, which then returns ERROR_QUE_NAME_NOT_EXIST.
APIRET QueueFindOwned(const char *queueName) {
    std::string key = QueueNameKey(queueName);
    if (key.empty()) return ERROR_QUE_INVALID_NAME;
    {
        std::lock_guard<std::mutex> lock(Queues().mutex);
        if (FindByKey(key) != 0) return NO_ERROR;
    }
    return QueueNameHeld(queueName) ? ERROR_QUE_UNABLE_TO_ACCESS : ERROR_QUE_NAME_NOT_EXIST;
}

APIRET QueueWriteByName(const char *queueName, ULONG request, const void *data, ULONG cbData, ULONG priority) {
    std::string key = QueueNameKey(queueName);
    if (key.empty()) return ERROR_QUE_INVALID_NAME;
    std::lock_guard<std::mutex> lock(Queues().mutex);
    // An unknown key gives handle 0, which finds no queue, so the one null test below covers both
    // lookups.
    std::shared_ptr<Queue> q = FindByHandle(FindByKey(key));
    if (q == nullptr) return ERROR_QUE_NAME_NOT_EXIST;
    return Write(*q, request, data, cbData, priority);
}

APIRET APIENTRY DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName) {
    TraceLine t("DosCreateQueue");
    t.Str("name", pszName).Num("flags", priority);
    APIRET rc = CreateQueue(phq, priority, pszName);
    t.Result(rc);
    return rc;
}

APIRET APIENTRY DosOpenQueue(PPID ppid, PHQUEUE phq, PCSZ pszName) {
    APIRET rc = OpenQueue(ppid, phq, pszName);
    TraceLine("DosOpenQueue").Str("name", pszName).Result(rc);
    return rc;
}

APIRET APIENTRY DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf, ULONG element,
                             BOOL32 wait, PBYTE ppriority, HEV hsem) {
    TraceLine t("DosReadQueue");
    t.Num("wait", wait);
    APIRET rc = ReadQueue(hq, pRequest, pcbData, ppbuf, element, wait, ppriority, hsem);
    t.Result(rc);
    return rc;
}

// The lock spans the lookup and the write, so the queue cannot be closed between them. The size
// comes before the data here, as in DosWriteQueue, while Write takes them the other way round.
static APIRET WriteQueue(HQUEUE hq, ULONG request, ULONG cbData, PVOID pbData, ULONG priority) {
    std::lock_guard<std::mutex> lock(Queues().mutex);
    std::shared_ptr<Queue> q = FindByHandle(hq);
    if (q == nullptr) return ERROR_QUE_INVALID_HANDLE;
    return Write(*q, request, pbData, cbData, priority);
}

APIRET APIENTRY DosWriteQueue(HQUEUE hq, ULONG request, ULONG cbData, PVOID pbData, ULONG priority) {
    APIRET rc = WriteQueue(hq, request, cbData, pbData, priority);
    TraceLine("DosWriteQueue").Num("request", request).Num("size", cbData).Num("priority", priority).Result(rc);
    return rc;
}

APIRET APIENTRY DosCloseQueue(HQUEUE hq) {
    TraceLine t("DosCloseQueue");
    APIRET rc = CloseQueue(hq);
    t.Result(rc);
    return rc;
}
