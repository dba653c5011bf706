// The X11 host's one connection, made here and handed to XCB: the display name
// parsed, a TCP display's host name looked up by a child process that is killed
// at the limit, the socket connected without blocking, the authority read by a
// bounded parser of its file, the connection set-up awaited no longer than its
// limit, and round trips polled with limits (a frame's written with its requests
// on the socket, taken from XCB meanwhile). No thread: the set-up's wait (inside
// XCB) is cut short by a timer that shuts the socket down.
#pragma once

#include <xcb/xcb.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <string>

namespace velmar::host::x11 {

// What a display name says: `[protocol/][host]:number[.screen]`.
struct DisplayName {
    std::string protocol;  // "unix", "tcp", "inet", "inet6" or empty
    std::string host;      // empty for this machine's socket
    int number = 0;
    int screen = 0;
};

// Parses `name`; false where it is not a display name (or longer than any is).
bool parseDisplayName(const std::string& name, DisplayName& parsed);

// The authority for `name` (its MIT-MAGIC-COOKIE-1 entry) read from `file`'s bytes,
// its family `family` (256 for this machine, 0 for IPv4, 6 for IPv6) and address
// as the entries name them. False where no entry fits.
bool findAuthority(const std::string& file, uint16_t family, const std::string& address, int number,
                   std::string& protocolName, std::string& data);

// Opens the display `name` (DISPLAY's value), waiting `limitNs` at most (its host
// name's lookup included) and less once `stop` is set. Null on failure, with
// `error` saying why in one line (not a display name, a host name not found or not
// looked up in time, nothing listening, refused, not authorised, not answering, no
// such screen); `screen` is the screen it names.
xcb_connection_t* openDisplay(const std::string& name, int64_t limitNs, const volatile std::sig_atomic_t& stop,
                              int& screen, std::string& error);

// Takes the events XCB has read into its own queue (which has no bound) while a
// reply was awaited: a wait reads everything that comes before its reply, and
// another client may send any number of events meanwhile.
class QueueReader {
public:
    virtual void takeQueued() = 0;

protected:
    ~QueueReader() = default;
};

// The reply to the request of `sequence` (the caller frees it), awaited `limitNs` at
// most and less once `stop` is set or the connection fails; null then, or for an
// error in its place (freed here). A reply that did not come in time is dropped
// when it comes. `reader` as for RoundTrip::wait.
void* awaitReplyWithin(xcb_connection_t* connection, unsigned int sequence, int64_t limitNs,
                       const volatile std::sig_atomic_t& stop, QueueReader* reader = nullptr);

// The first word of a request: its major opcode, its second byte and its length
// in words, in this machine's byte order (the connection's).
constexpr uint32_t requestHeader(uint8_t opcode, uint8_t data, uint16_t words) {
    if constexpr (std::endian::native == std::endian::little) {
        return uint32_t{opcode} | uint32_t{data} << 8 | uint32_t{words} << 16;
    } else {
        return uint32_t{opcode} << 24 | uint32_t{data} << 16 | words;
    }
}

// One request whose reply is awaited without blocking: the server has handled
// everything sent before it once the reply is in.
class RoundTrip {
public:
    // Sends the request (after what waits in XCB, in the same write), unless one is still out.
    void send(xcb_connection_t* connection);
    // Sends `words` words of requests (`count` of them, none with a reply) and then
    // this one's, in one write of the socket, unless one is still out: false then,
    // or where the socket cannot be had, with nothing sent. The socket is taken
    // from XCB for it (after what waits there) and kept until XCB sends a request
    // of its own; the trip must outlive the connection.
    bool sendAfter(xcb_connection_t* connection, const uint32_t* requests, size_t words, unsigned count);
    // True once the reply to the request sent is in (or none is out). Waits
    // `limitNs` at most, 0 for a look only; returns early when `stop` is set or
    // the connection fails. After each read of the connection that did not bring
    // the reply `reader` (when given) takes the events read with it; those read
    // with the reply (one read's worth at most) stay in XCB's queue for the
    // caller's next look at it.
    bool wait(xcb_connection_t* connection, int64_t limitNs, const volatile std::sig_atomic_t& stop,
              QueueReader* reader = nullptr, void** reply = nullptr);
    // Awaits the reply of a request of `sequence` sent by someone else.
    void follow(unsigned int sent) {
        sequence = sent;
        pending = true;
        fresh = false;
    }
    bool outstanding() const { return pending; }
    // Gives up on the reply still out: it is dropped when it comes.
    void abandon(xcb_connection_t* connection);

private:
    // The connection's socket, read once for each connection waited on.
    int socketOf(xcb_connection_t* connection);
    // XCB takes the socket back to send a request of its own.
    static void socketWanted(void* trip);

    bool pending = false;
    bool fresh = false;  // sent by send() and not looked for since
    unsigned int sequence = 0;
    xcb_connection_t* socketFor = nullptr;
    int socket = -1;
    xcb_connection_t* writingTo = nullptr;  // whose socket sendAfter() holds
    uint64_t lastSent = 0;                  // the last request sent on it, while it is held
};

// Flushes, sends a round trip and waits for it: true when the server answered in
// time. The replies to every request sent before are then in, and taking them
// does not wait.
bool syncWithin(xcb_connection_t* connection, int64_t limitNs, const volatile std::sig_atomic_t& stop,
                QueueReader* reader = nullptr);

}  // namespace velmar::host::x11
