// A host module that makes no host, for the loader's tests: its version is
// VELMAR_TEST_MODULE_VERSION (none where that is not defined), so that one of
// another version can be built too; with VELMAR_TEST_MODULE_UNRESOLVED it needs
// a function no library defines, as a module built against a newer library
// than the one installed does, and cannot be loaded.
#include "host/shared/host_module.h"

extern "C" {
#ifdef VELMAR_TEST_MODULE_VERSION
__attribute__((visibility("default"))) extern const char velmar_host_module_version[] = VELMAR_TEST_MODULE_VERSION;
#endif
#ifdef VELMAR_TEST_MODULE_UNRESOLVED
void velmar_test_module_unresolved();
#endif
__attribute__((visibility("default"))) velmar::host::Host* velmar_host_module_create(const char*,
                                                                                     volatile std::sig_atomic_t*,
                                                                                     bool* started) {
#ifdef VELMAR_TEST_MODULE_UNRESOLVED
    velmar_test_module_unresolved();
#endif
    *started = false;
    return nullptr;
}
__attribute__((visibility("default"))) void velmar_host_module_destroy(velmar::host::Host*) {}
}
