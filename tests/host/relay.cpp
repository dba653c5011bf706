// The relay's thread: one poll over the listener and every connection's two ends.
#include "host/relay.h"

#include "support/descriptor_messages.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace velmar::conformance {

// Carries bytes and descriptors between clients and a Unix-socket server on one background thread.
// A listen call comes first, then start(), which hands the listener and the connection list to
// serve(); cut() stops that thread through a pipe and releases what is left. The connection list
// belongs to serve() alone, so it needs no lock. With an empty server name, connections are
// accepted and then left unread.
bool Relay::listenTcp(int& port) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port field is still zero at bind, so the kernel picks a free port; getsockname then
    // writes the chosen one back into `address`.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return false;
    }
    port = ntohs(address.sin_port);
    return true;
}

bool Relay::listenUnix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too: with Linux's 108-byte sun_path, the longest path accepted
    // is 107 characters.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A socket file left at this path would make bind fail with EADDRINUSE.
    unlink(path.c_str());
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
        return false;
    }
    unixPath = path;
    return true;
}

bool Relay::start(const std::string& to) {
    if (listener < 0 || pipe2(wake, O_CLOEXEC) != 0) {
        return false;
    }
    // Set before the thread exists, because serve() reads it without a lock.
    server = to;
    thread = std::thread([this] { serve(); });
    return true;
}

void Relay::cut() {
    // The byte makes poll return with the pipe readable, which ends serve(). The join must come
    // before the closes below, since the thread still uses these descriptors. A second call, as
    // from the destructor, finds everything reset and does nothing.
    if (thread.joinable()) {
        const char stop = 0;
        (void)!write(wake[1], &stop, 1);
        thread.join();
    }
    for (int* fd : {&listener, &wake[0], &wake[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    if (!unixPath.empty()) {
        unlink(unixPath.c_str());
        unixPath.clear();
    }
}

namespace {

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Passes what waits on `from` to `to`, with its descriptors; false once either is done.
bool pass(int from, int to) {
    char data[65536];
    std::vector<int> fds;
    const ssize_t got = test::receiveWithDescriptors(from, data, sizeof data, fds);
    if (got <= 0) {
        return false;
    }
    // A short send counts as the end of the connection, since the remainder is not kept for
    // another try.
    const bool sent = test::sendWithDescriptors(to, data, static_cast<size_t>(got), fds) == got;
    // Received descriptors are this process's own copies, so they are closed whether or not the
    // send succeeded.
    for (int fd : fds) {
        close(fd);
    }
    return sent;
}

}  // namespace

void Relay::serve() {
    std::vector<int> ends;  // pairs: the client's end, the server's end (-1 where silent)
    for (;;) {
        std::vector<pollfd> watched = {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
        for (int fd : ends) {
            // A silent relay leaves its clients out of the poll: their unread data would otherwise
            // wake it again and again.
            if (fd >= 0 && !server.empty()) {
                watched.push_back({fd, POLLIN, 0});
            }
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            continue;
        }
        if (watched[0].revents != 0) {
            break;
        }
        if (watched[1].revents != 0) {
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ends.push_back(client);
                ends.push_back(server.empty() ? -1 : connectTo(server));
            }
        }
        // Entries 0 and 1 are the pipe and the listener. A connection accepted in this round is
        // not in `watched` yet and waits for the next poll.
        for (size_t w = 2; w < watched.size(); ++w) {
            if (watched[w].revents == 0) {
                continue;
            }
            for (size_t e = 0; e < ends.size(); ++e) {
                if (ends[e] == watched[w].fd) {
                    // Pairs start at even indexes and slots are never erased, so flipping the
                    // lowest bit finds the other end: 4 gives 5, and 5 gives 4.
                    const size_t peer = e ^ 1;
                    if (ends[peer] < 0 || !pass(ends[e], ends[peer])) {
                        close(ends[e]);
                        // With both slots at -1, a later entry in `watched` for the peer just
                        // closed matches nothing and is skipped.
                        ends[e] = -1;
                        if (ends[peer] >= 0) {
                            close(ends[peer]);
                            ends[peer] = -1;
                        }
                    }
                    break;
                }
            }
        }
    }
    for (int fd : ends) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace velmar::conformance
