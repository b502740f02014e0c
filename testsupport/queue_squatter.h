// Another user squatting on a user's queue names: tests/platform/session/helpers/queue_squatter
// run as nobody (setpriv), for as long as the object lives. Where setpriv is refused (not
// root, no such user), started() is false and why() says so.
#pragma once

#include "testsupport/child_process.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace vxtest {

class QueueSquatter {
public:
    explicit QueueSquatter(uid_t victim);
    ~QueueSquatter(); // lets go of everything, removes what it made

    bool started() const { return started_; }
    const std::string &why() const { return why_; }
    const std::vector<std::string> &held() const { return held_; }       // what it holds
    const std::vector<std::string> &refused() const { return refused_; } // what it could not make
    // Whether it holds something whose description starts with prefix.
    bool Holds(const std::string &prefix) const;

private:
    ChildProcess child_;
    bool started_ = false;
    std::string why_;
    std::vector<std::string> held_, refused_;
};

} // namespace vxtest
