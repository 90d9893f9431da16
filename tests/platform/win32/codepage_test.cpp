/*
 * Checks the conversions between GBK, UTF-16 and UTF-8 against a two-character sample, through the
 * win32 helpers and through the Win32-style calls. The helpers put a substitute in place of what
 * cannot be converted, while the calls also report sizes, substitutions and errors to the caller.
 * A last test runs one converter on several threads at once.
 */
#include "platform/win32/codepage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/last_error.h"

namespace {

// "视频" in GBK and UTF-16.
const std::string kGbk = "\xCA\xD3\xC6\xB5";
const std::u16string kWide = u"\u89C6\u9891";

TEST(Codepage, GbkRoundTripsThroughUtf16) {
    EXPECT_EQ(win32::GbkToUtf16(kGbk), kWide);
    EXPECT_EQ(win32::Utf16ToGbk(kWide), kGbk);
    EXPECT_EQ(win32::GbkToUtf8(kGbk), "\xE8\xA7\x86\xE9\xA2\x91");
}

TEST(Codepage, UnmappableCharactersBecomeQuestionMarks) {
    // A Hangul syllable and an emoji (a surrogate pair) have no GBK form.
    EXPECT_EQ(win32::Utf16ToGbk(u"a\uD55Cb\U0001F600c"), "a?b?c");
    BOOL used = FALSE;
    char out[16] = {};
    // With length -1 the terminator is converted too, so n counts the question mark and the null.
    int n = WideCharToMultiByte(CP_ACP, 0, u"\uD55C", -1, out, sizeof out, nullptr, &used);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(out, "?");
    EXPECT_TRUE(used);
}

TEST(Codepage, InvalidBytesBecomeReplacementCharacters) {
    // A lone lead byte at the end and an invalid pair.
    EXPECT_EQ(win32::GbkToUtf16("a\x81"), u"a\uFFFD");
    // The literal is split because b would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(win32::GbkToUtf16("\xFF"
                                "b"),
              u"\uFFFDb");
}

TEST(Codepage, MultiByteToWideCharCountsTheTerminatorAndReportsShortBuffers) {
    // Four GBK bytes make two UTF-16 units, and the terminator brings the count to 3.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kGbk.c_str(), -1, nullptr, 0), 3);
    WCHAR buf[3] = {1, 1, 1};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kGbk.c_str(), -1, buf, 3), 3);
    EXPECT_EQ(std::u16string(buf), kWide);
    WCHAR small[2];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kGbk.c_str(), -1, small, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(Codepage, ConvertersWorkOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                if (win32::GbkToUtf16(kGbk) != kWide) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
