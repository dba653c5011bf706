// A host module that makes no host, for the loader's tests: its version is
// VELMAR_TEST_MODULE_VERSION, so that one of another version can be built too.
#include "host/shared/host_module.h"

extern "C" {
__attribute__((visibility("default"))) extern const char velmar_host_module_version[] = VELMAR_TEST_MODULE_VERSION;
__attribute__((visibility("default"))) velmar::host::Host* velmar_host_module_create(const char*,
                                                                                     volatile std::sig_atomic_t*,
                                                                                     bool* started) {
    *started = false;
    return nullptr;
}
__attribute__((visibility("default"))) void velmar_host_module_destroy(velmar::host::Host*) {}
}
