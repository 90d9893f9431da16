// tesvano-skin-pack: builds a skin file from its readable source.
//   tesvano-skin-pack SOURCE.txt OUTPUT
// Exits non-zero with the reason on standard error when the source is not a valid skin.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/skin/skin_file.h"
#include "platform/skin/skin_source.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tesvano-skin-pack SOURCE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const auto file = skin::ParseSkinSource(text, &error);
    if (!file) {
        std::cerr << argv[1] << ": " << error << "\n";
        return 1;
    }
    const auto bytes = skin::EncodeSkinFile(*file);
    if (!bytes || !skin::DecodeSkinFile(bytes->data(), bytes->size())) {
        std::cerr << argv[1] << ": the skin breaks a limit of the file format\n";
        return 1;
    }
    // Written aside and renamed, so a failed build never leaves half a skin behind.
    const std::string temp = std::string(argv[2]) + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
        if (!out.flush()) {
            std::cerr << temp << ": cannot write\n";
            return 1;
        }
    }
    if (std::rename(temp.c_str(), argv[2]) != 0) {
        std::cerr << argv[2] << ": cannot replace\n";
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
