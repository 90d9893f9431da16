#include "media/output_name.h"

namespace {

bool IsLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

bool IsTrailByte(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// How many of the first `keep` bytes of `path` hold whole characters: a cut inside a
// double-byte character leaves its lead byte alone, which no file name can hold (it
// turns into "?", so two sources that differ only in that character would share one
// output), and it goes too.
std::size_t WholeCharacters(const std::string& path, std::size_t keep) {
    std::size_t i = 0;
    while (i < keep) {
        const bool pair = IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size() &&
                          IsTrailByte(static_cast<unsigned char>(path[i + 1]));
        if (pair && i + 1 == keep) return i;
        i += pair ? 2 : 1;
    }
    return keep;
}

}  // namespace

std::string DefaultOutputPath(const std::string& sourcePath) {
    const std::size_t keep = sourcePath.size() > 4 ? sourcePath.size() - 4 : 0;
    return sourcePath.substr(0, WholeCharacters(sourcePath, keep)) + "NewFile.avi";
}

std::string FolderThatFits(const std::string& folder, std::size_t capacity) {
    if (folder.size() < capacity) return folder;
    if (capacity < 2) return {};
    // The longest prefix that ends before a separator and leaves room for the
    // terminator: cut bytes plus one.
    const std::size_t cut = folder.rfind('/', capacity - 1);
    if (cut == std::string::npos) return {};
    return cut == 0 ? std::string("/") : folder.substr(0, cut);
}
