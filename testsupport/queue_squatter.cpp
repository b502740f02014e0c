// The queue-name squatter as another user; see queue_squatter.h.
#include "testsupport/queue_squatter.h"

#include <unistd.h>

namespace vxtest {

// Runs a helper process under the nobody account and reads its reports line by line until it
// prints ready, collecting held and refused names on the way. Closing the child's stdin is the
// signal to finish, so it is done before each wait. When the lines stop, or none comes in 30
// seconds, before ready, the constructor ends the child itself and leaves the reason in why_.
QueueSquatter::QueueSquatter(uid_t victim) {
    if (::geteuid() != 0) {
        why_ = "needs root, to run a process as nobody with setpriv";
        return;
    }
    ChildOptions options;
    options.argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    std::string(VX_TEST_BIN_DIR) + "/queue_squatter", std::to_string(static_cast<unsigned long>(victim))};
    if (!child_.Start(options)) {
        why_ = "cannot start setpriv";
        return;
    }
    std::string line;
    while (child_.ReadLine(&line, 30000)) {
        if (line == "ready") {
            started_ = true;
            return;
        }
        if (line.compare(0, 5, "held ") == 0) held_.push_back(line.substr(5));
        else if (line.compare(0, 8, "refused ") == 0) refused_.push_back(line.substr(8));
    }
    child_.CloseStdin();
    int code = child_.Wait(30000);
    why_ = "setpriv could not run the squatter as nobody (exit " + std::to_string(code) + "): " + child_.err();
}

QueueSquatter::~QueueSquatter() {
    // Without a start there was no child, or the constructor has already waited for it.
    if (!started_) return;
    child_.CloseStdin();
    child_.Wait(30000);
}

bool QueueSquatter::Holds(const std::string &prefix) const {
    for (const std::string &h : held_)
        if (h.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

} // namespace vxtest
