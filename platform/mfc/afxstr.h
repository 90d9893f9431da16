// CString: the framework's byte string. It holds GBK bytes (code page 936) and counts in
// bytes, like the ANSI string of the original framework; it never converts. Value
// semantics; not shared between threads while one of them writes.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

class CString {
  public:
    CString() = default;
    CString(LPCSTR s) : s_(s ? s : "") {}  // NOLINT: implicit, as in the framework
    CString(LPCSTR s, int length) : s_(s ? std::string(s, static_cast<std::size_t>(length)) : "") {}
    CString(char c, int repeat = 1) : s_(static_cast<std::size_t>(repeat), c) {}
    CString(std::string s) : s_(std::move(s)) {}  // NOLINT
    CString(std::string_view s) : s_(s) {}        // NOLINT

    // Length in bytes, without the terminator.
    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }

    operator LPCSTR() const { return s_.c_str(); }  // valid until the next change
    LPCSTR GetString() const { return s_.c_str(); }
    const std::string& str() const { return s_; }

    char GetAt(int i) const { return s_.at(static_cast<std::size_t>(i)); }
    char operator[](int i) const { return GetAt(i); }
    void SetAt(int i, char c) { s_.at(static_cast<std::size_t>(i)) = c; }

    // Substrings in bytes; counts and positions outside the string are clamped.
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    // Byte position of the first match at or after `start`, or -1.
    int Find(char c, int start = 0) const;
    int Find(LPCSTR sub, int start = 0) const;
    int ReverseFind(char c) const;

    int Compare(LPCSTR other) const;
    int CompareNoCase(LPCSTR other) const;  // ASCII letters only, as for GBK text
    void MakeUpper();
    void MakeLower();
    void TrimLeft();
    void TrimRight();

    // printf-style formatting (the C library's), replacing the contents.
    void Format(LPCSTR format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void FormatV(LPCSTR format, va_list args);

    // Loads string resource `id` (resources.h); FALSE and unchanged when there is none.
    BOOL LoadString(UINT id);

    // Direct access for C-style writers: a buffer of at least `minLength` bytes plus a
    // terminator, valid until ReleaseBuffer, which takes the length from the terminator
    // (newLength -1) or from `newLength`.
    LPSTR GetBuffer(int minLength);
    LPSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    CString& operator=(LPCSTR s) {
        s_ = s ? s : "";
        return *this;
    }
    CString& operator+=(const CString& o) {
        s_ += o.s_;
        return *this;
    }
    CString& operator+=(LPCSTR s) {
        if (s) s_ += s;
        return *this;
    }
    CString& operator+=(char c) {
        s_ += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) {
        return CString(a.s_ + b.s_);
    }
    friend CString operator+(const CString& a, LPCSTR b) {
        return CString(a.s_ + (b ? b : ""));
    }
    friend CString operator+(LPCSTR a, const CString& b) {
        return CString((a ? a : "") + b.s_);
    }
    friend bool operator==(const CString& a, const CString& b) {
        return a.s_ == b.s_;
    }
    friend bool operator==(const CString& a, LPCSTR b) {
        return a.s_ == (b ? b : "");
    }
    friend bool operator<(const CString& a, const CString& b) {
        return a.s_ < b.s_;
    }

  private:
    std::string s_;
};
