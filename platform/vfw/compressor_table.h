// Inside platform/vfw: the catalogue entry behind a compressor handle.
#pragma once

#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "platform/vfw/compressor_chooser.h"

namespace vfw {
// The handler code a video entry is opened by: its FourCC, "DIB " for raw frames.
DWORD HandlerCode(const dshow::ff::CompressorEntry& entry);
// The entry of an open handle, or null.
const dshow::ff::CompressorEntry* EntryOf(HIC hic);
}  // namespace vfw
