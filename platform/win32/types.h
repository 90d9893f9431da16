// Base types of the Windows platform as the system's code sees them: integer and
// handle types, colour references, geometry, GUIDs and the status codes that every
// platform call returns. Everything in platform/ builds on this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- integers --------------------------------------------------------------------
using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = std::int32_t;
using COLORREF = DWORD;
using REFERENCE_TIME = LONGLONG;  // 100-nanosecond units

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// ---- characters and strings --------------------------------------------------------
// Narrow strings are code page 936 (GBK) bytes; wide strings are UTF-16 code units.
using CHAR = char;
using WCHAR = char16_t;
using OLECHAR = WCHAR;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPVOID = void*;
using LPCVOID = const void*;

// Counts the terminating zero, so the longest path that fits such a buffer is 259 bytes.
constexpr int MAX_PATH = 260;
constexpr UINT CP_ACP = 0;  // the system's ANSI code page: 936 here
constexpr UINT CP_GBK = 936;
constexpr UINT CP_UTF8 = 65001;

// ---- handles ---------------------------------------------------------------------
// Opaque handles. Each platform piece that hands them out documents what stands behind.
#define TESVANO_DECLARE_HANDLE(name) \
    struct name##__;                 \
    using name = name##__*
// Each use declares its own incomplete struct and a pointer to it, so the compiler rejects an HDC
// passed where an HMENU is expected. The struct is not defined here, so these pointers cannot be
// dereferenced through this header.
TESVANO_DECLARE_HANDLE(HWND);
TESVANO_DECLARE_HANDLE(HINSTANCE);
TESVANO_DECLARE_HANDLE(HICON);
TESVANO_DECLARE_HANDLE(HBRUSH);
TESVANO_DECLARE_HANDLE(HFONT);
TESVANO_DECLARE_HANDLE(HDC);
TESVANO_DECLARE_HANDLE(HMENU);
TESVANO_DECLARE_HANDLE(HIC);
TESVANO_DECLARE_HANDLE(HDROP);
TESVANO_DECLARE_HANDLE(HMONITOR);
#undef TESVANO_DECLARE_HANDLE
using HCURSOR = HICON;  // as on Windows, a cursor is an icon handle
using HMODULE = HINSTANCE;
using HANDLE = void*;
using HGDIOBJ = void*;

// ---- colours and geometry ------------------------------------------------------------
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    // Red sits in the low byte and blue in the third, the reverse of the usual 0xRRGGBB notation:
    // RGB(0x12, 0x34, 0x56) is 0x00563412. The top byte stays zero.
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    // The mask drops the top byte of the colour: 0x00563412 gives 0x56.
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

constexpr WORD LOWORD(DWORD_PTR v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(DWORD_PTR v) {
    // Takes bits 16 to 31; on a 64-bit build anything above bit 31 is ignored.
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    // The halves are joined as an unsigned DWORD, so with a 64-bit LPARAM a high half of 0x8000 or
    // more is not sign-extended. MAKELPARAM(0xFFFB, 10) gives 0x000AFFFB.
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr int GET_X_LPARAM(LPARAM lp) {
    // The cast to SHORT restores the sign, which LOWORD alone loses: 0x000AFFFB gives -5, not
    // 65531. Coordinates can be negative, for example on a monitor left of the primary one.
    return static_cast<SHORT>(LOWORD(lp));
}
constexpr int GET_Y_LPARAM(LPARAM lp) {
    return static_cast<SHORT>(HIWORD(lp));
}

// ---- GUIDs ---------------------------------------------------------------------------
struct GUID {
    // The fields take 4, 2, 2 and 8 bytes, 16 in all with no padding. Equality compares raw bytes
    // and relies on this, so a new field must not introduce a gap.
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// ---- status codes --------------------------------------------------------------------
constexpr bool SUCCEEDED(HRESULT hr) {
    // Only the sign is tested, so S_FALSE (1) also counts as success; a caller that must tell it
    // from S_OK has to compare the value itself.
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
constexpr HRESULT MAKE_HRESULT_(DWORD v) {
    // The failure codes have the top bit set and do not fit a signed 32-bit integer as written.
    // The cast keeps the bits, so 0x80004001 becomes -2147467263, negative as FAILED expects.
    return static_cast<HRESULT>(v);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MAKE_HRESULT_(0x80004001);
constexpr HRESULT E_NOINTERFACE = MAKE_HRESULT_(0x80004002);
constexpr HRESULT E_POINTER = MAKE_HRESULT_(0x80004003);
constexpr HRESULT E_ABORT = MAKE_HRESULT_(0x80004004);
constexpr HRESULT E_FAIL = MAKE_HRESULT_(0x80004005);
constexpr HRESULT E_UNEXPECTED = MAKE_HRESULT_(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MAKE_HRESULT_(0x80070005);
constexpr HRESULT E_HANDLE = MAKE_HRESULT_(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = MAKE_HRESULT_(0x8007000E);
constexpr HRESULT E_INVALIDARG = MAKE_HRESULT_(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = MAKE_HRESULT_(0x80040154);
constexpr HRESULT CLASS_E_NOAGGREGATION = MAKE_HRESULT_(0x80040110);
constexpr HRESULT CO_E_NOTINITIALIZED = MAKE_HRESULT_(0x800401F0);
constexpr HRESULT RPC_E_CHANGED_MODE = MAKE_HRESULT_(0x80010106);
// A medium with no room for more: a writer that keeps a floor under its disk's free
// space stopped before a write that would have gone below it.
constexpr HRESULT STG_E_MEDIUMFULL = MAKE_HRESULT_(0x80030070);
// HRESULT_FROM_WIN32 for the few Win32 errors the platform reports.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
    return e == 0 ? S_OK : static_cast<HRESULT>((e & 0x0000FFFF) | 0x80070000);
}

// Win32 error codes (GetLastError).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_TIMEOUT = 1460;

// ---- 64-bit values in two halves ---------------------------------------------------------
union ULARGE_INTEGER {
    // The halves overlay QuadPart with the low one first, which matches it only on a little-endian
    // machine: 0x100000002 reads as HighPart 1 and LowPart 2.
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        // Signed, unlike the low half, because it carries the sign of the whole: a QuadPart of -1
        // reads as HighPart -1 and LowPart 0xFFFFFFFF.
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
