// Code page conversions on iconv. An iconv descriptor carries state, so one conversion at a
// time uses the process's converters, under a lock. They are not kept per thread: a
// thread_local with a destructor registers it on the thread's first conversion, which
// allocates, and glibc ends the process when that fails (a streaming thread naming a pin
// in the log while memory runs out).
#include "platform/win32/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/win32/last_error.h"

namespace {

// A null result marks a code page this code cannot convert. Both public calls test for it first,
// which lets the converter pickers below treat whatever is not UTF-8 as GBK.
const char* IconvName(UINT codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_GBK:
            return "GBK";
        case CP_UTF8:
            return "UTF-8";
        default:
            return nullptr;
    }
}

// One converter per (from, to) pair, reset before each use.
class Converter {
  public:
    // iconv_open reports failure as (iconv_t)-1, not as null, so valid() compares with that value
    // and the destructor closes nothing after a failed open.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    // A copy would hold the same descriptor and close it a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() {
        // A call without buffers puts the descriptor back in its initial state, so nothing left
        // from an earlier conversion affects the next.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

  private:
    iconv_t cd_;
};

// Held for the whole of a conversion with one of the converters below.
std::mutex& ConverterLock() {
    static std::mutex lock;
    return lock;
}

Converter& ToUtf16(UINT codePage) {
    static Converter gbk("UTF-16LE", "GBK");
    static Converter utf8("UTF-16LE", "UTF-8");
    return codePage == CP_UTF8 ? utf8 : gbk;
}

Converter& FromUtf16(UINT codePage) {
    static Converter gbk("GBK", "UTF-16LE");
    static Converter utf8("UTF-8", "UTF-16LE");
    return codePage == CP_UTF8 ? utf8 : gbk;
}

// Decodes bytes to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::u16string Decode(UINT codePage, const char* src, std::size_t len) {
    std::u16string out;
    out.reserve(len);
    std::lock_guard<std::mutex> lock(ConverterLock());
    iconv_t cd = ToUtf16(codePage).get();
    char* in = const_cast<char*>(src);
    std::size_t inLeft = len;
    char16_t buf[256];
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buf);
        std::size_t oLeft = sizeof(buf);
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, (sizeof(buf) - oLeft) / sizeof(char16_t));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (a lead byte at the end): replace one byte and go on.
            out.push_back(u'\uFFFD');
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// Encodes UTF-16; a character the code page lacks becomes `fallback`.
std::string Encode(UINT codePage, const char16_t* src, std::size_t len, const std::string& fallback,
                   bool* usedDefault) {
    std::string out;
    out.reserve(len * 2);
    std::lock_guard<std::mutex> lock(ConverterLock());
    iconv_t cd = FromUtf16(codePage).get();
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(src));
    std::size_t inLeft = len * sizeof(char16_t);
    char buf[512];
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof(buf);
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, sizeof(buf) - oLeft);
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // Skip one character: a surrogate pair counts as one.
            std::size_t skip = sizeof(char16_t);
            char16_t unit;
            std::memcpy(&unit, in, sizeof(unit));
            if (unit >= 0xD800 && unit < 0xDC00 && inLeft >= 2 * sizeof(char16_t)) {
                char16_t next;
                std::memcpy(&next, in + sizeof(char16_t), sizeof(next));
                if (next >= 0xDC00 && next < 0xE000) skip = 2 * sizeof(char16_t);
            }
            in += skip;
            inLeft -= skip;
            out += fallback;
            if (usedDefault) *usedDefault = true;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR src, int cbMultiByte, LPWSTR dst,
                        int cchWideChar) {
    // A negative destination size is refused here because the cast to size_t below would turn it
    // into a huge one.
    if (!src || cbMultiByte == 0 || cchWideChar < 0 || !IconvName(codePage)) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With a negative length the terminator is converted too: "AB" gives 3 units. With an explicit
    // length no terminator is added.
    std::size_t len =
        cbMultiByte < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(cbMultiByte);
    std::u16string wide = Decode(codePage, src, len);
    if (cchWideChar == 0) return static_cast<int>(wide.size());
    if (!dst) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t n = std::min(wide.size(), static_cast<std::size_t>(cchWideChar));
    std::memcpy(dst, wide.data(), n * sizeof(char16_t));
    if (n < wide.size()) {
        win32::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(n);
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR src, int cchWideChar, LPSTR dst,
                        int cbMultiByte, LPCSTR defaultChar, BOOL* usedDefault) {
    // Cleared before the argument checks, so a refused call also leaves it FALSE.
    if (usedDefault) *usedDefault = FALSE;
    if (!src || cchWideChar == 0 || cbMultiByte < 0 || !IconvName(codePage)) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t len =
        cchWideChar < 0 ? win32::WideLength(src) + 1 : static_cast<std::size_t>(cchWideChar);
    bool used = false;
    std::string bytes = Encode(codePage, src, len, defaultChar ? defaultChar : "?", &used);
    // Set before the size query returns, so asking for the size already tells whether characters
    // were replaced.
    if (usedDefault) *usedDefault = used ? TRUE : FALSE;
    if (cbMultiByte == 0) return static_cast<int>(bytes.size());
    if (!dst) {
        win32::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The cut counts bytes, so what is stored in a buffer that is too small may end inside a
    // character.
    std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(cbMultiByte));
    std::memcpy(dst, bytes.data(), n);
    if (n < bytes.size()) {
        win32::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(n);
}

namespace win32 {

std::size_t WideLength(LPCWSTR s) {
    std::size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

std::u16string GbkToUtf16(std::string_view gbk) {
    // The view's length is passed on, so zeros inside the text are converted like other
    // characters.
    return Decode(CP_GBK, gbk.data(), gbk.size());
}
std::string Utf16ToGbk(std::u16string_view text) {
    return Encode(CP_GBK, text.data(), text.size(), "?", nullptr);
}
std::string Utf16ToUtf8(std::u16string_view text) {
    return Encode(CP_UTF8, text.data(), text.size(), "?", nullptr);
}
std::u16string Utf8ToUtf16(std::string_view utf8) {
    return Decode(CP_UTF8, utf8.data(), utf8.size());
}
std::string GbkToUtf8(std::string_view gbk) {
    return Utf16ToUtf8(GbkToUtf16(gbk));
}
std::string Utf8ToGbk(std::string_view utf8) {
    // A broken UTF-8 byte becomes U+FFFD in the first step; GBK lacks that character, so it ends
    // as '?'.
    return Utf16ToGbk(Utf8ToUtf16(utf8));
}

}  // namespace win32
