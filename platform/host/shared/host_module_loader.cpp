// Host modules from trusted places only (host/shared/host_module_loader.h).
#include "host/shared/host_module_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/shared/library_symbols.h"

namespace velmar::host::shared {
namespace {

#if defined(__x86_64__)
constexpr unsigned ownMachine = EM_X86_64;
#elif defined(__i386__)
constexpr unsigned ownMachine = EM_386;
#elif defined(__aarch64__)
constexpr unsigned ownMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr unsigned ownMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned ownMachine = EM_RISCV;
#elif defined(__powerpc__)
constexpr unsigned ownMachine = sizeof(void*) == 8 ? EM_PPC64 : EM_PPC;
#elif defined(__s390x__)
constexpr unsigned ownMachine = EM_S390;
#elif defined(__mips__)
constexpr unsigned ownMachine = EM_MIPS;
#elif defined(__loongarch__)
constexpr unsigned ownMachine = 258;  // EM_LOONGARCH, which Debian 12's elf.h already has
#else
#error "the ELF machine of this architecture is not known here"
#endif
constexpr unsigned char ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char ownData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
// More program headers than any linker writes for a module: a bound on what is read.
constexpr unsigned maxProgramHeaders = 256;

// Whether `length` bytes from `offset` lie within `size`.
bool within(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

bool readAt(int fd, void* into, size_t length, uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(into);
    while (length > 0) {
        const ssize_t got = pread(fd, bytes, length, static_cast<off_t>(offset));
        if (got <= 0) {
            return false;
        }
        bytes += got;
        length -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

std::string bytes(uint64_t size) { return std::to_string(size) + " bytes"; }

void closeKeepingErrno(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

std::string distrust(const std::string& path, const struct stat& status, uid_t user) {
    if (status.st_uid != 0 && status.st_uid != user) {
        return path + " belongs to user " + std::to_string(status.st_uid) + ", neither root nor this user";
    }
    const bool stickyRootFolder = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0 && status.st_uid == 0;
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !stickyRootFolder) {
        return path + " may be written by " + ((status.st_mode & S_IWOTH) != 0 ? "every user" : "its group");
    }
    return {};
}

std::string checkModuleImage(int fd, uint64_t size) {
    ElfW(Ehdr) header{};
    if (size == 0) {
        return "is empty";
    }
    if (size < sizeof header || !readAt(fd, &header, sizeof header, 0)) {
        return "is " + bytes(size) + ", too short for an ELF header";
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return "is no ELF file";
    }
    if (header.e_ident[EI_CLASS] != ownClass) {
        return header.e_ident[EI_CLASS] == ELFCLASS32 ? "is a 32-bit ELF file" : "is not a 32-bit ELF file";
    }
    if (header.e_ident[EI_DATA] != ownData) {
        return "is of another byte order";
    }
    if (header.e_type != ET_DYN) {
        return "is no shared object (ELF type " + std::to_string(header.e_type) + ")";
    }
    if (header.e_machine != ownMachine) {
        return "is built for ELF machine " + std::to_string(header.e_machine) + ", not " + std::to_string(ownMachine);
    }
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum > maxProgramHeaders) {
        return "has no program headers this process can read";
    }
    if (!within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)), size)) {
        return "is cut short: its program headers end past its " + bytes(size);
    }
    if (header.e_shoff != 0 &&
        (header.e_shentsize != sizeof(ElfW(Shdr)) ||
         !within(header.e_shoff, uint64_t{header.e_shnum > 0 ? header.e_shnum : 1u} * sizeof(ElfW(Shdr)), size))) {
        return "is cut short: its section headers end past its " + bytes(size);
    }
    ElfW(Phdr) segments[maxProgramHeaders];
    if (!readAt(fd, segments, header.e_phnum * sizeof(ElfW(Phdr)), header.e_phoff)) {
        return "cannot be read";
    }
    bool loads = false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const ElfW(Phdr)& segment = segments[i];
        if (!within(segment.p_offset, segment.p_filesz, size)) {
            return "is cut short: a segment ends at byte " + std::to_string(segment.p_offset + segment.p_filesz) +
                   ", past its " + bytes(size);
        }
        if (segment.p_type == PT_LOAD) {
            loads = true;
            if (segment.p_filesz > segment.p_memsz) {
                return "has a segment larger in the file than in memory";
            }
        }
    }
    return loads ? std::string() : "has nothing to load";
}

int openTrustedModule(const std::string& place, const std::string& file, uid_t user, bool& missing,
                      std::string& reason) {
    missing = false;
    char resolved[PATH_MAX];
    if (place.empty() || place[0] != '/' || realpath(place.c_str(), resolved) == nullptr) {
        missing = place.empty() || place[0] != '/' || errno == ENOENT || errno == ENOTDIR;
        reason = place + ": " + std::strerror(errno);
        return -1;
    }
    // Folder by folder from the root, each held open while the next is looked
    // up in it: what is checked is what the next step goes through.
    std::string path = "/";
    int folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat status{};
    const char* rest = resolved + 1;
    while (true) {
        if (folder < 0 || fstat(folder, &status) != 0) {
            reason = path + ": " + std::strerror(errno);
            if (folder >= 0) {
                close(folder);
            }
            return -1;
        }
        if (std::string why = distrust(path, status, user); !why.empty()) {
            reason = why;
            close(folder);
            return -1;
        }
        if (*rest == '\0') {
            break;
        }
        const char* end = std::strchr(rest, '/');
        const std::string name(rest, end == nullptr ? std::strlen(rest) : static_cast<size_t>(end - rest));
        rest = end == nullptr ? "" : end + 1;
        path += (path.size() > 1 ? "/" : "") + name;
        const int next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            missing = true;
        }
        closeKeepingErrno(folder);
        folder = next;
    }
    // Non-blocking, so that a FIFO put in its place cannot hold the open.
    const int fd = openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    const int openError = errno;
    close(folder);
    if (fd < 0) {
        missing = openError == ENOENT;
        reason = openError == ELOOP ? "it is a symbolic link"
                                    : std::string("it cannot be opened: ") + std::strerror(openError);
        errno = openError;
        return -1;
    }
    std::string why;
    if (fstat(fd, &status) != 0) {
        why = std::string("it cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        why = "it is not a regular file";
    } else if (why = distrust("it", status, user); why.empty()) {
        if (std::string image = checkModuleImage(fd, static_cast<uint64_t>(status.st_size)); !image.empty()) {
            why = "it " + image;
        }
    }
    if (!why.empty()) {
        reason = why;
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::string> modulePlaces(const std::string& self, const ModulePlaces& places) {
    char tree[PATH_MAX];
    const std::string folder = self.substr(0, self.rfind('/'));
    if (!places.buildTree.empty() && realpath(places.buildTree.c_str(), tree) != nullptr) {
        const std::string top(tree);
        if (folder == top || folder.starts_with(top + "/")) {
            return {places.buildModules};
        }
    }
    std::vector<std::string> installed;
    for (const std::string& place : places.installed) {
        if (std::find(installed.begin(), installed.end(), place) == installed.end()) {
            installed.push_back(place);
        }
    }
    return installed;
}

HostModuleLoader::HostModuleLoader(std::vector<std::string> places, std::string version, uid_t user)
    : places(std::move(places)), version(std::move(version)), user(user) {}

bool HostModuleLoader::load(const std::string& file, HostEntryPoints& points, std::string& reason) {
    points = {};
    for (const std::string& place : places) {
        bool missing = false;
        errno = 0;
        const int fd = openTrustedModule(place, file, user, missing, reason);
        if (fd < 0 && missing) {
            continue;
        }
        const std::string path = place + "/" + file;
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            // Nothing against the module: no descriptor was left to check it with.
            reason = path + " cannot be checked: the limit on open file descriptors leaves too few (" + reason + ")";
            return false;
        }
        if (fd < 0) {
            reason = path + " refused: " + reason;
            return false;
        }
        // The very file checked, through its descriptor; kept open while the
        // module is loaded, so that no later load goes by the same name.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        void* module = dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            std::string why = dlerror();
            if (why.starts_with(self)) {
                why.replace(0, self.size(), path);
            }
            reason = why;
            close(fd);
            return false;
        }
        const char* own = static_cast<const char*>(dlsym(module, VELMAR_HOST_MODULE_VERSION));
        if (own == nullptr) {
            reason = path + " refused: it names no version, so it is no Velmar host module";
        } else if (version != own) {
            reason =
                path + " refused: it is Velmar " + std::string(own, strnlen(own, 32)) + "'s, not " + version + "'s";
        } else if (!bindSymbol(module, VELMAR_HOST_MODULE_CREATE, points.create) ||
                   !bindSymbol(module, VELMAR_HOST_MODULE_DESTROY, points.destroy)) {
            reason = path + ": lacks its entry points";
        } else {
            loaded.push_back({file, module, fd});
            return true;
        }
        points = {};
        dlclose(module);
        close(fd);
        return false;
    }
    reason = places.empty() ? "the executable's own path is not known" : "no " + file + " in ";
    for (size_t i = 0; i < places.size(); ++i) {
        reason += (i == 0 ? "" : i + 1 == places.size() ? " or " : ", ") + places[i];
    }
    return false;
}

void HostModuleLoader::unload(const std::string& file) {
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
        if (it->file == file) {
            dlclose(it->module);
            close(it->fd);
            loaded.erase(it);
            return;
        }
    }
}

}  // namespace velmar::host::shared
