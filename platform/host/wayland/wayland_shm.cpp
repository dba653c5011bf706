// Frame buffers. In shared memory: memfd_create, its memory reserved up front
// (so that a full memory or a file-size limit is a failure said here, not a
// signal later), one pool per buffer. A single pixel: the colour's channels as
// the protocol takes them. Either is released on the compositor's word.
#include "host/wayland/wayland_shm.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

#include "single-pixel-buffer-v1-client-protocol.h"

namespace velmar::host::wayland {
namespace {

// Makes a pixel buffer that this process draws into and the compositor reads, both over one
// anonymous memory file. create maps the file here and passes it to the compositor through a pool,
// and destroy gives up the proxy and the mapping. Toplevel::commit sets busy on attaching, and the
// release event clears it. xrgbOf turns colours into the layout the pixels use.
constexpr uint32_t largestSide = 16384;

const wl_buffer_listener bufferListener = {
    [](void* data, wl_buffer*) { static_cast<FrameBuffer*>(data)->busy = false; },
};

}  // namespace

// Going through a byte array keeps memory order on any endianness: the bytes 12 34 56 (hex),
// whatever the fourth, give 0xFF123456.
uint32_t xrgbOf(uint32_t rgba) {
    uint8_t bytes[4];
    std::memcpy(bytes, &rgba, sizeof bytes);
    return opaque | uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]};
}

bool FrameBuffer::create(wl_shm* shm, uint32_t width, uint32_t height, std::string& error) {
    destroy(true);
    if (width == 0 || height == 0 || width > largestSide || height > largestSide) {
        error = "Wayland: no buffer of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    const size_t size = size_t{width} * height * 4;
    // A file-size limit below the frame is said before the file grows: growing
    // past it would raise SIGXFSZ, which ends a process that does not ignore it.
    rlimit fileSize{};
    if (getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY && fileSize.rlim_cur < size) {
        error = "Wayland: no shared memory for a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                " (the file-size limit of " + std::to_string(fileSize.rlim_cur) + " bytes is below its " +
                std::to_string(size) + ")";
        return false;
    }
    const int fd = memfd_create("velmar-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        const int fault = errno;
        error = std::string("Wayland: no shared memory for a frame (") + std::strerror(fault) +
                (fault == EMFILE ? ": the limit on open file descriptors is too low)" : ")");
        return false;
    }
    // ftruncate sets the size; posix_fallocate takes the pages now, so that no
    // write into them meets a full memory as SIGBUS.
    int fault = ftruncate(fd, static_cast<off_t>(size)) != 0 ? errno : 0;
    if (fault == 0) {
        fault = posix_fallocate(fd, 0, static_cast<off_t>(size));
        fault = fault == EOPNOTSUPP || fault == EINVAL ? 0 : fault;  // a kernel whose memfd cannot reserve
    }
    if (fault != 0) {
        error = "Wayland: no shared memory for a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                " (" + std::strerror(fault) + (fault == EFBIG ? ": the file-size limit is below a frame's size)" : ")");
        close(fd);
        return false;
    }
    // The size is fixed from here on: the compositor may rely on it.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        error = std::string("Wayland: the frame's shared memory cannot be mapped (") + std::strerror(errno) + ")";
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                       static_cast<int32_t>(width * 4), WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory; neither the pool nor the descriptor is needed again.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(buffer, &bufferListener, this);
    memory = static_cast<uint32_t*>(mapped);
    bytes = size;
    w = width;
    h = height;
    busy = false;
    holdsUniform = false;
    return true;
}

void FrameBuffer::createSinglePixel(wp_single_pixel_buffer_manager_v1* manager, uint32_t xrgb) {
    destroy(true);
    // Each channel as a fraction of 2^32 - 1, premultiplied by an opaque alpha:
    // an 8-bit value v is v * 0x01010101.
    auto channel = [&](int shift) { return ((xrgb >> shift) & 0xff) * 0x01010101u; };
    buffer = wp_single_pixel_buffer_manager_v1_create_u32_rgba_buffer(manager, channel(16), channel(8), channel(0),
                                                                      0xffffffffu);
    wl_buffer_add_listener(buffer, &bufferListener, this);
    w = h = 1;
    busy = false;
    holdsUniform = true;
    colour = xrgb;
}

void FrameBuffer::destroy(bool connected) {
    if (buffer != nullptr) {
        if (connected) {
            wl_buffer_destroy(buffer);
        } else {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(buffer));
        }
        buffer = nullptr;
    }
    if (memory != nullptr) {
        munmap(memory, bytes);
        memory = nullptr;
    }
    w = h = 0;
    busy = false;
    holdsUniform = false;
}

}  // namespace velmar::host::wayland
