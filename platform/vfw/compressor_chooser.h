// Video for Windows' installable compressors, as far as the compressor chooser goes: a
// compressor handle (HIC) names one open video compressor of the catalogue, the
// chooser (ICCompressorChoose) is a modal Qt dialog over all of them, and a COMPVARS
// record carries the choice until ICCompressorFree releases it.
//
// Ownership: ICCompressorChoose opens the chosen compressor and leaves its handle in the
// record; ICCompressorFree closes that handle and empties the record's field, so a later
// ICClose of the emptied field does nothing. Handles are numbers that are never reused:
// closing one twice, or closing a stale one, is refused with ICERR_BADHANDLE and never
// reaches another compressor. Call everything on the user-interface thread.
#pragma once

#include <string>

#include "platform/win32/types.h"

constexpr DWORD VfwFourcc(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<unsigned char>(a)) |
           (static_cast<DWORD>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<DWORD>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<DWORD>(static_cast<unsigned char>(d)) << 24);
}

constexpr DWORD ICTYPE_VIDEO = VfwFourcc('v', 'i', 'd', 'c');
// The handler code of uncompressed full frames.
constexpr DWORD ICHANDLER_DIB = VfwFourcc('D', 'I', 'B', ' ');

constexpr UINT ICMODE_COMPRESS = 1;
constexpr LONG ICQUALITY_LOW = 0;
constexpr LONG ICQUALITY_HIGH = 10000;
constexpr LONG ICQUALITY_DEFAULT = -1;

constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_BADHANDLE = -8;

// Options of ICCompressorChoose.
constexpr UINT ICMF_CHOOSE_KEYFRAME = 0x0001;  // "key frame every N frames"
constexpr UINT ICMF_CHOOSE_DATARATE = 0x0002;  // "data rate N KB/s"
constexpr UINT ICMF_CHOOSE_PREVIEW = 0x0004;   // a preview area
constexpr UINT ICMF_CHOOSE_ALLCOMPRESSORS = 0x0008;

// COMPVARS::dwFlags: the record holds a choice.
constexpr DWORD ICMF_COMPVARS_VALID = 0x0001;

struct BITMAPINFO;

// The compressor state record. cbSize must hold sizeof(COMPVARS) (64 bytes where
// pointers are 32 bits wide); the fields marked reserved belong to sequence compression.
struct COMPVARS {
    LONG cbSize;
    DWORD dwFlags;
    HIC hic;
    DWORD fccType;
    DWORD fccHandler;
    BITMAPINFO* lpbiIn;   // reserved
    BITMAPINFO* lpbiOut;  // output format; none without an input format
    LPVOID lpBitsOut;     // reserved
    LPVOID lpBitsPrev;    // reserved
    LONG lFrame;          // reserved
    LONG lKey;            // key frame every lKey frames; 0: no key frame option
    LONG lDataRate;       // kilobytes per second; 0: no data rate
    LONG lQ;              // ICQUALITY_LOW .. ICQUALITY_HIGH, or ICQUALITY_DEFAULT
    LONG lKeyCount;       // reserved
    LPVOID lpState;       // reserved
    LONG cbState;         // reserved
};
using PCOMPVARS = COMPVARS*;
static_assert(sizeof(void*) != 4 || sizeof(COMPVARS) == 64);

// What ICGetInfo tells about an open compressor.
struct ICINFO {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    WCHAR szName[16];
    WCHAR szDescription[128];
    WCHAR szDriver[128];
};

// Opens the video compressor with handler code `fccHandler` (its FourCC, or
// ICHANDLER_DIB for uncompressed frames); null when the catalogue has none.
HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode);
// ICERR_OK, or ICERR_BADHANDLE for a handle that is not open (null included).
LRESULT ICClose(HIC hic);
// Fills `info` (up to `size` bytes) and returns the bytes filled; 0 for a bad handle.
LRESULT ICGetInfo(HIC hic, ICINFO* info, DWORD size);

// Shows the chooser, modal, with `title` (GBK; null: the default title) and the options
// `flags` switches on. The list holds every video compressor of the catalogue: all of
// them take the RGB frames the media framework delivers, so `inputFormat` narrows
// nothing. Preview data is not supported: `previewData` must be null, and the preview
// area says there is nothing to preview. OK fills `record` (hic open, fccType,
// fccHandler, lKey, lDataRate, lQ, ICMF_COMPVARS_VALID; a compressor the record held is
// closed first) and returns TRUE; Cancel, a record whose cbSize is wrong, or no Qt
// application to show it in returns FALSE with the record unchanged. The dialog has no
// owner, and `owner` is neither disabled nor hidden.
BOOL ICCompressorChoose(HWND owner, UINT flags, LPVOID inputFormat, LPVOID previewData,
                        PCOMPVARS record, LPCSTR title);
// Ends the sequence compression the record may be running; the record stays valid.
void ICSeqCompressFrameEnd(PCOMPVARS record);
// Releases what the record holds: closes its compressor and empties hic, and clears
// ICMF_COMPVARS_VALID. A record without a choice is left as it is.
void ICCompressorFree(PCOMPVARS record);

namespace vfw {
// The Qt object name of the chooser's dialog, and of its compressor list, for the tools
// that drive it.
inline constexpr char kChooserObjectName[] = "ICCompressorChoose";
inline constexpr char kChooserListName[] = "compressorList";
// How many compressor handles are open now.
int OpenCompressorCount();
}  // namespace vfw
