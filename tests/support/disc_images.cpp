/*
 * Writes files into a temporary tree, has genisoimage turn the tree into an image, and steers the
 * fixture plug-in through environment variables that name the image, the call log and a sector to
 * break. Files must be added before build(), which captures the tree as it stands and serves the
 * result. Reads come back through the log, parsed into sectors and modes. The variables belong to
 * the whole process, so two live DiscImage objects would overwrite each other's settings.
 */
#include "support/disc_images.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "services/plugins.h"

namespace {

// Makes each prefix that ends before a slash, then the full path: /a/b/c gives /a, /a/b and
// /a/b/c. The search starts at 1 to skip the leading slash, and mkdir results are ignored because
// parent folders may exist already.
void makeFolders(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

DiscImage::DiscImage() : tree_(dir_.file("tree")), log_(dir_.file("calls.log")) {
    makeFolders(tree_);
    setenv("KORIM_FIXTURE_LOG", log_.c_str(), 1);
    if (!CDVDreadTrack) {
        EXPECT_EQ(bindCDVDplugin(fixturePlugin("fixture_cdvd_iso.so").c_str()), 0);
    }
    breakSector(-1);
}

DiscImage::~DiscImage() {
    unsetenv("KORIM_FIXTURE_LOG");
    unsetenv("KORIM_FIXTURE_ISO");
    unsetenv("KORIM_FIXTURE_ISO_FAIL");
    unsetenv("KORIM_FIXTURE_ISO_NULL");
}

void DiscImage::addFile(const std::string& relative, const std::string& contents) {
    // Copying by iterators keeps zero bytes inside the string.
    addFile(relative, std::vector<u8>(contents.begin(), contents.end()));
}

void DiscImage::addFile(const std::string& relative, const std::vector<u8>& contents) {
    std::string path = tree_ + "/" + relative;
    makeFolders(parentOf(path));
    writeFileBytes(path, contents);
}

void DiscImage::addFolder(const std::string& relative) { makeFolders(tree_ + "/" + relative); }

std::string DiscImage::build(const std::string& options) {
    image_ = dir_.file("disc.iso");
    std::string output;
    int status = runCommand("genisoimage -quiet " + options + " -o '" + image_ + "' '" + tree_ + "'", &output);
    EXPECT_EQ(status, 0) << output;
    serve(image_);
    return image_;
}

void DiscImage::serve(const std::string& image) { setenv("KORIM_FIXTURE_ISO", image.c_str(), 1); }

void DiscImage::breakSector(s64 sector, bool null) {
    // Both are cleared first, so at most one kind of failure is active: breakSector(16, true)
    // leaves just KORIM_FIXTURE_ISO_NULL, set to 16.
    unsetenv("KORIM_FIXTURE_ISO_FAIL");
    unsetenv("KORIM_FIXTURE_ISO_NULL");
    if (sector < 0) return;
    setenv(null ? "KORIM_FIXTURE_ISO_NULL" : "KORIM_FIXTURE_ISO_FAIL", std::to_string(sector).c_str(), 1);
}

namespace {

// The sector and mode of every "CDVD CDVDreadTrack <sector> <mode>" line.
std::vector<std::pair<u32, s32>> readCalls(const std::string& log) {
    std::vector<std::pair<u32, s32>> calls;
    std::FILE* file = std::fopen(log.c_str(), "r");
    // A missing log means no calls, which lets clearReads() reset the record by deleting the file.
    if (!file) return calls;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        unsigned sector;
        int mode;
        if (std::sscanf(line, "CDVD CDVDreadTrack %u %d", &sector, &mode) == 2) calls.emplace_back(sector, mode);
    }
    std::fclose(file);
    return calls;
}

}  // namespace

std::vector<u32> DiscImage::sectorsRead() const {
    std::vector<u32> sectors;
    for (auto [sector, mode] : readCalls(log_)) sectors.push_back(sector);
    return sectors;
}

std::vector<s32> DiscImage::readModes() const {
    std::vector<s32> modes;
    for (auto [sector, mode] : readCalls(log_)) modes.push_back(mode);
    return modes;
}

void DiscImage::clearReads() const { std::remove(log_.c_str()); }

std::vector<DiscImage::Listed> DiscImage::listing(const std::string& image, const std::string& options) {
    std::string output;
    EXPECT_EQ(runCommand("isoinfo " + options + " -l -i '" + image + "'", &output), 0) << output;
    std::vector<Listed> entries;
    std::istringstream lines(output);
    // directory keeps the last heading's value and prefixes the entries that follow until the next
    // heading.
    std::string line, directory;
    const std::string heading = "Directory listing of ";
    while (std::getline(lines, line)) {
        if (line.rfind(heading, 0) == 0) {
            directory = line.substr(heading.size());  // "/" or "/DATA/"
            continue;
        }
        // "d---------   0    0    0            2048 Dec 27 2026 [     23 02]  NAME "
        std::size_t open = line.find('[');
        std::size_t close = line.find(']');
        if (line.size() < 10 || open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(line.substr(0, open));
        std::string mode, month, day, year;
        u32 a, b, c, size;
        fields >> mode >> a >> b >> c >> size;
        // strtoul skips the padding and stops at the next space, so "[     23 02]" gives 23.
        u32 extent = static_cast<u32>(std::strtoul(line.c_str() + open + 1, nullptr, 10));
        std::string name = line.substr(close + 3);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name == "." || name == "..") continue;
        entries.push_back({directory + name, extent, size, mode[0] == 'd'});
    }
    return entries;
}

// The i * 7 term repeats every 256 bytes, a divisor of 2048, so without the sector term all
// sectors would be alike. With seed 0, byte 1 is 7 and byte 2048 is 14336 + 13, which wraps to 13.
std::vector<u8> discPattern(std::size_t n, u8 seed) {
    std::vector<u8> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<u8>(i * 7 + i / 2048 * 13 + seed);
    return bytes;
}
