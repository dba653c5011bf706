// A fake X display whose connection set-up has the shape SHAPE names (see
// fake_x_server.h), as a broken or hostile server's would, and which otherwise
// answers as a server does. Listens on the abstract socket of a free display
// number, prints that number and serves one connection after another until it
// is ended. Usage: fake_x_display SHAPE
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/fake_x_server.h"

int main(int argc, char** argv) {
    velmar::testing::SetupShape shape;
    if (argc != 2 || !velmar::testing::namedSetup(argv[1], shape)) {
        std::fprintf(stderr, "usage: fake_x_display SHAPE\n");
        return 2;
    }
    int number = 0;
    const int listener = velmar::testing::listenOnFreeDisplay(3000 + getpid() % 20000, number);
    if (listener < 0) {
        std::perror("fake_x_display");
        return 1;
    }
    std::printf("%d\n", number);
    std::fflush(stdout);
    velmar::testing::Choices none(nullptr, 0);
    for (;;) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection >= 0) {
            velmar::testing::FakeXServer(shape, none).serve(connection);
            close(connection);
        }
    }
}
