// Starts a program and sends it a signal a set time after its exec, or as soon as
// its main has begun, and says how the program took it. Whether main had begun is
// read from the kernel: main's first act is to catch SIGTERM, which
// /proc/PID/status shows; the time of that is the loader's share of the start.
// Usage: early_signal TERM|INT|HUP MICROSECONDS|main PROGRAM
// Fails when the program, once main had begun, did not exit with status 0 within
// ten seconds. The program gets this process's environment (DISPLAY and all).
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int64_t nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Whether `pid` catches SIGTERM yet.
bool catchesTerm(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* status = std::fopen(path, "r");
    if (status == nullptr) {
        return false;
    }
    char line[256];
    unsigned long long caught = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "SigCgt: %llx", &caught) == 1) {
            break;
        }
    }
    std::fclose(status);
    return (caught >> (SIGTERM - 1) & 1) != 0;
}

// Forks and execs `program`; `execUs` gets the child's clock just before its exec.
pid_t launch(char* program, int64_t& execUs) {
    auto* shared = static_cast<int64_t*>(
        mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    *shared = 0;
    pid_t pid = fork();
    if (pid == 0) {
        char* argv[] = {program, nullptr};
        *shared = nowUs();
        execv(program, argv);
        _exit(127);
    }
    while (*reinterpret_cast<volatile int64_t*>(shared) == 0) {
    }
    execUs = *shared;
    munmap(shared, sizeof(int64_t));
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: early_signal TERM|INT|HUP MICROSECONDS|main PROGRAM\n");
        return 2;
    }
    int signal = std::strcmp(argv[1], "INT") == 0 ? SIGINT : std::strcmp(argv[1], "HUP") == 0 ? SIGHUP : SIGTERM;
    bool atMain = std::strcmp(argv[2], "main") == 0;
    int64_t delay = atMain ? 0 : std::strtoll(argv[2], nullptr, 10);
    int64_t execUs = 0;
    pid_t pid = launch(argv[3], execUs);
    int status = 0;
    bool begun = false;
    while (!(begun = catchesTerm(pid)) && (atMain || nowUs() < execUs + delay)) {
        if (atMain && waitpid(pid, &status, WNOHANG) == pid) {
            std::printf("SIG%s: ended before main began\n", argv[1]);
            return 1;
        }
    }
    while (nowUs() < execUs + delay) {
    }
    int64_t sentUs = nowUs();
    kill(pid, signal);
    int64_t endedUs = 0;
    bool ended = false;
    for (int64_t deadline = sentUs + 10000000; !ended && nowUs() < deadline;) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        endedUs = nowUs();
        if (!ended) {
            usleep(500);
        }
    }
    std::printf("SIG%s %lld us after exec, main %s: ", argv[1], static_cast<long long>(sentUs - execUs),
                begun ? "begun" : "not begun");
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        std::printf("still running after 10 s\n");
    } else if (WIFSIGNALED(status)) {
        std::printf("killed by signal %d\n", WTERMSIG(status));
    } else {
        std::printf("status %d, exit in %lld ms\n", WEXITSTATUS(status),
                    static_cast<long long>((endedUs - sentUs) / 1000));
    }
    return begun && !(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 1 : 0;
}
