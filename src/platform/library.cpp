#include "platform/library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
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

// A name without a '/' would make dlopen search the system's library path
// (and a null one hand back the program itself): a plug-in is always a file
// of its folder, the working folder when that is empty.
void* libOpen(const char* path) {
    if (!path) return nullptr;
    const std::string file = std::strchr(path, '/') ? std::string(path) : "./" + std::string(path);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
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
