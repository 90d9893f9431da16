// libFuzzer target for the skin file reader. Beyond not crashing, a file the reader
// accepts must be exactly the canonical image of what it read.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/skin/skin_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = skin::DecodeSkinFile(data, size);
    if (!file) return 0;
    const auto again = skin::EncodeSkinFile(*file);
    if (!again || again->size() != size || !std::equal(again->begin(), again->end(), data))
        std::abort();
    return 0;
}
