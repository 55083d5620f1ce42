#include "platform/host.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cerrno>
#include <algorithm>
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

int hostWriteFileWhole(const std::string& path, const std::function<bool(std::FILE*)>& write) {
    const std::string partial = path + ".tmp";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) return hostWriteCannotOpen;
    bool ok = write(file);
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return hostWriteFailed;
    }
    return 0;
}

std::vector<std::string> hostFindFiles(const std::string& folder, const char* pattern) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        if (fnmatch(pattern, entry->d_name, FNM_CASEFOLD) != 0) continue;
        if (entry->d_type != DT_REG) {
            // Links and file systems without entry types: ask the file itself.
            // A link to nothing stays listed; opening it is where it fails.
            struct stat info;
            const std::string path = folder + "/" + entry->d_name;
            if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        }
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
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
