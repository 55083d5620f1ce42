#include "platform/library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/i18n.h"

namespace {
// Set by a failed lookup until libError has reported it.
std::atomic<bool> symbolLookupFailed{false};
}

// A name without a '/' would make dlopen search the system's library path
// (and a null one hand back the program itself): a plug-in is always a file
// of its folder, the working folder when that is empty.
void* libOpen(const char* path) {
    if (!path) return nullptr;
    if (!std::strchr(path, '/')) return dlopen(("./" + std::string(path)).c_str(), RTLD_NOW | RTLD_LOCAL);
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
