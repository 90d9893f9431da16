// Braced text form of GUIDs.
#include "platform/com/guid_text.h"

#include <cstdio>

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, the terminating zero included.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos]; false on any non-hex character.
bool ReadHex(LPCOLESTR text, std::size_t pos, int digits, std::uint32_t* value) {
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int h = HexValue(text[pos + i]);
        if (h < 0) return false;
        // Each digit shifts the earlier ones up four bits, so at most 8 digits fit: "1F" gives 1,
        // then 31.
        v = (v << 4) | static_cast<std::uint32_t>(h);
    }
    *value = v;
    return true;
}

}  // namespace

namespace com {
std::u16string GuidToString(REFGUID g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    // 32 digits, 4 hyphens and 2 braces make 38 characters; all are ASCII, so each widens to one
    // UTF-16 unit.
    return std::u16string(buf, buf + 38);
}
}  // namespace com

int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax) {
    // Nothing is written to a buffer that is too small, not even a terminator.
    if (!out || cchMax < 39) return 0;
    std::u16string s = com::GuidToString(guid);
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = s[i];
    out[38] = 0;
    return 39;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
    if (!out) return E_INVALIDARG;
    *out = GUID_NULL;
    if (!text) return CO_E_CLASSSTRING;
    // Length check first so that the fixed-position reads below stay inside the text.
    std::size_t len = 0;
    while (text[len] && len < 39) ++len;
    // Counting stops at 39, so longer text fails here however long it is.
    if (len != 38 || text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
        text[19] != u'-' || text[24] != u'-')
        return CO_E_CLASSSTRING;
    // Parsed into a local, so a bad digit half-way leaves the caller's GUID zero and not partly
    // filled.
    GUID g{};
    std::uint32_t v = 0;
    if (!ReadHex(text, 1, 8, &v)) return CO_E_CLASSSTRING;
    g.Data1 = v;
    if (!ReadHex(text, 10, 4, &v)) return CO_E_CLASSSTRING;
    g.Data2 = static_cast<WORD>(v);
    if (!ReadHex(text, 15, 4, &v)) return CO_E_CLASSSTRING;
    g.Data3 = static_cast<WORD>(v);
    // The first two bytes form the fourth group; the jump from 22 to 25 steps over the hyphen at
    // 24.
    const std::size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, bytePos[i], 2, &v)) return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    *out = g;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* out) {
    HRESULT hr = CLSIDFromString(text, out);
    // Malformed text is reported as E_INVALIDARG here; the other results pass through unchanged.
    return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}
