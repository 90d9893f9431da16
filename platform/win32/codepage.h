// Text conversion between the system's byte strings (code page 936, GBK), UTF-8 and
// UTF-16, with the semantics of the Windows conversion calls of the same names.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/types.h"

// Converts `cbMultiByte` bytes of `src` (-1: up to and including its terminating zero)
// from `codePage` (CP_ACP = 936, CP_GBK, CP_UTF8) to UTF-16. With `cchWideChar` 0 it
// returns the units needed; otherwise the units written, or 0 with the last error set
// to ERROR_INSUFFICIENT_BUFFER when the destination is too small (whatever fitted has
// been written). Invalid input bytes become U+FFFD, as the system does without flags.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, LPWSTR dst,
                        int cchWideChar);

// Converts UTF-16 to `codePage`. Characters the code page cannot represent become
// `defaultChar` (or '?'), and *usedDefault is set when that happened.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchWideChar, LPSTR dst,
                        int cbMultiByte, LPCSTR defaultChar, BOOL* usedDefault);

namespace win32 {

// Convenience forms for the platform's own edges.
std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view text);  // unmappable characters become '?'
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);  // unmappable characters become '?'
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view utf8);

// Length in UTF-16 units of a zero-terminated wide string.
std::size_t WideLength(LPCWSTR s);

}  // namespace win32
