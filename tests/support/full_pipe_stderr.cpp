// Runs a command with its standard error a pipe (or with --socket, a stream
// socket) that is full and that nobody reads: it is filled until it takes no
// more, and its reading end is held open, unread, by the command itself, so a
// write waits instead of failing. The command gets the writing end blocking,
// as a shell would hand it on. With --read, the socket is left empty and read by
// a child of this one, which copies what comes to standard output until the
// command and its children have closed it.
// Usage: full_pipe_stderr [--socket [--read]] COMMAND [ARGUMENT...]
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool socket = argc > 1 && std::strcmp(argv[1], "--socket") == 0;
    bool read = socket && argc > 2 && std::strcmp(argv[2], "--read") == 0;
    int first = 1 + (socket ? 1 : 0) + (read ? 1 : 0);
    int ends[2];
    if (argc <= first || (socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends)) != 0) {
        std::fprintf(stderr, "usage: full_pipe_stderr [--socket [--read]] COMMAND [ARGUMENT...]\n");
        return 2;
    }
    if (read) {
        std::fflush(stdout);
        const pid_t reader = fork();
        if (reader == 0) {
            close(ends[1]);
            char buffer[4096];
            for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
                if (write(STDOUT_FILENO, buffer, static_cast<size_t>(n)) != n) {
                    break;
                }
            }
            _exit(0);
        }
        close(ends[0]);
        if (reader < 0 || dup2(ends[1], STDERR_FILENO) < 0) {
            return 1;
        }
        close(ends[1]);
        execvp(argv[first], argv + first);
        std::printf("full_pipe_stderr: cannot run %s\n", argv[first]);
        return 127;
    }
    // Filled while non-blocking; this end is no one else's, so its flag may change.
    int flags = fcntl(ends[1], F_GETFL);
    fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
    static const char block[4096] = {};
    long filled = 0;
    for (size_t size = sizeof block; size > 0;) {
        ssize_t n = write(ends[1], block, size);
        if (n > 0) {
            filled += n;
        } else if (n < 0 && errno == EAGAIN) {
            size /= 2;  // what is left may still take smaller writes
        } else {
            std::perror("full_pipe_stderr: it could not be filled");
            return 1;
        }
    }
    fcntl(ends[1], F_SETFL, flags);
    if (dup2(ends[1], STDERR_FILENO) < 0) {
        return 1;
    }
    close(ends[1]);
    std::printf("full_pipe_stderr: %ld bytes in the %s\n", filled, socket ? "socket" : "pipe");
    std::fflush(stdout);
    execvp(argv[first], argv + first);
    std::printf("full_pipe_stderr: cannot run %s\n", argv[first]);
    return 127;
}
