// Compressor handles: numbers into a table of the open video compressors of the
// catalogue, never reused, so that a stale or doubly closed handle is refused instead of
// reaching another compressor.
#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "platform/vfw/compressor_chooser.h"
#include "platform/vfw/compressor_table.h"

namespace vfw {
namespace {

struct OpenCompressor {
    const dshow::ff::CompressorEntry* entry;
};

std::map<std::uintptr_t, OpenCompressor>& Table() {
    static std::map<std::uintptr_t, OpenCompressor> table;
    return table;
}

OpenCompressor* Find(HIC hic) {
    auto it = Table().find(reinterpret_cast<std::uintptr_t>(hic));
    return it == Table().end() ? nullptr : &it->second;
}

void CopyName(WCHAR* to, std::size_t capacity, const char* ascii) {
    std::size_t i = 0;
    for (; ascii[i] && i + 1 < capacity; ++i) to[i] = static_cast<WCHAR>(ascii[i]);
    to[i] = 0;
}

}  // namespace

DWORD HandlerCode(const dshow::ff::CompressorEntry& entry) {
    return entry.fourcc ? entry.fourcc : ICHANDLER_DIB;
}

const dshow::ff::CompressorEntry* EntryOf(HIC hic) {
    const OpenCompressor* open = Find(hic);
    return open ? open->entry : nullptr;
}

int OpenCompressorCount() {
    return static_cast<int>(Table().size());
}

}  // namespace vfw

HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode) {
    if (fccType != ICTYPE_VIDEO || mode != ICMODE_COMPRESS) return nullptr;
    const auto& entries = dshow::ff::AvailableVideoCompressors();
    auto it = std::find_if(entries.begin(), entries.end(), [fccHandler](const auto* e) {
        return vfw::HandlerCode(*e) == fccHandler;
    });
    if (it == entries.end()) return nullptr;
    static std::uintptr_t lastHandle = 0;
    const std::uintptr_t handle = ++lastHandle;
    vfw::Table().emplace(handle, vfw::OpenCompressor{*it});
    return reinterpret_cast<HIC>(handle);
}

LRESULT ICClose(HIC hic) {
    return vfw::Table().erase(reinterpret_cast<std::uintptr_t>(hic)) ? ICERR_OK : ICERR_BADHANDLE;
}

LRESULT ICGetInfo(HIC hic, ICINFO* info, DWORD size) {
    const dshow::ff::CompressorEntry* entry = vfw::EntryOf(hic);
    if (!entry || !info || size < sizeof(ICINFO)) return 0;
    *info = ICINFO{};
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = vfw::HandlerCode(*entry);
    info->dwVersionICM = 0x0104;
    vfw::CopyName(info->szName, std::size(info->szName),
                  entry->encoderName ? entry->encoderName : "dib");
    vfw::CopyName(info->szDescription, std::size(info->szDescription), entry->friendlyName);
    return sizeof(ICINFO);
}

void ICSeqCompressFrameEnd(PCOMPVARS record) {
    // The program compresses through the media framework and never starts a sequence
    // here, so there are no sequence buffers; only the running counters are reset.
    if (!record || !(record->dwFlags & ICMF_COMPVARS_VALID)) return;
    record->lFrame = 0;
    record->lKeyCount = 0;
}

void ICCompressorFree(PCOMPVARS record) {
    if (!record || !(record->dwFlags & ICMF_COMPVARS_VALID)) return;
    if (record->hic) ICClose(record->hic);
    record->hic = nullptr;
    record->dwFlags &= ~ICMF_COMPVARS_VALID;
}
