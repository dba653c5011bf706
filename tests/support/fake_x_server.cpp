// The fake X server's set-up, requests, replies and events, little-endian only.
#include "support/fake_x_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velmar::testing {
namespace {

// Opcodes of the extensions offered, and their first event and error numbers.
constexpr uint8_t xkbMajor = 130, xkbEvent = 85, xkbError = 137;
constexpr uint8_t randrMajor = 140, randrEvent = 89, randrError = 147;
// Ids this server hands out. They all lie below 0x00200000, where setup() starts the client's own
// range, so an id the client makes cannot collide with them.
constexpr uint32_t rootWindow = 0x100, rootColormap = 0x20, rootVisual = 0x21;
constexpr uint32_t crtcId = 0x60, outputId = 0x61, modeBig = 0x62, modeSmall = 0x63;

// Core requests answered with a reply.
bool coreReplies(uint8_t major) {
    // hasReply() asks this for opcodes below 128. The list has to match the protocol: a client
    // waits for a reply that does not come, and an unexpected one puts it out of step.
    switch (major) {
        case 3:
        case 14:
        case 15:
        case 16:
        case 17:
        case 20:
        case 21:
        case 23:
        case 26:
        case 31:
        case 38:
        case 39:
        case 40:
        case 43:
        case 44:
        case 47:
        case 48:
        case 49:
        case 50:
        case 52:
        case 73:
        case 83:
        case 84:
        case 85:
        case 86:
        case 87:
        case 91:
        case 92:
        case 97:
        case 98:
        case 99:
        case 101:
        case 103:
        case 106:
        case 108:
        case 110:
        case 116:
        case 117:
        case 118:
        case 119: return true;
        default: return false;
    }
}

// The same question for XKEYBOARD, by minor opcode. Being listed means that something is sent;
// reply() fills in fields for 0, 17 and 21 and sends zeros for the others.
bool xkbReplies(uint8_t minor) {
    switch (minor) {
        case 0:
        case 4:
        case 6:
        case 8:
        case 10:
        case 12:
        case 13:
        case 15:
        case 17:
        case 19:
        case 21:
        case 22:
        case 23:
        case 24:
        case 101: return true;
        default: return false;
    }
}

// RandR's requests with a reply, by minor opcode. A minor missing here, such as 4, is read and
// counted in the sequence but gets no reply.
bool randrReplies(uint8_t minor) {
    switch (minor) {
        case 0:
        case 1:
        case 2:
        case 5:
        case 6:
        case 8:
        case 9:
        case 10:
        case 11:
        case 15:
        case 16:
        case 20:
        case 21:
        case 22:
        case 23:
        case 25:
        case 27:
        case 28:
        case 29:
        case 31:
        case 32:
        case 33:
        case 36:
        case 37:
        case 41:
        case 42:
        case 45: return true;
        default: return false;
    }
}

// Appends little-endian values to a vector it refers to but does not own. Since it holds the
// vector and not its data, it can be mixed with put16(), put32() and resize() on the same bytes.
// u16(0x1234) appends 0x34, then 0x12.
struct Writer {
    std::vector<uint8_t>& out;
    void u8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    // Counts from the start of the vector, not from the last item written, so it aligns a field
    // only where the message itself starts at byte 0.
    void pad() {
        while (out.size() % 4 != 0) {
            u8(0);
        }
    }
    void zeros(size_t n) { out.insert(out.end(), n, 0); }
};

// Overwrites bytes that are there already and checks no bounds: the caller must have grown the
// message past `at` + 1 first.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    put16(out, at, v);
    put16(out, at + 2, v >> 16);
}

// Reads past the end give 0, so a request shorter than its kind needs can be read field by field.
// The top byte is cast before its shift because an int could overflow there.
uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
    return at + 4 <= in.size() ? static_cast<uint32_t>(in[at] | in[at + 1] << 8 | in[at + 2] << 16) |
                                     static_cast<uint32_t>(in[at + 3]) << 24
                               : 0;
}

uint16_t get16(const std::vector<uint8_t>& in, size_t at) {
    return at + 2 <= in.size() ? static_cast<uint16_t>(in[at] | in[at + 1] << 8) : 0;
}

// XKB's name of the key at evdev's `keycode` (the Linux code + 8): the main block's
// and the keys about it, "I" and the keycode for the others.
std::string keyNameAt(unsigned keycode) {
    // In the order of the keycodes from 9: index 0 is keycode 9, "ESC", and index 57 is keycode
    // 66, "CAPS". An entry put in or left out shifts the names of all keys after it.
    static const char* const block[] = {"ESC",  "AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09",
                                        "AE10", "AE11", "AE12", "BKSP", "TAB",  "AD01", "AD02", "AD03", "AD04", "AD05",
                                        "AD06", "AD07", "AD08", "AD09", "AD10", "AD11", "AD12", "RTRN", "LCTL", "AC01",
                                        "AC02", "AC03", "AC04", "AC05", "AC06", "AC07", "AC08", "AC09", "AC10", "AC11",
                                        "TLDE", "LFSH", "BKSL", "AB01", "AB02", "AB03", "AB04", "AB05", "AB06", "AB07",
                                        "AB08", "AB09", "AB10", "RTSH", "KPMU", "LALT", "SPCE", "CAPS"};
    // The first test also keeps the unsigned subtraction from wrapping for keycode 8, which falls
    // through and becomes "I8".
    if (keycode >= 9 && keycode - 9 < std::size(block)) {
        return block[keycode - 9];
    }
    // At most four characters for keycodes up to 255 ("I255"), which is all that a name has room
    // for in the GetNames reply.
    return "I" + std::to_string(keycode);
}

// The name a QueryExtension or InternAtom request carries (its length at byte 4, the name from byte 8).
std::string nameIn(const std::vector<uint8_t>& request) {
    // The length the client claims is held to the bytes that came: a request of 12 bytes claiming
    // a name of 100 gives four characters, and one of 8 bytes or fewer gives an empty name.
    const size_t length = request.size() > 8 ? std::min<size_t>(get16(request, 4), request.size() - 8) : 0;
    return std::string(reinterpret_cast<const char*>(request.data()) + 8, length);
}

// A mode line of `width` x `height` at the clock and totals given.
void modeInfo(Writer& w, uint32_t id, uint16_t width, uint16_t height, uint32_t clock, uint16_t hTotal, uint16_t vTotal,
              uint16_t nameLength) {
    // Writes 32 bytes. Refresh follows from clock / (hTotal * vTotal): 108000000 / (1688 * 1066)
    // is about 60 Hz. The name itself is not written here, just its length, as the names follow
    // after the last mode.
    w.u32(id);
    w.u16(width);
    w.u16(height);
    w.u32(clock);
    w.u16(width + 48u);
    w.u16(width + 160u);
    w.u16(hTotal);
    w.u16(0);
    w.u16(height + 1u);
    w.u16(height + 4u);
    w.u16(vTotal);
    w.u16(nameLength);
    w.u32(0);
}

}  // namespace

// Tries numbers upwards from `first`, at most 10000 of them, with one socket, which can be bound
// again after a bind that failed. On success the caller owns the returned descriptor and `number`
// is the display bound; on -1 `number` means nothing.
int listenOnFreeDisplay(int first, int& number) {
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Display numbers go up to 59535: above, a TCP port (6000 + n) would not exist.
    for (number = first; listener >= 0 && number < first + 10000 && number <= 59535; ++number) {
        // Zeroed, so that sun_path starts with the zero byte that marks an abstract name; the path
        // is copied in behind it.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);  // in the abstract namespace
        path.copy(address.sun_path + 1, sizeof address.sun_path - 2);
        // An abstract name is as long as the address length says, zeros included, so the exact
        // length is passed: "/tmp/.X11-unix/X3000" gives 1 + 20 bytes after the family. With the
        // whole structure's size the name would end in zeros and a client would not find it.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0 &&
            listen(listener, 4) == 0) {
            return listener;
        }
    }
    if (listener >= 0) {
        close(listener);
    }
    return -1;
}

// Starts from the defaults, so each name changes just the fields it is about and nothing stays
// from an earlier call. An unknown name returns false and leaves the defaults. Fields such as
// overcount, errorFor and pressedTwice have no name here and are set on the shape directly.
bool namedSetup(const std::string& name, SetupShape& shape) {
    shape = SetupShape{};
    if (name == "ordinary") {
    } else if (name == "no-root-visual") {
        shape.rootVisualListed = false;
    } else if (name == "no-screens") {
        shape.screens = 0;
    } else if (name == "zero-size") {
        shape.width = shape.height = 0;
    } else if (name == "root-depth-unlisted") {
        // The pixmap formats setup() lists are for depths 1, 8, 16, 24 and 32, so a root of depth
        // 17 has none.
        shape.rootDepth = 17;
    } else if (name == "no-pixmap-formats") {
        shape.pixmapFormats = false;
    } else if (name == "wide-pixels") {
        // Goes into the format for depth 24 as its bits per pixel.
        shape.rootBits = 255;
    } else if (name == "closes-after-setup") {
        shape.closesAfterSetup = true;
    } else if (name == "escape-at-200") {
        shape.escapeAt = 200;
    } else if (name == "too-many-cells") {  // a colour-mapped screen of depth 8 with 4096 cells
        shape.rootDepth = shape.visualDepth = 8;
        // Class 3 is PseudoColor, whose pixels index a colour map instead of holding colour bits,
        // hence the masks of 0. A pixel of eight bits reaches 256 of the 4096 cells claimed.
        shape.visualClass = 3;
        shape.redMask = shape.greenMask = shape.blueMask = 0;
        shape.mapEntries = 4096;
    } else {
        return false;
    }
    return true;
}

// A stream socket may hand over less than asked, so this goes on until `length` bytes are there.
// False means the client closed or the read failed, perhaps with part of the buffer filled. A
// length of 0 is true without a read, as for a client that sends no authorization.
bool FakeXServer::readFull(void* buffer, size_t length) {
    auto* at = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        ssize_t n = read(fd, at, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Sends the whole message or returns false. MSG_NOSIGNAL makes a client that has gone an ordinary
// failure; without it SIGPIPE would end the process.
bool FakeXServer::writeAll(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Counts messages sent whole, not bytes.
    ++sent;
    return true;
}

// The first name gets 0x200, the next new one 0x201; a name seen before gets its old number, as
// emplace() then leaves the map alone. serve() does not clear the map, so atoms last from one
// connection to the next on the same object.
uint32_t FakeXServer::atom(const std::string& name) {
    auto [it, added] = atoms.emplace(name, static_cast<uint32_t>(0x200 + atoms.size()));
    return it->second;
}

// Makes up to seven changes of one byte each, at places the choices pick. Byte 0 (the kind), bytes
// 2 and 3 (a reply's sequence number) and bytes 4 to 7 (the length) stay, so the client still
// finds where the next message starts. `kept` holds further places: with {8, 2}, bytes 8 and 9
// stay and 10 may change. A pick that falls on a held byte is dropped, not tried again, and the
// message must not be empty.
void FakeXServer::bend(std::vector<uint8_t>& message, const std::vector<Span>& kept) {
    for (int changes = choices.byte() % 8; changes > 0; --changes) {
        const size_t at = choices.word() % message.size();
        bool free = at == 1 || at >= 8;
        for (const Span& span : kept) {
            free &= at < span.from || at >= span.from + span.length;
        }
        if (free) {
            message[at] = choices.byte();
        }
    }
}

// Builds the server's answer to the connection's opening: 40 fixed bytes, the vendor, the formats,
// then each screen with its depths and visual. The order is the protocol's, and the counts written
// early must agree with the lists that follow, except where the shape sets values at odds with
// each other.
std::vector<uint8_t> FakeXServer::setup() {
    std::vector<uint8_t> out;
    Writer w{out};
    const std::string vendor = "Velmar fake X server";
    struct Format {
        uint8_t depth, bits;
    };
    // Left empty for a shape without formats, so the count written below is 0 and no entries
    // follow it.
    std::vector<Format> formats;
    if (shape.pixmapFormats) {
        formats = {{1, 1}, {8, 8}, {16, 16}, {24, shape.rootBits}, {32, 32}};
    }
    w.u8(1);
    w.u8(0);
    w.u16(11);
    w.u16(0);
    w.u16(0);  // the length, put in at the end
    w.u32(12101004);
    w.u32(0x00200000);  // the client's resource ids
    w.u32(0x001FFFFF);
    w.u32(256);
    w.u16(static_cast<uint32_t>(vendor.size()));
    // The longest request, in units of four bytes. It is the full range of the 16-bit length
    // serve() reads, so a request is at most 262140 bytes.
    w.u16(65535);
    w.u8(static_cast<uint32_t>(shape.screens));
    w.u8(static_cast<uint32_t>(formats.size()));
    w.u8(0);  // LSB first
    w.u8(0);
    w.u8(32);
    w.u8(32);
    // The lowest and highest keycode, the same 8 to 255 that the GetNames reply has names for.
    w.u8(8);
    w.u8(255);
    w.u32(0);
    out.insert(out.end(), vendor.begin(), vendor.end());
    w.pad();
    for (const Format& f : formats) {
        w.u8(f.depth);
        w.u8(f.bits);
        w.u8(32);
        w.zeros(5);
    }
    for (int s = 0; s < shape.screens; ++s) {
        // Each screen has a root of its own (0x100, 0x101 and so on) but shares the colour map and
        // the visual's id.
        w.u32(rootWindow + static_cast<uint32_t>(s));
        w.u32(rootColormap);
        w.u32(0xFFFFFF);
        w.u32(0);
        w.u32(0);
        w.u16(shape.width);
        w.u16(shape.height);
        w.u16(338);
        w.u16(270);
        w.u16(1);
        w.u16(1);
        // 0x21 is the one visual listed below, so 0x9999 names a root visual that the client
        // cannot find in any depth.
        w.u32(shape.rootVisualListed ? rootVisual : 0x9999);
        w.u8(0);
        w.u8(0);
        // The root's depth and the depth that holds the visual are separate fields of the shape,
        // so the two can be made to disagree.
        w.u8(shape.rootDepth);
        w.u8(2);
        w.u8(1);  // depth 1, no visuals
        w.u8(0);
        w.u16(0);
        w.u32(0);
        w.u8(shape.visualDepth);
        w.u8(0);
        w.u16(1);
        w.u32(0);
        w.u32(rootVisual);
        w.u8(shape.visualClass);
        w.u8(8);
        w.u16(shape.mapEntries);
        w.u32(shape.redMask);
        w.u32(shape.greenMask);
        w.u32(shape.blueMask);
        w.u32(0);
    }
    // The length counts units of four bytes after the first eight. With one screen and all five
    // formats the message is 40 + 20 + 40 + 80 = 180 bytes, so 43 is put in.
    put16(out, 6, static_cast<uint32_t>((out.size() - 8) / 4));
    return out;
}

// For the two extensions the minor opcode decides. In a core request the second byte is data, so
// it is not looked at, and other majors from 128 up have no reply.
bool FakeXServer::hasReply(uint8_t major, uint8_t minor) const {
    if (major == xkbMajor) {
        return xkbReplies(minor);
    }
    if (major == randrMajor) {
        return randrReplies(minor);
    }
    return major < 128 && coreReplies(major);
}

// Starts from a reply of 32 zero bytes: put16() and put32() fill the fixed fields, while the
// Writer appends what comes after them. `counts` names bytes that tell how long the lists are, for
// bend() to leave alone, and `known` says whether changing the fields makes sense. The length at
// byte 4 stays 0 here; serve() puts it in once the size is final.
std::vector<uint8_t> FakeXServer::reply(uint8_t major, uint8_t minor, const std::vector<uint8_t>& request, bool& known,
                                        std::vector<Span>& counts) {
    known = true;
    counts.clear();
    std::vector<uint8_t> out(32, 0);
    out[0] = 1;
    put16(out, 2, sequence);
    Writer w{out};
    if (major == 98) {  // QueryExtension
        // A name not offered, or an extension the shape turns off, leaves byte 8 at 0, which means
        // not present.
        const std::string name = nameIn(request);
        if (name == "XKEYBOARD" && shape.xkb) {
            out[8] = 1, out[9] = xkbMajor, out[10] = xkbEvent, out[11] = xkbError;
        } else if (name == "RANDR" && shape.randr) {
            out[8] = 1, out[9] = randrMajor, out[10] = randrEvent, out[11] = randrError;
        }
    } else if (major == 16) {  // InternAtom
        // Makes the atom if it is new; the request's only-if-exists flag is not looked at.
        put32(out, 8, atom(nameIn(request)));
    } else if (major == 43) {  // GetInputFocus
        out[1] = 1;
        // The window created last in this connection. Destroying a window takes nothing out of
        // `windows`, so it may be one that is gone.
        put32(out, 8, windows.empty() ? rootWindow : windows.back());
    } else if (major == 14) {  // GetGeometry
        out[1] = 24;
        put32(out, 8, rootWindow);
        put16(out, 16, 800);
        put16(out, 18, 600);
    } else if (major == 15) {  // QueryTree
        put32(out, 8, rootWindow);
        put32(out, 12, rootWindow);
    } else if (major == 40) {  // TranslateCoordinates
        out[1] = 1;
    } else if (major == 3) {  // GetWindowAttributes
        // This reply is 12 bytes longer than the usual 32, so its length will be 3.
        out.resize(44, 0);
        out[1] = 1;
        put32(out, 8, rootVisual);
        out[26] = 2;           // viewable
    } else if (major == 84) {  // AllocColor
        // Grants the very colour asked for, and the same pixel, 7, for each.
        put16(out, 8, get16(request, 8));
        put16(out, 10, get16(request, 10));
        put16(out, 12, get16(request, 12));
        put32(out, 16, 7);
    } else if (major == 91) {  // QueryColors: as many as asked
        const size_t count = (request.size() - 8) / 4;
        put16(out, 8, static_cast<uint32_t>(count));
        counts = {{8, 2}};
        for (size_t i = 0; i < count; ++i) {
            // 257 spreads eight bits over sixteen: entry 1 gives 0x0101 and entry 255 gives 65535.
            w.u16(static_cast<uint32_t>(i * 257));
            w.u16(static_cast<uint32_t>(i * 131));
            w.u16(static_cast<uint32_t>(i * 61));
            w.u16(0);
        }
    } else if (major == xkbMajor && minor == 0) {  // UseExtension
        out[1] = 1;
        put16(out, 8, 1);
    } else if (major == xkbMajor && minor == 17 && (get32(request, 8) & (1u << 9)) != 0) {  // GetNames: keys'
        out[1] = 3;
        put32(out, 8, 1u << 9);
        out[12] = 8;
        // Keycodes from 8 to 255, and names from the first key, 8, for 248 keys. At four bytes
        // each that is 992 bytes of names, a reply of 1024 in all.
        out[13] = 255;
        out[18] = 8;
        out[19] = 248;
        counts = {{8, 24}};
        for (unsigned keycode = 8; keycode < 256; ++keycode) {
            std::string name = keyNameAt(keycode);
            // Moves Escape: the chosen keycode takes the name "ESC" and keycode 9, its usual
            // place, takes another, so that one key alone has the name. With `escapeAt` at 9 the
            // first branch wins and nothing moves.
            if (shape.escapeAt != 0 && keycode == shape.escapeAt) {
                name = "ESC";
            } else if (shape.escapeAt != 0 && keycode == 9) {
                name = "I009";
            }
            // Names take exactly four bytes with no terminator; "ESC" is filled up with one zero.
            name.resize(4, '\0');
            out.insert(out.end(), name.begin(), name.end());
        }
    } else if (major == xkbMajor && minor == 21) {  // PerClientFlags: detectable repeat, as the client sets it
        out[1] = 3;
        put32(out, 8, 1);
        // Bytes 8 and 12 of the request are the flags to change and their values. The flag is told
        // as set when both have bit 0; nothing is stored, so a request that changes nothing is
        // told 0.
        put32(out, 12, get32(request, 8) & get32(request, 12) & 1);
    } else if (major == randrMajor && minor == 0) {  // QueryVersion
        // Version 1.6, whatever version the client says it knows.
        put32(out, 8, 1);
        put32(out, 12, 6);
    } else if (major == randrMajor && (minor == 8 || minor == 25)) {  // GetScreenResources(Current)
        put16(out, 16, 1);
        put16(out, 18, 1);
        put16(out, 20, 2);
        put16(out, 22, 17);
        counts = {{16, 8}, {64, 2}, {96, 2}};  // the lists' lengths, each mode's name's
        w.u32(crtcId);
        w.u32(outputId);
        modeInfo(w, modeBig, 1280, 1024, 108000000, 1688, 1066, 9);
        modeInfo(w, modeSmall, 1024, 768, 65000000, 1344, 806, 8);
        // The names run together without separators, 9 + 8 = 17 bytes as said at byte 22. A client
        // splits them by the name lengths in the two modes.
        const std::string names = "1280x10241024x768";
        out.insert(out.end(), names.begin(), names.end());
    } else if (major == randrMajor && minor == 9) {  // GetOutputInfo
        put32(out, 12, crtcId);
        put32(out, 16, 338);
        put32(out, 20, 270);
        // Byte 24, left at 0, is the connection state, and 0 means connected.
        put16(out, 26, 1);
        put16(out, 28, 2);
        put16(out, 30, 1);
        w.u32(0);  // the rest of the fixed part
        // The name's length lies past the first 32 bytes, so this has to come after the line that
        // grows the reply to 36.
        put16(out, 34, 6);
        counts = {{26, 10}};
        w.u32(crtcId);
        w.u32(modeBig);
        w.u32(modeSmall);
        out.insert(out.end(), {'s', 'c', 'r', 'e', 'e', 'n'});
    } else if (major == randrMajor && minor == 20) {  // GetCrtcInfo
        put16(out, 16, 1280);
        put16(out, 18, 1024);
        put32(out, 20, modeBig);
        put16(out, 24, 1);
        put16(out, 26, 1);
        put16(out, 28, 1);
        put16(out, 30, 1);
        counts = {{28, 4}};
        // Written twice because two lists follow one another: the outputs this CRTC drives and
        // those it could drive, one entry in each.
        w.u32(outputId);
        w.u32(outputId);
    } else if (major == randrMajor && minor == 42) {  // GetMonitors
        put32(out, 12, 1);
        put32(out, 16, 1);
        counts = {{12, 8}, {38, 2}};  // the monitors and outputs, the monitor's outputs
        w.u32(atom("screen"));
        w.u8(1);
        w.u8(1);
        w.u16(1);
        w.u16(0);
        w.u16(0);
        w.u16(1280);
        w.u16(1024);
        w.u32(338);
        w.u32(270);
        w.u32(outputId);
    } else if (major != 98 && major != 16 && major != 43 && major != 14 && major != 15 && major != 40 && major != 3 &&
               major != 84 && !(major == xkbMajor && (minor == 0 || minor == 21)) &&
               !(major == randrMajor && (minor == 0 || minor == 21))) {
        // Reached by requests no branch above fills in, GetNames without the key names among them.
        // RandR's minor 21 is the exception: it has no branch either, but its zeros count as known
        // and may be changed.
        known = false;  // a reply of zeros: what its fields count is not known here
    }
    // The length counts whole units of four bytes, so an odd end would fall out of it.
    // GetOutputInfo's 54 bytes become 56.
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
    overcount(major, minor, out);
    return out;
}

// Makes the count that `shape.overcount` names larger than the list behind it, while the reply's
// length stays true. It has to run before serve() computes that length. A reply of another kind
// passes through unchanged.
void FakeXServer::overcount(uint8_t major, uint8_t minor, std::vector<uint8_t>& out) const {
    const std::string& which = shape.overcount;
    if (major == randrMajor && minor == 25 && which == "resources-modes") {
        put16(out, 20, get16(out, 20) + 1u);
    } else if (major == randrMajor && minor == 9 && which == "output-modes") {
        put16(out, 28, get16(out, 28) + 1u);
    } else if (major == randrMajor && minor == 20 && which == "crtc-outputs") {
        put16(out, 28, get16(out, 28) + 2u);  // the possible output's place, and one past it
    } else if (major == randrMajor && minor == 42 && which == "monitors") {
        put32(out, 12, get32(out, 12) + 1);
    } else if (major == randrMajor && minor == 42 && which == "monitor-outputs") {
        put16(out, 38, get16(out, 38) + 1u);
    } else if (major == xkbMajor && minor == 17 && which == "key-names" && out.size() > 32) {
        // Here the list shrinks instead of the count growing: the last name goes, so 248 names are
        // claimed and 247 are there.
        out.resize(out.size() - 4);
    }
}

// Byte 0 stays 0, which marks an error. The bad value is at times the client's last window, so
// that errors about a window it knows come up too, and otherwise any word.
std::vector<uint8_t> FakeXServer::error(uint8_t code, uint8_t major, uint8_t minor) {
    std::vector<uint8_t> out(32, 0);
    out[1] = code;
    put16(out, 2, sequence);
    put32(out, 4, choices.byte() % 2 != 0 && !windows.empty() ? windows.back() : choices.word());
    put16(out, 8, minor);
    out[10] = major;
    return out;
}

// Makes one event of 32 bytes from the choices alone. Bits 0 and 1 of `flags` pick the window: 0
// gives the client's last one, 1 any id below 256, 3 the root. Bit 2 marks the event as sent by
// another client.
std::vector<uint8_t> FakeXServer::event() {
    std::vector<uint8_t> out(32, 0);
    const uint8_t kind = choices.byte();
    const uint8_t flags = choices.byte();
    // The client's last window, else the root or any other.
    const uint32_t window =
        (flags & 1) != 0 || windows.empty() ? ((flags & 2) != 0 ? rootWindow : choices.byte()) : windows.back();
    auto fill = [&](size_t from) {
        for (size_t i = from; i < out.size(); ++i) {
            out[i] = choices.byte();
        }
    };
    switch (kind % 12) {
        case 0:
        case 1:  // KeyPress, KeyRelease
            // 12 is even, so `kind` and `kind % 12` are odd together: case 0 gives 2, a press, and
            // case 1 gives 3, a release.
            out[0] = static_cast<uint8_t>(2 + kind % 2);
            out[1] = choices.byte();
            put32(out, 4, choices.word());
            put32(out, 8, rootWindow);
            put32(out, 12, window);
            put16(out, 28, choices.byte());
            out[30] = 1;
            break;
        case 2:  // FocusOut
            out[0] = 10;
            out[1] = choices.byte() % 8;
            put32(out, 4, window);
            out[8] = choices.byte() % 4;
            break;
        case 3: {  // ClientMessage: a close request, or like one
            out[0] = 33;
            // Three bits each spoil one part: the format, the message type and the protocol named.
            // With all three clear it is a proper close request of format 32.
            const uint8_t how = choices.byte();
            out[1] = how & 1 ? choices.byte() : 32;
            put32(out, 4, window);
            put32(out, 8, how & 2 ? atom("VELMAR_OTHER") : atom("WM_PROTOCOLS"));
            put32(out, 12, how & 4 ? atom("_NET_WM_PING") : atom("WM_DELETE_WINDOW"));
            break;
        }
        case 4:
        case 5:
        case 6:  // DestroyNotify, UnmapNotify, MapNotify
            // Cases 4, 5 and 6 become event types 17, 18 and 19.
            out[0] = static_cast<uint8_t>(17 + kind % 12 - 4);
            put32(out, 4, window);
            put32(out, 8, window);
            break;
        case 7:  // RandR's screen change
        case 8:  // RandR's notify of a CRTC, output or property (Xrandr reads them)
            out[0] = static_cast<uint8_t>(randrEvent + kind % 12 - 7);
            out[1] = choices.byte() % 7;
            break;
        case 9:  // an XKEYBOARD event of any kind, of no content (Xlib reads them itself)
            out[0] = xkbEvent;
            out[1] = choices.byte();
            break;
        case 10:  // a ConfigureNotify of any size
            out[0] = 22;
            put32(out, 4, window);
            put32(out, 8, window);
            fill(16);
            break;
        default:  // any other kind, with anything in it: not a reply or an error, nor a generic event
            fill(0);
            // Brings any byte into 2 to 127, as 0 is an error and 1 a reply. 35, the generic
            // event, is replaced too: its length field could announce more bytes than the 32 sent
            // here.
            out[0] = static_cast<uint8_t>(2 + out[0] % 126);
            if (out[0] == 35 || out[0] == xkbEvent || out[0] == randrEvent || out[0] == randrEvent + 1) {
                out[0] = 34;  // the extensions' own come only as above
            }
            break;
    }
    // Has to come before the high bit is set below; with the bit on, a KeymapNotify would no
    // longer compare equal to 11 and its key bits would be overwritten.
    if (out[0] != 11) {  // KeymapNotify alone has no sequence number
        put16(out, 2, sequence);
    }
    if (flags & 4) {
        out[0] |= 0x80;  // sent by another client
    }
    return out;
}

// Speaks to one client until it leaves, a write fails or the choices end it. After the set-up each
// request goes through the same steps: read, count, send unrelated events, then an error, a reply
// or nothing, and for MapWindow the events that follow from it. The descriptor stays open for the
// caller to close. Sequence and windows start anew with each connection.
void FakeXServer::serve(int connection) {
    fd = connection;
    sequence = 0;
    windows.clear();
    uint8_t head[12];
    // 'l' announces a little-endian client; one of the other byte order is dropped without an
    // answer.
    if (!readFull(head, sizeof head) || head[0] != 'l') {
        return;
    }
    const std::vector<uint8_t> opening(head, head + sizeof head);
    // The authorization's name and data are each padded to four bytes: lengths of 18 and 16 take
    // 20 + 16 = 36. They are read just to reach the first request, and not checked.
    const size_t authLength = ((get16(opening, 6) + 3u) & ~3u) + ((get16(opening, 8) + 3u) & ~3u);
    std::vector<uint8_t> auth(authLength);
    if (!readFull(auth.data(), auth.size())) {
        return;
    }
    std::vector<uint8_t> answer = setup();
    const uint8_t how = choices.byte();
    if (how & 1) {
        bend(answer, {});
    }
    if (!writeAll(answer) || answer[0] != 1) {
        return;
    }
    for (;;) {
        uint8_t header[4];
        if (!readFull(header, sizeof header)) {
            return;
        }
        // The length counts units of four bytes and includes this header, so a request without
        // arguments says 1.
        const size_t length = static_cast<size_t>(header[2] | header[3] << 8) * 4;
        std::vector<uint8_t> request(header, header + 4);
        if (length < 4) {
            return;  // big requests are never enabled here
        }
        // The header stays in front, so offsets into `request` are the protocol's own.
        request.resize(length);
        if (!readFull(request.data() + 4, length - 4)) {
            return;
        }
        // Counted before anything is sent, since events, errors and replies all carry the number
        // of the latest request read. The first request is 1.
        ++sequence;
        const uint8_t major = header[0], minor = header[1];
        if (major == 1) {  // CreateWindow
            windows.push_back(get32(request, 4));
        }
        // One byte steers the whole request: the low three bits are the number of events sent
        // first, the next three the action. 0x2A gives two events and action 5.
        const uint8_t choice = choices.byte();
        for (int events = choice & 7; events > 0; --events) {
            if (!writeAll(event())) {
                return;
            }
        }
        // 0 to 3 answer plainly, 4 changes values but keeps the counts, 5 may change the counts
        // too, 6 answers with an error and 7 hangs up. For a request without a reply, 4 and 5 act
        // like 0.
        const int action = choice >> 3 & 7;
        // Any request may fail, be answered with values changed (an extension's
        // opcodes and an atom's too) or meet the server going away.
        if (action == 7 || (shape.closesAfterSetup && sequence == 1)) {
            return;  // the server goes away
        }
        const char* extension = major == xkbMajor ? "XKEYBOARD:" : major == randrMajor ? "RANDR:" : nullptr;
        // Matches text such as "RANDR:42". It goes before the chosen action, apart from hanging
        // up, and also hits requests that have no reply.
        if (!shape.errorFor.empty() && extension != nullptr && shape.errorFor == extension + std::to_string(minor)) {
            if (!writeAll(error(8, major, minor))) {  // BadMatch
                return;
            }
        } else if (action == 6) {
            if (!writeAll(error(static_cast<uint8_t>(1 + choices.byte() % 17), major, minor))) {
                return;
            }
        } else if (hasReply(major, minor)) {
            bool known = false;
            std::vector<Span> counts;
            std::vector<uint8_t> answer = reply(major, minor, request, known, counts);
            // Values change, and at times so do the counts of the lists that follow
            // (the length stays true); no field of a reply whose fields are not known here.
            if (action >= 4 && known) {
                bend(answer, action == 5 ? std::vector<Span>{} : counts);
            }
            // Computed last, from the bytes really sent: 1024 bytes of key names give 248, or 247
            // once overcount() has cut one.
            put32(answer, 4, static_cast<uint32_t>((answer.size() - 32) / 4));
            if (!writeAll(answer)) {
                return;
            }
        }
        // Stands outside the branches above, so it also follows an error sent for the same
        // request.
        if (major == 8 && !windows.empty()) {  // MapWindow: mapped at once
            std::vector<uint8_t> mapped(32, 0);
            mapped[0] = 19;
            put16(mapped, 2, sequence);
            put32(mapped, 4, get32(request, 4));
            put32(mapped, 8, get32(request, 4));
            if (!writeAll(mapped)) {
                return;
            }
            // Escape pressed and let go (and again, the second press at the first release's time).
            struct Key {
                uint8_t type, time;
            };
            // Type 2 is a press and 3 a release. In `twice` the second press shares time 3 with
            // the first release, the pattern X gives a key that repeats while held.
            static const Key once[] = {{2, 2}, {3, 3}}, twice[] = {{2, 2}, {3, 3}, {2, 3}, {3, 4}};
            // No keys without an Escape keycode in the shape, else two events, or four when
            // pressed twice.
            const size_t keys = shape.escapeAt == 0 ? 0 : shape.pressedTwice ? std::size(twice) : std::size(once);
            for (size_t k = 0; k < keys; ++k) {
                const Key& sent = shape.pressedTwice ? twice[k] : once[k];
                std::vector<uint8_t> key(32, 0);
                key[0] = sent.type;
                // The keycode that GetNames calls "ESC", so a client that looks keys up by name
                // takes this for Escape.
                key[1] = shape.escapeAt;
                put16(key, 2, sequence);
                put32(key, 4, sent.time);
                put32(key, 8, rootWindow);
                put32(key, 12, get32(request, 4));
                key[30] = 1;
                if (!writeAll(key)) {
                    return;
                }
            }
        }
    }
}

}  // namespace velmar::testing
