#include "platform/library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/i18n.h"

namespace {
// Set by a failed lookup until libError has reported it.
std::atomic<bool> symbolLookupFailed{false};
// The system's reason for the last failed open (wrong architecture, no such
// file, a folder), until libError has reported it.
std::mutex openErrorLock;
std::string openError;
bool openFailed = false;
}  // namespace

void* libOpen(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    std::lock_guard<std::mutex> guard(openErrorLock);
    openFailed = handle == nullptr;
    if (openFailed) {
        const char* reason = dlerror();
        openError = reason ? reason : "";
    }
    return handle;
}

void* libSymbol(void* handle, const char* name) {
    dlerror();
    void* address = handle ? dlsym(handle, name) : nullptr;
    symbolLookupFailed = (address == nullptr);
    return address;
}

const char* libError() {
    if (symbolLookupFailed.exchange(false)) return _("Error Loading Symbol");
    std::lock_guard<std::mutex> guard(openErrorLock);
    if (!openFailed) return nullptr;
    openFailed = false;
    // Stays valid until the next failed open.
    return openError.c_str();
}

void libClose(void* handle) {
    if (handle) dlclose(handle);
}
