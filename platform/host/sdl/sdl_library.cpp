// Loading libSDL2 and its functions.
#include "host/sdl/sdl_library.h"

#include <dlfcn.h>

namespace velmar::host::sdl {
namespace {

// The name of Debian's SDL2 runtime, the same on Debian 12 and 13.
constexpr const char* libraryName = "libSDL2-2.0.so.0";

SdlApi functions;
bool tried = false;
bool loaded = false;
std::string failure;

bool load() {
    // Never closed: SDL may leave threads and handlers behind until the process ends.
    void* library = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        failure = std::string("SDL: ") + libraryName + " could not be loaded (" + (why != nullptr ? why : "") + ")";
        return false;
    }
#define VELMAR_SDL_LOAD(name)                                                                  \
    functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, "SDL_" #name)); \
    if (functions.name == nullptr) {                                                           \
        failure = std::string("SDL: ") + libraryName + " has no SDL_" #name;                   \
        return false;                                                                          \
    }
    VELMAR_SDL_FUNCTIONS(VELMAR_SDL_LOAD)
#undef VELMAR_SDL_LOAD
    return true;
}

}  // namespace

bool loadSdl(std::string& error) {
    if (!tried) {
        tried = true;
        loaded = load();
    }
    if (!loaded) {
        error = failure;
    }
    return loaded;
}

const SdlApi& sdl() { return functions; }

}  // namespace velmar::host::sdl
