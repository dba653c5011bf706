// Calls of a library loaded at run time (dlopen), bound by name: for the hosts'
// error boxes, whose font libraries are loaded only when a box first shows.
#pragma once

#include <dlfcn.h>

namespace velmar::host::shared {

// Sets `function` to `name` in `library`; false (and `function` null) where the
// library has no such symbol.
template <class Function>
bool bindSymbol(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace velmar::host::shared
