// libFuzzer target for the skin file reader. Beyond not crashing, a file the reader
// accepts must be exactly the canonical image of what it read.
#include <cstdint>
#include <cstdlib>

#include "platform/skin/skin_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = skin::DecodeSkinFile(data, size);
    if (!file) return 0;
    const auto again = skin::EncodeSkinFile(*file);
    if (!again || again->size() != size) std::abort();
    // This build does not check the checksum (bytes 16 to 19); everything else must match.
    for (std::size_t i = 0; i < size; ++i)
        if ((i < 16 || i >= 20) && (*again)[i] != data[i]) std::abort();
    return 0;
}
