// A socket between a fresh host and its server, for the rows on the connection:
// it passes what each side sends (with the descriptors sent along, as Wayland
// sends them) until it is cut, as a server that goes away cuts it; or, silent,
// it accepts and never answers, as a server that hangs does.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace velmar::conformance {

class Relay {
public:
    Relay() = default;
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    ~Relay() { cut(); }

    // Listens on 127.0.0.1 (`port` the one taken) or at a Unix socket's path.
    bool listenTcp(int& port);
    bool listenUnix(const std::string& path);
    // Passes each connection on to the Unix socket at `server`; an empty one is
    // never answered.
    bool start(const std::string& server);
    // Closes every connection and the listener.
    void cut();

private:
    void serve();
    int listener = -1;
    int wake[2] = {-1, -1};
    std::string server;
    std::string unixPath;
    std::thread thread;
};

}  // namespace velmar::conformance
