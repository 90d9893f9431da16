#include "media/output_name.h"

std::string DefaultOutputPath(const std::string& sourcePath) {
    const std::size_t keep = sourcePath.size() > 4 ? sourcePath.size() - 4 : 0;
    return sourcePath.substr(0, keep) + "NewFile.avi";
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
