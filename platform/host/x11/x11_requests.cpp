// Requests of RandR and XKEYBOARD made and sent by the host, and their replies
// read only within their length.
#include "host/x11/x11_requests.h"

#include <sys/uio.h>

#include <cstdlib>
#include <cstring>

namespace velmar::host::x11 {

// Builds extension requests by hand and decodes their replies at byte offsets. A caller fills a
// RequestBody, passes it to sendRequest and keeps the sequence number it gets. Once the answer can
// be in, takenReply fetches it without waiting and ReplyBytes reads its fields.
xcb_extension_t randrExtension = {"RANDR", 0};
xcb_extension_t xkbExtension = {"XKEYBOARD", 0};

RequestBody& RequestBody::put(const void* value, size_t length) {
    // Subtracting from the capacity cannot wrap, as used stays within it; a field that does not
    // fit is left out whole.
    if (length <= sizeof bytes - used) {
        std::memcpy(bytes + used, value, length);
        used += length;
    }
    return *this;
}

RequestBody& RequestBody::pad(size_t length) {
    used += length <= sizeof bytes - used ? length : 0;
    return *this;
}

unsigned sendRequest(xcb_connection_t* connection, xcb_extension_t& extension, uint8_t minor, const RequestBody& body,
                     bool replied, const void* tail, size_t tailBytes) {
    static const uint8_t zeros[3] = {};
    // XCB takes the two entries before the request's for its own use, and writes
    // the request's header (opcodes and length) into its first four bytes.
    iovec parts[5] = {};
    parts[2] = {const_cast<uint8_t*>(body.data()), body.size()};
    parts[3] = {const_cast<void*>(tail), tail != nullptr ? tailBytes : 0};
    // Body 8 and tail 6 make 14 bytes, so 2 zeros follow; the outer remainder turns 4 into 0 when
    // the total is whole already.
    parts[4] = {const_cast<uint8_t*>(zeros), (4 - (body.size() + parts[3].iov_len) % 4) % 4};
    const xcb_protocol_request_t kind = {3, &extension, minor, replied ? uint8_t{0} : uint8_t{1}};
    return xcb_send_request(connection, replied ? XCB_REQUEST_CHECKED : 0, parts + 2, &kind);
}

ReplyBytes::ReplyBytes(const void* reply) : bytes(static_cast<const uint8_t*>(reply)) {
    if (bytes != nullptr) {
        uint32_t words = 0;
        std::memcpy(&words, bytes + 4, sizeof words);
        // The length field counts 4-byte words past the first 32 bytes: 2 gives 40. The sum is
        // 64-bit so that a huge count cannot wrap.
        size = 32 + uint64_t{words} * 4;
    }
}

void ReplyBytes::copy(size_t at, void* to, size_t length) const {
    if (holds(at, length)) {
        std::memcpy(to, bytes + at, length);
    } else {
        std::memset(to, 0, length);
    }
}

uint8_t ReplyBytes::u8(size_t at) const {
    uint8_t value = 0;
    copy(at, &value, sizeof value);
    return value;
}

uint16_t ReplyBytes::u16(size_t at) const {
    uint16_t value = 0;
    copy(at, &value, sizeof value);
    return value;
}

uint32_t ReplyBytes::u32(size_t at) const {
    uint32_t value = 0;
    copy(at, &value, sizeof value);
    return value;
}

void* takenReply(xcb_connection_t* connection, unsigned sequence) {
    void* reply = nullptr;
    xcb_generic_error_t* failure = nullptr;
    if (sequence == 0 || xcb_poll_for_reply(connection, sequence, &reply, &failure) == 0) {
        return nullptr;
    }
    // An error leaves reply null, so the caller sees the same as for no reply.
    std::free(failure);
    return reply;
}

}  // namespace velmar::host::x11
