// BSTR and VARIANT.
#include "platform/com/variant.h"

#include <cstdlib>
#include <cstring>

namespace {
// Allocates, measures and frees length-prefixed strings, and clears and copies variants that may
// own one. Allocation stores the byte length in front of the characters and returns a pointer past
// it; the free and length functions step back by kPrefix to reach it, so they need a pointer made
// here or nullptr. VariantClear and VariantCopy build on these functions, and a copy clears its
// destination before filling it.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT cch) {
    std::size_t bytes = static_cast<std::size_t>(cch) * sizeof(OLECHAR);
    if (bytes > 0x7FFFFFF0u) return nullptr;
    // Two characters take 4 + 4 + 2 = 10 bytes: prefix, text and closing zero unit. The stored
    // length is 4, without the zero unit.
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    std::uint32_t len = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &len, kPrefix);
    auto* s = reinterpret_cast<BSTR>(block + kPrefix);
    if (text)
        std::memcpy(s, text, bytes);
    else
        std::memset(s, 0, bytes);
    s[cch] = 0;
    return s;
}

BSTR SysAllocString(LPCOLESTR text) {
    // nullptr stays nullptr, while an empty text gives an allocated string of length 0.
    if (!text) return nullptr;
    UINT n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR s) {
    if (s) std::free(reinterpret_cast<unsigned char*>(s) - kPrefix);
}

UINT SysStringByteLen(BSTR s) {
    if (!s) return 0;
    std::uint32_t len;
    std::memcpy(&len, reinterpret_cast<unsigned char*>(s) - kPrefix, kPrefix);
    return len;
}

UINT SysStringLen(BSTR s) {
    return SysStringByteLen(s) / sizeof(OLECHAR);
}

void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_UNKNOWN:
            if (v->punkVal) v->punkVal->Release();
            break;
        case VT_EMPTY:
        case VT_NULL:
        case VT_I2:
        case VT_I4:
        case VT_R4:
        case VT_R8:
        case VT_BOOL:
        case VT_UI1:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
            break;
        default:
            // An unsupported type leaves the variant untouched, and VariantCopy then copies
            // nothing.
            return DISP_E_BADVARTYPE;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    // Clearing dst here would free the contents about to be copied.
    if (dst == src) return S_OK;
    HRESULT hr = VariantClear(dst);
    if (FAILED(hr)) return hr;
    *dst = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        // Going by the stored length keeps zero units inside the text.
        dst->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!dst->bstrVal) {
            VariantInit(dst);
            return E_OUTOFMEMORY;
        }
    } else if (src->vt == VT_UNKNOWN && src->punkVal) {
        src->punkVal->AddRef();
    }
    return S_OK;
}

namespace com {
Bstr::Bstr(std::u16string_view text)
    : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
}  // namespace com
