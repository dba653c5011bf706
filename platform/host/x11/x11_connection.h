// The X11 host's one connection, opened and waited on only for bounded times:
// the connection attempt runs aside so that a server that accepts and never
// answers cannot hold the program, and a round trip gives up at its limit.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

struct _XDisplay;

namespace velmar::host::x11 {

// Opens the display DISPLAY names, waiting `limitNs` at most and less once
// `stop` is set. Null on failure, with `error` saying why in one line (refused,
// not authorised, not answering, no such screen); the server's own complaint
// is part of that line and is not written anywhere else.
_XDisplay* openDisplay(int64_t limitNs, const volatile std::sig_atomic_t& stop, std::string& error);

// For the connection-error handler: where the error meets an attempt to open a
// display on a thread of the attempt's own (the server closed the connection while
// Xlib was still setting it up, and Xlib would end the process once the handler
// returned), the attempt ends there as a failure with its reason, and the thread
// never returns from this.
void leaveOpening(_XDisplay* display);

// Takes the events XCB has read into its own queue (which has no bound) while a
// reply was awaited: a wait reads everything that comes before its reply, and
// another client may send any number of events meanwhile.
class QueueReader {
public:
    virtual void takeQueued() = 0;

protected:
    ~QueueReader() = default;
};

// One request whose reply is awaited without blocking: the server has handled
// everything sent before it once the reply is in.
class RoundTrip {
public:
    // Sends the request (after what Xlib holds and what waits in XCB), unless one is still out.
    void send(_XDisplay* display);
    // True once the reply to the request sent is in (or none is out). Waits
    // `limitNs` at most, 0 for a look only; returns early when `stop` is set or
    // the connection fails. After each read of the connection `reader` (when
    // given) takes the events read with it.
    bool wait(_XDisplay* display, int64_t limitNs, const volatile std::sig_atomic_t& stop,
              QueueReader* reader = nullptr);
    bool outstanding() const { return pending; }
    // Gives up on the reply still out: it is dropped when it comes.
    void abandon(_XDisplay* display);

private:
    bool pending = false;
    unsigned int sequence = 0;
};

// Flushes, sends a round trip and waits for it: true when the server answered in time.
bool syncWithin(_XDisplay* display, int64_t limitNs, const volatile std::sig_atomic_t& stop,
                QueueReader* reader = nullptr);

}  // namespace velmar::host::x11
