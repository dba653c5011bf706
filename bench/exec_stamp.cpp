// Runs a program and says when it was executed: writes CLOCK_MONOTONIC in
// nanoseconds as one line to descriptor FD (then closes it) and replaces itself
// with the program, so a first frame can be timed from the exec that starts it
// rather than from the caller's fork.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: exec_stamp FD PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const int fd = std::atoi(argv[1]);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    const int length =
        std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    if (write(fd, line, static_cast<size_t>(length)) != length) {
        return 2;
    }
    close(fd);
    execv(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
