#include "platform/library.h"

#include <dlfcn.h>

#include <atomic>

#include "platform/i18n.h"

namespace {
// Set by a failed lookup until libError has reported it.
std::atomic<bool> symbolLookupFailed{false};
}

void* libOpen(const char* path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* libSymbol(void* handle, const char* name) {
    dlerror();
    void* address = handle ? dlsym(handle, name) : nullptr;
    symbolLookupFailed = (address == nullptr);
    return address;
}

const char* libError() {
    if (!symbolLookupFailed.exchange(false)) return nullptr;
    return _("Error Loading Symbol");
}

void libClose(void* handle) {
    if (handle) dlclose(handle);
}
