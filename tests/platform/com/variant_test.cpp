// BSTR layout and VARIANT ownership.
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks how strings are laid out and who owns them: a BSTR stores its length in front of its
// text, and a VARIANT holding one copies and frees it as its own.
TEST(Bstr, CarriesByteLengthPrefixAndTerminator) {
    BSTR s = SysAllocString(u"FriendlyName");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 12u);
    EXPECT_EQ(SysStringByteLen(s), 24u);
    std::uint32_t prefix;
    // The prefix counts bytes without the terminator: 12 characters of 2 bytes give 24.
    std::memcpy(&prefix, reinterpret_cast<unsigned char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 24u);
    EXPECT_EQ(s[12], 0);
    SysFreeString(s);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, LengthFormKeepsEmbeddedZeros) {
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(text, 3);
    // Stopping at the first zero would give 1.
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[2], u'b');
    SysFreeString(s);
}

TEST(Variant, CopyIsDeepAndClearEmpties) {
    VARIANT a;
    VariantInit(&a);
    EXPECT_EQ(a.vt, VT_EMPTY);
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"x264");
    VARIANT b;
    VariantInit(&b);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // Separate buffers let b keep its text after a is cleared.
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(std::u16string(b.bstrVal), u"x264");
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(b.bstrVal), u"x264");
    VariantClear(&b);
    VARIANT bad;
    VariantInit(&bad);
    // An unknown type is reported as an error.
    bad.vt = 0x7777;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

}  // namespace
