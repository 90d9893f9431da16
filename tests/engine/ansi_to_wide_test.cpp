/*
 * Runs AnsiToWide under CP_ACP and checks the returned pointer, the converted text and the
 * terminator, including for a source that is too long or null.
 */
#include "engine/ansi_to_wide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(AnsiToWide, ConvertsGbkPathsWithTheirTerminator) {
    const char* path = "/tmp/视频/clip.avi";  // GBK bytes in this build
    int capacity = static_cast<int>(std::strlen(path)) + 1;
    // Nineteen units for sixteen characters: without a written terminator, the 'x' fill would
    // follow the text.
    std::u16string buf(capacity, u'x');
    EXPECT_EQ(AnsiToWide(buf.data(), path, capacity, CP_ACP), buf.data());
    EXPECT_EQ(std::u16string(buf.c_str()), u"/tmp/\u89C6\u9891/clip.avi");
}

TEST(AnsiToWide, AlwaysTerminatesTheDestination) {
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    AnsiToWide(small, "abcdefgh", 4, CP_ACP);
    EXPECT_EQ(small[3], 0);
    WCHAR empty[2] = {u'x', u'x'};
    AnsiToWide(empty, nullptr, 2, CP_ACP);
    EXPECT_EQ(empty[0], 0);
}

}  // namespace
