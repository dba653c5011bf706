// A display socket that accepts connections and never answers them, as a hung X
// server or a stale forward does. Listens on 127.0.0.1, prints the display number
// its port stands for (port - 6000) and holds every connection open, unread,
// until it is ended. With "full", a local display socket (Linux's abstract one,
// of a free display number, which it prints) that accepts nothing, its backlog
// filled by connections of its own: every other connect is refused for now.
// Usage: mute_display [full]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

sockaddr_un localAddress(int number, socklen_t& size) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);  // in the abstract namespace
    path.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    return address;
}

int full() {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    for (int number = 30000 + getpid() % 20000; listener >= 0 && number < 60000; ++number) {
        socklen_t size = 0;
        sockaddr_un address = localAddress(number, size);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 0) != 0) {
            continue;
        }
        std::vector<int> fillers;
        for (int i = 0; i < 16; ++i) {
            const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (connect(filler, reinterpret_cast<sockaddr*>(&address), size) != 0) {
                close(filler);
                break;  // the backlog is full
            }
            fillers.push_back(filler);
        }
        std::printf("%d\n", number);
        std::fflush(stdout);
        for (;;) {
            pause();
        }
    }
    std::perror("mute_display full");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "full") == 0) {
        return full();
    }
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // any free port; ephemeral ones lie above 6000
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ntohs(address.sin_port) <= 6000) {
        std::perror("mute_display");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port) - 6000);
    std::fflush(stdout);
    std::vector<int> held;
    for (;;) {
        int connection = accept(listener, nullptr, nullptr);
        if (connection >= 0) {
            held.push_back(connection);
        }
    }
}
