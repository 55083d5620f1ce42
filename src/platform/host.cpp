#include "platform/host.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cerrno>
#include <climits>

u64 readTimeStampCounter() {
    return __rdtsc();
}

std::string hostPath(const char* path) {
    std::string result(path ? path : "");
    for (char& c : result)
        if (c == '\\') c = '/';
    return result;
}

std::string executableDir() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

int makeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
    return -1;
}

void hostSetThreadPriority(int level) {
    // On Linux a thread's priority under the normal scheduler is its nice
    // value, set per thread through its id: each step of the level is 5 nice
    // values, so lowest is 10, highest -10.
    if (level < -2) level = -2;
    if (level > 2) level = 2;
    const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, thread, -5 * level);
}
