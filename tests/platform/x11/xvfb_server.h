// A virtual X display of the test's own: Xvfb on a free display number, 1024x768 by default,
// ended with the object.
#pragma once

#include "testsupport/child_process.h"

#include <string>

namespace x11test {

class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // The path of Xvfb, or empty when it is not installed.
    static std::string Find();
    // Starts the server and waits until it accepts clients; false (with why()) when it cannot.
    bool Start(int width = 1024, int height = 768);
    // Ends the server and waits for it: its clients see their connection break.
    void Stop();
    const std::string &display() const { return display_; } // ":N"
    const std::string &why() const { return why_; }

private:
    vxtest::ChildProcess server_;
    std::string display_;
    std::string why_;
};

} // namespace x11test
