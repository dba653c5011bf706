// The X11 host's requests of RandR and XKEYBOARD, sent through XCB's own request
// call (XCB finds the extensions' opcodes in its cache of the server's answers),
// and a bounded view of a reply for reading their answers back. The layouts are
// the protocol's, written field by field here.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstddef>
#include <cstdint>

namespace velmar::host::x11 {

// The two extensions as XCB's extension cache knows them, for
// xcb_prefetch_extension_data and xcb_get_extension_data.
extern xcb_extension_t randrExtension;
extern xcb_extension_t xkbExtension;

// RandR's minor opcodes the host uses, and the values it sends or reads.
namespace randr {
constexpr uint8_t queryVersion = 0, selectInput = 4, getOutputInfo = 9, getCrtcInfo = 20, setCrtcConfig = 21,
                  getScreenResourcesCurrent = 25, getMonitors = 42;
constexpr uint16_t screenChangeMask = 1, crtcChangeMask = 2, outputChangeMask = 4;
constexpr uint16_t rotate90 = 2, rotate270 = 8;
constexpr uint8_t setConfigSuccess = 0;
}  // namespace randr

// XKEYBOARD's minor opcodes the host uses, and the values it sends or reads.
namespace xkb {
constexpr uint8_t useExtension = 0, getNames = 17, perClientFlags = 21;
constexpr uint16_t coreKeyboard = 0x100;
constexpr uint32_t detectableAutoRepeat = 1;
constexpr uint32_t keyNames = 1u << 9;
}  // namespace xkb

// A request's bytes after the four of its header (which XCB writes), a field at a
// time in the machine's byte order, which is the connection's.
class RequestBody {
public:
    RequestBody& u8(uint8_t value) { return put(&value, 1); }
    RequestBody& u16(uint16_t value) { return put(&value, 2); }
    RequestBody& u32(uint32_t value) { return put(&value, 4); }
    RequestBody& pad(size_t bytes);
    const uint8_t* data() const { return bytes; }
    size_t size() const { return used; }

private:
    RequestBody& put(const void* value, size_t bytes);

    uint8_t bytes[32] = {};
    size_t used = 4;
};

// Sends request `minor` of `extension` (which the server offers) made of `body`
// and then `tailBytes` of `tail`, padded to whole words; `replied` for a request
// the server answers, whose error in its place is then the reply's to take (and
// no event's). Its sequence number, 0 where XCB sent nothing.
unsigned sendRequest(xcb_connection_t* connection, xcb_extension_t& extension, uint8_t minor, const RequestBody& body,
                     bool replied, const void* tail = nullptr, size_t tailBytes = 0);

// A reply as XCB hands it over: its 32 bytes and the words its length adds, and
// not a byte past them. A field past the end reads as 0.
class ReplyBytes {
public:
    explicit ReplyBytes(const void* reply);
    bool empty() const { return bytes == nullptr; }
    uint8_t u8(size_t at) const;
    uint16_t u16(size_t at) const;
    uint32_t u32(size_t at) const;
    int16_t s16(size_t at) const { return static_cast<int16_t>(u16(at)); }
    // Whether `length` bytes from `at` lie within the reply.
    bool holds(uint64_t at, uint64_t length) const { return at <= size && length <= size - at; }

private:
    void copy(size_t at, void* to, size_t length) const;

    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
};

// The reply to the request of `sequence`, already in once a sync has returned
// (the caller frees it); null for none, or an error in its place.
void* takenReply(xcb_connection_t* connection, unsigned sequence);

}  // namespace velmar::host::x11
