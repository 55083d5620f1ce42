// Disc images for the ISO9660 reader's tests: a tree of files in a temporary
// folder, made into a real image by genisoimage and served as the disc by the
// fixture CDVD plug-in fixture_cdvd_iso (it reads the image file named by
// KORIM_FIXTURE_ISO, see tests/plugins/cdvd.cpp).
#pragma once

#include <string>
#include <vector>

#include "support/files.h"
#include "types.h"

class DiscImage {
public:
    // Binds fixture_cdvd_iso as the CDVD plug-in (the first time in the process).
    DiscImage();
    // Stops serving: the variables of the fixture are unset.
    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    // A file of the tree, its folders made as needed: addFile("DATA/FOO.BIN", ...).
    void addFile(const std::string& relative, const std::string& contents);
    void addFile(const std::string& relative, const std::vector<u8>& contents);
    void addFolder(const std::string& relative);
    // Builds the image with genisoimage and its extra options (such as "-J"),
    // serves it and returns its path; a failed build fails the test.
    std::string build(const std::string& options = "");
    // Serves an image file as it stands (one a test has changed, say).
    static void serve(const std::string& image);
    // Makes one sector's read fail: CDVDreadTrack gives -1, or (null) the read
    // succeeds and CDVDgetBuffer gives null. -1 mends the sector again.
    static void breakSector(s64 sector, bool null = false);

    // The sectors the plug-in was asked for since the last clear, in order,
    // with the read modes it was given.
    std::vector<u32> sectorsRead() const;
    std::vector<s32> readModes() const;
    void clearReads() const;

    const std::string& image() const { return image_; }
    // A path inside the folder of the tree's parent (for host-side files).
    std::string file(const std::string& name) const { return dir_.file(name); }

    // The listing of an image by isoinfo -l: per file "<dir>/<name>" its
    // extent sector and size, an independent reading of the image.
    struct Listed {
        std::string path;
        u32 extent;
        u32 size;
        bool directory;
    };
    static std::vector<Listed> listing(const std::string& image, const std::string& options = "");

private:
    TempDir dir_;
    std::string tree_;
    std::string log_;
    std::string image_;
};

// A pattern of n bytes that differs from sector to sector and byte to byte.
std::vector<u8> discPattern(std::size_t n, u8 seed = 0);
