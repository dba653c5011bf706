// A display socket that accepts connections and never answers them, as a hung X
// server or a stale forward does. Listens on 127.0.0.1, prints the display number
// its port stands for (port - 6000) and holds every connection open, unread,
// until it is ended. Usage: mute_display
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main() {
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
