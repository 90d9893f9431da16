// CString operations on GBK bytes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/mfc/afxstr.h"
#include "platform/mfc/resources.h"

namespace {
// These CString operations work on the bytes in s_, so positions, counts and lengths are bytes and
// a two-byte GBK character counts as two. Clamp pulls counts and positions into range, so the
// cutting methods shorten their result instead of throwing. Searches return -1 when nothing is
// found. A caller that writes through GetBuffer must call ReleaseBuffer afterwards to set the real
// length.
std::size_t Clamp(int v, std::size_t max) {
    if (v < 0) return 0;
    return static_cast<std::size_t>(v) > max ? max : static_cast<std::size_t>(v);
}
// Only A to Z change, so the result does not depend on the locale.
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
}  // namespace

CString CString::Left(int count) const {
    return CString(s_.substr(0, Clamp(count, s_.size())));
}
CString CString::Right(int count) const {
    const std::size_t n = Clamp(count, s_.size());
    return CString(s_.substr(s_.size() - n));
}
CString CString::Mid(int first) const {
    return CString(s_.substr(Clamp(first, s_.size())));
}
CString CString::Mid(int first, int count) const {
    const std::size_t start = Clamp(first, s_.size());
    // The count is limited to what remains after start: Mid(3, 10) on "hello" gives start 3, count
    // 2 and "lo".
    return CString(s_.substr(start, Clamp(count, s_.size() - start)));
}

int CString::Find(char c, int start) const {
    if (start < 0 || static_cast<std::size_t>(start) >= s_.size()) return -1;
    const auto at = s_.find(c, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}
int CString::Find(LPCSTR sub, int start) const {
    // Unlike the character search, start may equal the length, so an empty sub is found at the
    // very end.
    if (!sub || start < 0 || static_cast<std::size_t>(start) > s_.size()) return -1;
    const auto at = s_.find(sub, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}
int CString::ReverseFind(char c) const {
    const auto at = s_.rfind(c);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Compare(LPCSTR other) const {
    return std::strcmp(s_.c_str(), other ? other : "");
}
int CString::CompareNoCase(LPCSTR other) const {
    const char* a = s_.c_str();
    const char* b = other ? other : "";
    for (;; ++a, ++b) {
        const char x = Fold(*a), y = Fold(*b);
        // Equal bytes end the loop only at the closing null, giving 0. The unsigned casts place
        // bytes from 0x80 up after ASCII, as strcmp does.
        if (x != y || !x) return static_cast<unsigned char>(x) - static_cast<unsigned char>(y);
    }
}
void CString::MakeUpper() {
    for (char& c : s_)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}
void CString::MakeLower() {
    for (char& c : s_) c = Fold(c);
}
void CString::TrimLeft() {
    const auto at = s_.find_first_not_of(" \t\r\n");
    // If all bytes are blanks, nothing is found and the whole string goes.
    s_.erase(0, at == std::string::npos ? s_.size() : at);
}
void CString::TrimRight() {
    const auto at = s_.find_last_not_of(" \t\r\n");
    s_.erase(at == std::string::npos ? 0 : at + 1);
}

void CString::Format(LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(LPCSTR format, va_list args) {
    if (!format) {
        s_.clear();
        return;
    }
    va_list copy;
    // The first pass only measures and uses up its argument list, so it runs on a copy and leaves
    // args for the second.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        s_.clear();
        return;
    }
    // One extra byte holds the null that vsnprintf writes: for "42", n is 2, the buffer 3, and
    // resize cuts it back to 2. Building in out lets an argument point into this string.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    s_ = std::move(out);
}

BOOL CString::LoadString(UINT id) {
    const std::string* s = mfc::FindString(id);
    // An unknown id leaves the old text in place.
    if (!s) return FALSE;
    s_ = *s;
    return TRUE;
}

LPSTR CString::GetBuffer(int minLength) {
    // The buffer never shrinks here. Growth is filled with nulls and counts as length until
    // ReleaseBuffer.
    const std::size_t want = std::max(s_.size(), Clamp(minLength, 1u << 30));
    s_.resize(want);
    s_.reserve(want + 1);
    return s_.data();
}

LPSTR CString::GetBufferSetLength(int length) {
    s_.resize(Clamp(length, 1u << 30));
    return s_.data();
}

// A negative length cuts at the first null; any other can only shorten the string.
void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0)
        s_.resize(std::strlen(s_.c_str()));
    else
        s_.resize(std::min(static_cast<std::size_t>(newLength), s_.size()));
}
