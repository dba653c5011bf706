// Messages on a Unix socket with the descriptors sent beside their bytes
// (SCM_RIGHTS), as Wayland sends them: for the tests' compositor and relay.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstring>
#include <vector>

namespace velmar::test {

// The most descriptors one message brings (libwayland sends at most 28).
constexpr size_t mostDescriptors = 28;

// Reads what waits on `socket`, at most `size` bytes into `data`, and appends
// the descriptors that came with it (close-on-exec) to `fds`; recvmsg's result.
inline ssize_t receiveWithDescriptors(int socket, void* data, size_t size, std::vector<int>& fds) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostDescriptors)];
    iovec part{data, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0) {
        return got;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
    }
    return got;
}

// Sends `size` bytes of `data` on `socket` with `fds` beside them (none where
// empty; at most mostDescriptors), with `flags` besides MSG_NOSIGNAL; sendmsg's result.
inline ssize_t sendWithDescriptors(int socket, const void* data, size_t size, const std::vector<int>& fds,
                                   int flags = 0) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * mostDescriptors)];
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const size_t count = fds.size() < mostDescriptors ? fds.size() : mostDescriptors;
    if (count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * count);
    }
    return sendmsg(socket, &message, MSG_NOSIGNAL | flags);
}

}  // namespace velmar::test
