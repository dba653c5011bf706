// The display name, the socket and the authority made by hand, the set-up left to
// XCB under a timer of ours, and round trips polled with limits.
#include "host/x11/x11_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/shared/monotonic_clock.h"
#include "host/x11/x11_faults.h"

namespace velmar::host::x11 {
namespace {

// Longer than any host name (253) with its protocol, number and screen.
constexpr size_t displayNameLimit = 320;
// Far more than any authority file holds: a file that goes on past it is a device.
constexpr size_t authorityLimit = 1 << 20;
// How often the set-up's timer looks at the deadline and the termination flag.
constexpr long setupTickNs = 10 * shared::nsPerMs;
// How often a local socket whose backlog is full is tried again.
constexpr long retryNs = 10 * shared::nsPerMs;
// How often a name's lookup looks at the termination flag, in milliseconds.
constexpr int lookupTickMs = 10;
// How many of a name's addresses are tried.
constexpr uint32_t lookupAddressLimit = 16;
// A killed lookup is waited for in steps of 50 us, 100 ms at most.
constexpr long reapStepNs = 50 * 1000;
constexpr int reapTries = 2000;

constexpr uint16_t familyInternet = 0, familyInternet6 = 6, familyLocal = 256, familyWild = 65535;

// What the set-up's timer reads and does, from its signal handler.
volatile std::sig_atomic_t setupSocket = -1;
volatile std::sig_atomic_t setupCut = 0;  // 1: its limit passed, 2: the program was asked to end
const volatile std::sig_atomic_t* setupStop = nullptr;
int64_t setupDeadline = 0;  // written before the timer is armed

void onSetupTick(int) {
    const int saved = errno;
    if (setupCut == 0 && setupSocket >= 0) {
        const bool stop = setupStop != nullptr && *setupStop != 0;
        if (stop || shared::monotonicNs() >= setupDeadline) {
            setupCut = stop ? 2 : 1;
            // XCB's blocking read of the set-up then meets the end of the stream.
            shutdown(setupSocket, SHUT_RDWR);
        }
    }
    errno = saved;
}

bool allDigits(const std::string& text) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// What standard error took while XCB made the set-up (libxcb writes the server's
// refusal there), as one line.
std::string drain(int fd) {
    std::string out;
    char buffer[512];
    for (ssize_t n; out.size() < 4096 && (n = read(fd, buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<size_t>(n));
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
        out.pop_back();
    }
    for (char& c : out) {
        c = static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return out;
}

// Waits for a non-blocking connect on `fd` to finish; 0 or its errno (ETIMEDOUT
// at the deadline, EINTR once `stop` is set).
int finishConnect(int fd, int64_t deadline, const volatile std::sig_atomic_t& stop) {
    for (;;) {
        if (stop != 0) {
            return EINTR;
        }
        const int left = shared::pollTimeoutMs(deadline);
        if (left <= 0) {
            return ETIMEDOUT;
        }
        pollfd waiting{fd, POLLOUT, 0};
        if (poll(&waiting, 1, left) > 0) {
            int failure = 0;
            socklen_t size = sizeof failure;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) {
                failure = errno;
            }
            return failure;
        }
    }
}

// Connects a new non-blocking socket to `address`; the socket, or -1 with `cause`.
int connectTo(int domain, const sockaddr* address, socklen_t size, int64_t deadline,
              const volatile std::sig_atomic_t& stop, int& cause) {
    const int fd = socket(domain, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        cause = errno;
        return -1;
    }
    if (domain != AF_UNIX) {
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    int failure = connect(fd, address, size) == 0 ? 0 : errno;
    // A local socket whose backlog is full refuses at once: tried again until the limit.
    while (failure == EAGAIN && domain == AF_UNIX) {
        if (stop != 0 || shared::monotonicNs() >= deadline) {
            failure = stop != 0 ? EINTR : ETIMEDOUT;
            break;
        }
        const timespec pause{0, retryNs};
        nanosleep(&pause, nullptr);
        failure = connect(fd, address, size) == 0 ? 0 : errno;
    }
    if (failure == EINPROGRESS) {
        failure = finishConnect(fd, deadline, stop);
    }
    if (failure != 0) {
        cause = failure;
        close(fd);
        return -1;
    }
    return fd;
}

// The X server's socket on this machine: Linux's abstract one first, as XCB tries
// it, then the one in the file system.
int connectLocal(int number, int64_t deadline, const volatile std::sig_atomic_t& stop, int& cause) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path + (abstract ? 1 : 0), sizeof address.sun_path - 2);
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
        const int fd = connectTo(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), size, deadline, stop, cause);
        if (fd >= 0 || stop != 0 || cause == ETIMEDOUT || cause == EINTR) {
            return fd;
        }
    }
    return -1;
}

// The first addresses a lookup found, as its child hands them over: one write,
// less than PIPE_BUF, so it comes whole or not at all.
struct LookupAnswer {
    int code = 0;  // getaddrinfo's
    uint32_t count = 0;
    struct Address {
        int family;
        socklen_t size;
        sockaddr_storage bytes;
    } found[lookupAddressLimit];
};
static_assert(sizeof(LookupAnswer) <= PIPE_BUF);

void keepAddresses(const addrinfo* list, LookupAnswer& answer) {
    answer.count = 0;
    for (const addrinfo* at = list; at != nullptr && answer.count < lookupAddressLimit; at = at->ai_next) {
        if ((at->ai_family == AF_INET || at->ai_family == AF_INET6) && at->ai_addrlen <= sizeof(sockaddr_storage)) {
            LookupAnswer::Address& kept = answer.found[answer.count++];
            kept.family = at->ai_family;
            kept.size = at->ai_addrlen;
            std::memcpy(&kept.bytes, at->ai_addr, at->ai_addrlen);
        }
    }
}

// Reaps the lookup's child once killed; one the kernel still holds (a wait it
// cannot break) is left to end by itself.
void reap(pid_t child) {
    for (int tries = 0; tries < reapTries; ++tries) {
        if (waitpid(child, nullptr, WNOHANG) != 0) {
            return;
        }
        const timespec pause{0, reapStepNs};
        nanosleep(&pause, nullptr);
    }
}

// The addresses of `host`'s port `port`, or false with `cause` (ETIMEDOUT at the
// deadline, EINTR once `stop` is set) or `why`. A numeric address is taken as it
// is; a name is looked up in a child process, killed at the deadline or once
// `stop` is set, so a resolver that never answers (a DNS server gone quiet, a
// hung name service module) holds nothing up and leaves nothing behind.
bool lookUp(const std::string& host, const std::string& port, int64_t deadline, const volatile std::sig_atomic_t& stop,
            LookupAnswer& answer, int& cause, std::string& why) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (code == 0) {
        keepAddresses(found, answer);
        freeaddrinfo(found);
        return true;
    }
    const std::string named = "its host name \"" + host + "\" ";
    if (code != EAI_NONAME) {
        why = named + "could not be looked up (" + gai_strerror(code) + ")";
        return false;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        cause = errno;
        return false;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Ends with the program, whatever ends it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == parent) {
            hints.ai_flags &= ~AI_NUMERICHOST;
            answer.code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            if (answer.code == 0) {
                keepAddresses(found, answer);
            }
            const size_t size = offsetof(LookupAnswer, found) + answer.count * sizeof answer.found[0];
            ssize_t written = write(ends[1], &answer, size);
            (void)written;
        }
        _exit(0);
    }
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        cause = errno;
        return false;
    }
    // Its answer, read until its end, the deadline or a request to end.
    auto* into = reinterpret_cast<char*>(&answer);
    size_t got = 0;
    bool ended = false;
    while (!ended) {
        const int left = shared::pollTimeoutMs(deadline);
        if (stop != 0 || left <= 0) {
            cause = stop != 0 ? EINTR : ETIMEDOUT;
            why = stop != 0 ? "" : named + "was not looked up in time";
            break;
        }
        // In ticks: a request made just before the wait began is seen a tick later.
        pollfd waiting{ends[0], POLLIN, 0};
        if (poll(&waiting, 1, std::min(left, lookupTickMs)) > 0) {
            const ssize_t n = read(ends[0], into + got, sizeof answer - got);
            got += n > 0 ? static_cast<size_t>(n) : 0;
            ended = n == 0 || (n < 0 && errno != EINTR) || got == sizeof answer;
        }
    }
    close(ends[0]);
    kill(child, SIGKILL);
    reap(child);
    if (!ended) {
        return false;
    }
    const size_t head = offsetof(LookupAnswer, found);
    if (got < head || answer.count > lookupAddressLimit || got != head + answer.count * sizeof answer.found[0]) {
        why = named + "could not be looked up (the lookup ended without an answer)";
        return false;
    }
    if (answer.code != 0) {
        why = named + "could not be looked up (" + gai_strerror(answer.code) + ")";
        return false;
    }
    return true;
}

// The server's TCP port on `host`, each of its addresses in turn. `family` and
// `address` name the connection as authority files do. `why` is set where the
// host's name could not be looked up.
int connectRemote(const std::string& host, int number, int64_t deadline, const volatile std::sig_atomic_t& stop,
                  int& cause, std::string& why, uint16_t& family, std::string& address) {
    LookupAnswer answer;
    if (!lookUp(host, std::to_string(6000 + number), deadline, stop, answer, cause, why)) {
        return -1;
    }
    cause = EHOSTUNREACH;  // where no address is kept
    int fd = -1;
    for (uint32_t i = 0; i < answer.count && fd < 0 && stop == 0 && cause != ETIMEDOUT; ++i) {
        const LookupAnswer::Address& at = answer.found[i];
        const bool four = at.family == AF_INET && at.size == sizeof(sockaddr_in);
        if (!four && !(at.family == AF_INET6 && at.size == sizeof(sockaddr_in6))) {
            continue;
        }
        fd = connectTo(at.family, reinterpret_cast<const sockaddr*>(&at.bytes), at.size, deadline, stop, cause);
        if (fd < 0) {
            continue;
        }
        if (four) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&at.bytes);
            const auto* bytes = reinterpret_cast<const char*>(&in->sin_addr);
            const bool loopback = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
            family = loopback ? familyLocal : familyInternet;
            address = loopback ? "" : std::string(bytes, 4);
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&at.bytes);
            const auto* bytes = reinterpret_cast<const char*>(&in6->sin6_addr);
            const bool loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
            const bool mapped = IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr);
            family = loopback ? familyLocal : mapped ? familyInternet : familyInternet6;
            address = loopback ? "" : mapped ? std::string(bytes + 12, 4) : std::string(bytes, 16);
        }
    }
    return fd;
}

// The authority file's path (XAUTHORITY, else ~/.Xauthority) and what names it.
std::string authorityPath(std::string& namedBy) {
    const char* named = std::getenv("XAUTHORITY");
    if (named != nullptr && *named != '\0') {
        namedBy = "XAUTHORITY";
        return named;
    }
    const char* home = std::getenv("HOME");
    namedBy = "HOME";
    return home != nullptr && *home != '\0' ? std::string(home) + "/.Xauthority" : "";
}

// Reads the authority file, at most authorityLimit bytes of it. Empty `reason`
// unless it is a device whose reads never end (/dev/zero): that one is refused.
std::string readAuthorityFile(std::string& reason) {
    std::string namedBy;
    const std::string path = authorityPath(namedBy);
    std::string bytes;
    if (path.empty() || path.size() > 4096) {
        return bytes;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return bytes;  // none: the connection goes without
    }
    struct stat about{};
    const bool device = fstat(fd, &about) == 0 && (S_ISCHR(about.st_mode) || S_ISBLK(about.st_mode));
    char buffer[4096];
    ssize_t n = 0;
    while (bytes.size() < authorityLimit && (n = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (device && n != 0 && bytes.size() >= authorityLimit) {
        reason =
            "its authority file \"" + path + "\" (" + namedBy + ") is a device that never ends, not an authority file";
    }
    if (bytes.size() > authorityLimit) {
        bytes.resize(authorityLimit);
    }
    return bytes;
}

}  // namespace

bool parseDisplayName(const std::string& name, DisplayName& parsed) {
    parsed = DisplayName{};
    if (name.empty() || name.size() > displayNameLimit) {
        return false;
    }
    std::string rest = name;
    const size_t slash = rest.find('/');
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    if (slash != std::string::npos && slash < colon) {
        parsed.protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    const size_t at = rest.rfind(':');
    parsed.host = rest.substr(0, at);
    if (!parsed.host.empty() && parsed.host.front() == '[' && parsed.host.back() == ']') {
        parsed.host = parsed.host.substr(1, parsed.host.size() - 2);  // an IPv6 address
    }
    std::string number = rest.substr(at + 1);
    std::string screen;
    if (const size_t dot = number.find('.'); dot != std::string::npos) {
        screen = number.substr(dot + 1);
        number = number.substr(0, dot);
        if (!allDigits(screen)) {
            return false;
        }
        parsed.screen = std::atoi(screen.c_str());
    }
    if (!allDigits(number) || (parsed.host.size() > 1 && parsed.host.back() == ':')) {
        return false;  // "host::n" is DECnet's, which no one offers now
    }
    parsed.number = std::atoi(number.c_str());
    if (parsed.protocol == "unix" || (parsed.protocol.empty() && parsed.host == "unix")) {
        parsed.protocol = "unix";
        parsed.host.clear();
    } else if (!parsed.protocol.empty() && parsed.protocol != "tcp" && parsed.protocol != "inet" &&
               parsed.protocol != "inet6") {
        return false;
    }
    return parsed.number <= 65535 - 6000;
}

bool findAuthority(const std::string& file, uint16_t family, const std::string& address, int number,
                   std::string& protocolName, std::string& data) {
    const std::string wantedNumber = std::to_string(number);
    size_t at = 0;
    auto word = [&](uint16_t& value) {
        if (at + 2 > file.size()) {
            return false;
        }
        value =
            static_cast<uint16_t>(static_cast<unsigned char>(file[at]) << 8 | static_cast<unsigned char>(file[at + 1]));
        at += 2;
        return true;
    };
    auto counted = [&](std::string& value) {
        uint16_t length = 0;
        if (!word(length) || at + length > file.size()) {
            return false;
        }
        value = file.substr(at, length);
        at += length;
        return true;
    };
    // Each entry: its family, then its address, display number, protocol name and data, each counted.
    for (;;) {
        uint16_t entryFamily = 0;
        std::string entryAddress, entryNumber, entryName, entryData;
        if (!word(entryFamily) || !counted(entryAddress) || !counted(entryNumber) || !counted(entryName) ||
            !counted(entryData)) {
            return false;
        }
        const bool place = entryFamily == familyWild || (entryFamily == family && entryAddress == address);
        const bool display = entryNumber.empty() || entryNumber == wantedNumber;
        if (place && display && entryName == "MIT-MAGIC-COOKIE-1") {
            protocolName = entryName;
            data = entryData;
            return true;
        }
    }
}

xcb_connection_t* openDisplay(const std::string& name, int64_t limitNs, const volatile std::sig_atomic_t& stop,
                              int& screen, std::string& error) {
    DisplayName parsed;
    if (!parseDisplayName(name, parsed)) {
        error = "X11: " + openFailure(name.size() <= displayNameLimit ? name.c_str() : "(too long)",
                                      XCB_CONN_CLOSED_PARSE_ERR, 0, "");
        return nullptr;
    }
    screen = parsed.screen;
    std::string refusal;
    const std::string file = readAuthorityFile(refusal);
    if (!refusal.empty()) {
        error = "X11: X display \"" + name + "\" could not be opened: " + refusal;
        return nullptr;
    }
    const int64_t deadline = shared::monotonicNs() + limitNs;
    int cause = 0;
    uint16_t family = familyLocal;
    std::string address, why;
    const bool local =
        parsed.host.empty() && parsed.protocol != "tcp" && parsed.protocol != "inet" && parsed.protocol != "inet6";
    const int fd = local ? connectLocal(parsed.number, deadline, stop, cause)
                         : connectRemote(parsed.host, parsed.number, deadline, stop, cause, why, family, address);
    if (fd < 0) {
        if (stop != 0 || cause == ETIMEDOUT || cause == EINTR || !why.empty()) {
            error = "X11: X display \"" + name + "\" could not be opened: " +
                    (stop != 0      ? "it did not answer before the program was asked to end"
                     : !why.empty() ? why
                                    : "it accepts no connection in time");
        } else {
            error = "X11: " + openFailure(name.c_str(), XCB_CONN_ERROR, cause, "");
        }
        return nullptr;
    }
    if (family == familyLocal) {
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        address = host;
    }
    std::string protocolName, data;
    xcb_auth_info_t authority{};
    if (findAuthority(file, family, address, parsed.number, protocolName, data)) {
        authority.namelen = static_cast<int>(protocolName.size());
        authority.name = protocolName.data();
        authority.datalen = static_cast<int>(data.size());
        authority.data = data.data();
    }

    // XCB writes the server's refusal to standard error: caught for the attempt.
    int caught[2] = {-1, -1};
    const bool catching = pipe2(caught, O_CLOEXEC | O_NONBLOCK) == 0;
    const int savedError = catching ? dup(STDERR_FILENO) : -1;
    if (savedError >= 0) {
        dup2(caught[1], STDERR_FILENO);
    }
    // The set-up is read by XCB with a blocking wait of its own; a timer of ours
    // (a signal every tick, no thread) shuts the socket down at the limit or once
    // the program is asked to end, and that wait then returns.
    struct sigaction tick{}, before{};
    tick.sa_handler = onSetupTick;
    sigemptyset(&tick.sa_mask);
    sigaction(SIGALRM, &tick, &before);
    setupStop = &stop;
    setupDeadline = deadline;
    setupCut = 0;
    setupSocket = fd;
    timer_t timer{};
    sigevent how{};
    how.sigev_notify = SIGEV_SIGNAL;
    how.sigev_signo = SIGALRM;
    const bool timed = timer_create(CLOCK_MONOTONIC, &how, &timer) == 0;
    if (timed) {
        itimerspec every{};
        every.it_value.tv_nsec = every.it_interval.tv_nsec = setupTickNs;
        timer_settime(timer, 0, &every, nullptr);
    }
    onSetupTick(0);  // a limit already passed, or a request to end already made
    errno = 0;
    xcb_connection_t* connection = xcb_connect_to_fd(fd, authority.name != nullptr ? &authority : nullptr);
    const int setupErrno = errno;
    if (timed) {
        timer_delete(timer);
    }
    setupSocket = -1;
    sigaction(SIGALRM, &before, nullptr);
    if (savedError >= 0) {
        dup2(savedError, STDERR_FILENO);
        close(savedError);
    }
    std::string said;
    if (catching) {
        close(caught[1]);
        said = drain(caught[0]);
        close(caught[0]);
    }
    const int failure = xcb_connection_has_error(connection);
    if (failure == 0 && setupCut == 0) {
        return connection;
    }
    xcb_disconnect(connection);
    if (setupCut != 0) {
        error = "X11: X display \"" + name + "\" could not be opened: " +
                (setupCut == 2 ? "it did not answer before the program was asked to end"
                               : "it accepts connections but does not answer");
    } else {
        error = "X11: " + openFailure(name.c_str(), failure, setupErrno == EAGAIN ? 0 : setupErrno, said);
    }
    return nullptr;
}

void* awaitReplyWithin(xcb_connection_t* connection, unsigned int sequence, int64_t limitNs,
                       const volatile std::sig_atomic_t& stop, QueueReader* reader) {
    RoundTrip trip;
    trip.follow(sequence);
    void* reply = nullptr;
    if (!trip.wait(connection, limitNs, stop, reader, &reply)) {
        trip.abandon(connection);
    }
    return reply;
}

void RoundTrip::send(xcb_connection_t* connection) {
    if (pending) {
        return;
    }
    // What waits in XCB goes first, with this one in the same write.
    sequence = xcb_get_input_focus(connection).sequence;
    xcb_flush(connection);
    pending = true;
    fresh = true;
}

void RoundTrip::socketWanted(void* trip) { static_cast<RoundTrip*>(trip)->writingTo = nullptr; }

bool RoundTrip::sendAfter(xcb_connection_t* connection, const uint32_t* requests, size_t words, unsigned count) {
    if (pending || (writingTo != nullptr && writingTo != connection)) {
        return false;
    }
    if (writingTo == nullptr) {
        uint64_t sent = 0;
        if (xcb_take_socket(connection, socketWanted, this, 0, &sent) == 0) {
            return false;
        }
        writingTo = connection;
        lastSent = sent;
    }
    static constexpr uint32_t getInputFocus = requestHeader(XCB_GET_INPUT_FOCUS, 0, 1);
    iovec parts[] = {{const_cast<uint32_t*>(requests), words * sizeof(uint32_t)},
                     {const_cast<uint32_t*>(&getInputFocus), sizeof getInputFocus}};
    lastSent += count + 1;
    // A write that fails leaves the connection in error, which the wait sees.
    xcb_writev(connection, parts, 2, count + 1);
    sequence = static_cast<unsigned int>(lastSent);
    pending = true;
    fresh = true;
    return true;
}

int RoundTrip::socketOf(xcb_connection_t* connection) {
    if (connection != socketFor || socket < 0) {
        socketFor = connection;
        socket = xcb_get_file_descriptor(connection);
    }
    return socket;
}

bool RoundTrip::wait(xcb_connection_t* connection, int64_t limitNs, const volatile std::sig_atomic_t& stop,
                     QueueReader* reader, void** kept) {
    if (!pending) {
        return true;
    }
    const int64_t deadline = shared::monotonicNs() + limitNs;
    // Just sent, and a wait allowed: its reply cannot be in before the socket has something.
    bool look = !fresh || limitNs <= 0;
    fresh = false;
    for (;; look = true) {
        void* reply = nullptr;
        xcb_generic_error_t* failure = nullptr;
        if (!look) {
        } else if (xcb_poll_for_reply(connection, sequence, &reply, &failure) != 0) {
            if (kept != nullptr) {
                *kept = reply;
            } else {
                std::free(reply);
            }
            std::free(failure);
            pending = false;
            return true;
        } else if (reader != nullptr) {
            reader->takeQueued();  // one read of XCB's (a few kilobytes) at most
        }
        // Nothing looked at yet: no time has gone by to count.
        const int left = look ? shared::pollTimeoutMs(deadline) : shared::pollTimeoutSpanMs(limitNs);
        if (xcb_connection_has_error(connection) != 0 || left <= 0 || stop != 0) {
            return false;
        }
        pollfd waiting{socketOf(connection), POLLIN, 0};
        poll(&waiting, 1, left);
    }
}

void RoundTrip::abandon(xcb_connection_t* connection) {
    if (pending) {
        xcb_discard_reply(connection, sequence);
        pending = false;
    }
}

bool syncWithin(xcb_connection_t* connection, int64_t limitNs, const volatile std::sig_atomic_t& stop,
                QueueReader* reader) {
    RoundTrip trip;
    trip.send(connection);
    if (trip.wait(connection, limitNs, stop, reader)) {
        return true;
    }
    trip.abandon(connection);
    return false;
}

}  // namespace velmar::host::x11
