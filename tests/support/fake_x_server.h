// A fake X server for the X11 host's tests and fuzzer, serving one client
// connection at a time over a connected stream socket. It answers the
// connection set-up and every request the host makes (the core protocol,
// XKEYBOARD and RANDR; no other extension is offered), sends a MapNotify for
// each window mapped, and lets a stream of choices bend any of it: a set-up of
// another shape or with bytes changed, replies with values changed or extra
// data, errors in place of replies, events of any kind (synthetic or not, for
// the client's windows or none) before each answer, the counts of what a reply
// holds at odds with its length, extensions' queries and atoms failed or changed,
// and the connection closed at any request. The framing stays true (every length
// sent is the length of what follows), so the client never waits for bytes that
// do not come. Once the choices run out it answers as a well-behaved server does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmar::testing {

// Bytes taken one at a time; 0 once they run out.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// What the set-up says of the display; each field may be made impossible.
struct SetupShape {
    int screens = 1;
    uint16_t width = 1280, height = 1024;  // of every screen, in pixels
    bool rootVisualListed = true;          // the root's visual among its screen's visuals
    uint8_t rootDepth = 24;                // the root window's depth
    uint8_t visualDepth = 24;              // the depth the one visual is listed under
    uint8_t visualClass = 4;               // TrueColor
    uint32_t redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF;
    uint16_t mapEntries = 256;      // the visual's colour cells
    bool pixmapFormats = true;      // a pixmap format for every depth listed
    uint8_t rootBits = 32;          // bits a pixel in the pixmap format of depth 24
    bool randr = true;              // RANDR 1.6 offered
    bool xkb = true;                // XKEYBOARD offered
    bool closesAfterSetup = false;  // the connection closed at the first request after the set-up
    // XKEYBOARD's key names: evdev's keycodes, or (when not 0) those with Escape at this
    // keycode and the keycode Escape has in evdev's named "I009"; Escape pressed and
    // let go there once the first window is mapped.
    uint8_t escapeAt = 0;
    // With escapeAt: Escape pressed again at the time it was let go, as a quick
    // second press is told; a server that gives detectable repeat sends no other
    // release and press pair.
    bool pressedTwice = false;
    // One of RandR's or XKEYBOARD's replies whose list runs past the reply's length:
    // "resources-modes", "output-modes", "crtc-outputs", "monitors" (one more
    // monitor counted than sent), "monitor-outputs" or "key-names" (the last
    // name left out, the count kept); none where empty.
    std::string overcount;
    // An extension's request answered with an error in place of its reply, as
    // "RANDR:9" (its name and minor opcode) names it; none where empty.
    std::string errorFor;
};

// Listens on the abstract socket of a free display number (":number" names it),
// from `first` up to 59535 at most; the listening socket, or -1.
int listenOnFreeDisplay(int first, int& number);

// A set-up shape by name ("ordinary", "no-root-visual", "no-screens", "zero-size",
// "root-depth-unlisted", "no-pixmap-formats", "wide-pixels", "closes-after-setup", "escape-at-200", "too-many-cells");
// false for a name not known.
bool namedSetup(const std::string& name, SetupShape& shape);

class FakeXServer {
public:
    FakeXServer(const SetupShape& shape, Choices& choices) : shape(shape), choices(choices) {}

    // Serves the client on `fd` until either end closes the connection; `fd` stays open.
    void serve(int fd);
    // Replies, errors and events sent in all.
    uint64_t messagesSent() const { return sent; }

private:
    struct Span {
        size_t from, length;
    };
    bool readFull(void* buffer, size_t length);
    bool writeAll(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> setup();
    // What a request of `major`/`minor` with `body` (after its four-byte header) is answered with.
    bool hasReply(uint8_t major, uint8_t minor) const;
    // `known`: the reply's fields are known here, `counts` those that count what follows.
    std::vector<uint8_t> reply(uint8_t major, uint8_t minor, const std::vector<uint8_t>& request, bool& known,
                               std::vector<Span>& counts);
    // `out`, the reply to `major`/`minor`, with the shape's overcount where it is this reply's.
    void overcount(uint8_t major, uint8_t minor, std::vector<uint8_t>& out) const;
    std::vector<uint8_t> event();
    std::vector<uint8_t> error(uint8_t code, uint8_t major, uint8_t minor);
    uint32_t atom(const std::string& name);
    // Changes up to seven bytes of `message` past its framing (bytes 0 and 2-7) and
    // outside `kept`, from the choices.
    void bend(std::vector<uint8_t>& message, const std::vector<Span>& kept);

    SetupShape shape;
    Choices& choices;
    int fd = -1;
    uint16_t sequence = 0;
    uint64_t sent = 0;
    std::map<std::string, uint32_t> atoms;
    std::vector<uint32_t> windows;  // made by the client, the last made last
};

}  // namespace velmar::testing
