// Tests of the skin file reader and writer, and of the shipped skin file.
#include "platform/skin/skin_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace skin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the file byte for byte. A file that can't be opened gives an empty vector rather than an
// error, so the tests assert on the content before relying on it.
Bytes ShippedSkin() {
    std::ifstream in(TESVANO_SKIN_FILE, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A valid skin for the round trip and writer tests. The first object has palette entries and a
// sheet with two three-byte UTF-8 characters, the second has neither. The writer's cases change
// objects[0], its first palette entry and objects[1], so these must stay.
SkinFile SmallSkin() {
    SkinFile file;
    file.objects.push_back({"MainFrame",
                            ObjectKind::Frame,
                            {{PaletteGroup::All, PaletteRole::WindowText, 0xffe0e8f0},
                             {PaletteGroup::Disabled, PaletteRole::ButtonText, 0x80102030}},
                            "QPushButton { color: #102030; } /* \xe8\xa7\x86\xe9\xa2\x91 */\n"});
    file.objects.push_back({"Dialog", ObjectKind::Dialog, {}, ""});
    return file;
}

// One object record written by hand, so a case can break a single rule while the
// header, lengths and checksum stay right.
struct RawObject {
    std::uint8_t kind = 1;
    std::string name = "MainFrame";
    std::vector<std::array<std::uint8_t, 8>> palette;
    std::string sheet = "QLabel {}";
    std::uint8_t reserved = 0;
    // The sum is made in 64 bits and then cut to 32. The default sheet has 9 bytes, so a delta of
    // 1 writes 10, -1 writes 8 and 0xfffffff0 writes 0xfffffff9, while the real bytes stay the
    // same.
    std::int64_t sheetLengthDelta = 0;  // lie about the sheet's length
};

// Writes v over four existing bytes, lowest first: 0x11223344 becomes 44 33 22 11. The buffer must
// already reach at + 4, as nothing grows here.
void Put32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Makes length and checksum right again after a change. The checksum covers only the bytes after
// the header, so a header field can change without it. The image must hold a full header, or the
// subtraction would wrap.
Bytes Seal(Bytes image) {
    Put32(image, 12, static_cast<std::uint32_t>(image.size()));
    Put32(image, 16, Crc32(image.data() + kHeaderSize, image.size() - kHeaderSize));
    return image;
}

// count is passed apart from the objects, so the header can claim more or fewer records than
// follow.
Bytes RawImage(const std::vector<RawObject>& objects, std::uint16_t count,
               std::uint16_t version = 1) {
    Bytes out = {'T', 'S', 'K', 'N', '\r', '\n', 0x1a, '\n'};
    out.push_back(static_cast<std::uint8_t>(version));
    out.push_back(static_cast<std::uint8_t>(version >> 8));
    out.push_back(static_cast<std::uint8_t>(count));
    out.push_back(static_cast<std::uint8_t>(count >> 8));
    out.resize(kHeaderSize, 0);
    for (const auto& o : objects) {
        const std::size_t at = out.size();
        // A record starts with 8 bytes: kind, name length, palette count, reserved byte and a
        // 32-bit sheet length. Name, palette and sheet follow without padding. at is an index
        // because out may move in memory as it grows.
        out.resize(at + 8, 0);
        out[at] = o.kind;
        out[at + 1] = static_cast<std::uint8_t>(o.name.size());
        out[at + 2] = static_cast<std::uint8_t>(o.palette.size());
        out[at + 3] = o.reserved;
        Put32(out, at + 4,
              static_cast<std::uint32_t>(static_cast<std::int64_t>(o.sheet.size()) +
                                         o.sheetLengthDelta));
        out.insert(out.end(), o.name.begin(), o.name.end());
        for (const auto& e : o.palette) out.insert(out.end(), e.begin(), e.end());
        out.insert(out.end(), o.sheet.begin(), o.sheet.end());
    }
    return Seal(out);
}

TEST(SkinFileTest, WrittenFileReadsBackEqual) {
    const auto bytes = EncodeSkinFile(SmallSkin());
    ASSERT_TRUE(bytes);
    const auto back = DecodeSkinFile(bytes->data(), bytes->size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, SmallSkin());
    ASSERT_NE(back->Find("Dialog"), nullptr);
    EXPECT_EQ(back->Find("Dialog")->kind, ObjectKind::Dialog);
    EXPECT_EQ(back->Find("dialog"), nullptr);
}

TEST(SkinFileTest, ChecksumIsTheCommonCrc32) {
    const std::string check = "123456789";
    // 0xCBF43926 is the well-known CRC-32 check value for these nine digits; another polynomial,
    // start value or final inversion would give a different result.
    EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
              0xCBF43926u);
}

TEST(SkinFileTest, HandWrittenValidImageIsAccepted) {
    // Guards the table below: its images differ from this one in one rule each.
    RawObject o;
    // The last four bytes 10 20 30 ff, read lowest first, give 0xff302010, and role 1 comes back
    // as WindowText.
    o.palette.push_back({3, 1, 0, 0, 0x10, 0x20, 0x30, 0xff});
    const auto file = DecodeSkinFile(RawImage({o}, 1).data(), RawImage({o}, 1).size());
    ASSERT_TRUE(file);
    ASSERT_EQ(file->objects.size(), 1u);
    EXPECT_EQ(file->objects[0].palette[0].argb, 0xff302010u);
    EXPECT_EQ(file->objects[0].palette[0].role, PaletteRole::WindowText);
}

TEST(SkinFileTest, ImagesBreakingOneRuleAreRefused) {
    auto with = [](auto change) {
        RawObject o;
        change(o);
        return RawImage({o}, 1);
    };
    Bytes badMagic = RawImage({RawObject{}}, 1);
    badMagic[3] = 'X';
    badMagic = Seal(badMagic);
    Bytes badReserved = RawImage({RawObject{}}, 1);
    // Byte 20 is in the header, outside the checksum, so no new Seal is needed.
    badReserved[20] = 1;
    Bytes lengthLies = RawImage({RawObject{}}, 1);
    // Seal must not follow here, as it would put the true length back.
    Put32(lengthLies, 12, static_cast<std::uint32_t>(lengthLies.size() + 1));
    Bytes padded = RawImage({RawObject{}}, 1);
    padded.push_back(0);
    padded = Seal(padded);
    RawObject second;
    second.name = "Dialog";
    second.kind = 2;
    // Five sheets at the 256 KiB limit make 1.25 MiB. Each sheet is allowed on its own and the
    // names differ, so the total size is what breaks.
    std::vector<RawObject> huge(5);
    for (std::size_t i = 0; i < huge.size(); ++i) {
        huge[i].name = "Object" + std::to_string(i);
        huge[i].sheet.assign(kMaxStyleSheet, 'a');
    }

    // Among the sheets, e8 a7 is the start of a three-byte character, c0 af spells '/' in two
    // bytes, ed a0 80 would be U+D800, and in ca d3 c6 b5 the lead byte ca has no continuation
    // byte after it. The NUL case passes its length, since a plain literal would end at the NUL.
    const struct {
        const char* what;
        Bytes image;
    } cases[] = {
        {"wrong magic", badMagic},
        {"version 2", RawImage({RawObject{}}, 1, 2)},
        {"no objects", RawImage({}, 0)},
        {"65 objects", RawImage({RawObject{}}, 65)},
        {"count higher than the objects present", RawImage({RawObject{}, second}, 3)},
        {"count lower than the objects present", RawImage({RawObject{}, second}, 1)},
        {"reserved header field set", badReserved},
        {"total length lies", lengthLies},
        {"extra byte at the end", padded},
        {"over 1 MiB", RawImage(huge, 5)},
        {"kind 0", with([](RawObject& o) { o.kind = 0; })},
        {"kind 3", with([](RawObject& o) { o.kind = 3; })},
        {"empty name", with([](RawObject& o) { o.name.clear(); })},
        {"name of 50 bytes", with([](RawObject& o) { o.name.assign(50, 'N'); })},
        {"blank in name", with([](RawObject& o) { o.name = "Main Frame"; })},
        {"control byte in name", with([](RawObject& o) { o.name = "Main\x01"; })},
        {"duplicate name", RawImage({RawObject{}, RawObject{}}, 2)},
        {"record reserved byte set", with([](RawObject& o) { o.reserved = 1; })},
        {"palette group 4", with([](RawObject& o) {
             o.palette.push_back({4, 1, 0, 0, 0, 0, 0, 0});
         })},
        {"palette role 20", with([](RawObject& o) {
             o.palette.push_back({3, 20, 0, 0, 0, 0, 0, 0});
         })},
        {"palette reserved set", with([](RawObject& o) {
             o.palette.push_back({3, 1, 0, 1, 0, 0, 0, 0});
         })},
        {"65 palette entries", with([](RawObject& o) {
             o.palette.assign(65, {3, 1, 0, 0, 0, 0, 0, 0});
         })},
        {"sheet longer than the file", with([](RawObject& o) { o.sheetLengthDelta = 1; })},
        {"sheet length near 4 GiB", with([](RawObject& o) { o.sheetLengthDelta = 0xfffffff0LL; })},
        {"sheet shorter than its bytes", with([](RawObject& o) { o.sheetLengthDelta = -1; })},
        {"sheet over 256 KiB", with([](RawObject& o) { o.sheet.assign(kMaxStyleSheet + 1, 'a'); })},
        {"NUL in sheet", with([](RawObject& o) { o.sheet = std::string("a\0b", 3); })},
        {"broken UTF-8 in sheet", with([](RawObject& o) { o.sheet = "\xe8\xa7"; })},
        {"overlong UTF-8 in sheet", with([](RawObject& o) { o.sheet = "\xc0\xaf"; })},
        {"surrogate in sheet", with([](RawObject& o) { o.sheet = "\xed\xa0\x80"; })},
        {"GBK bytes in sheet", with([](RawObject& o) { o.sheet = "\xca\xd3\xc6\xb5"; })},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(DecodeSkinFile(c.image.data(), c.image.size())) << c.what;
    }
    EXPECT_FALSE(DecodeSkinFile(nullptr, 0));
}

TEST(SkinFileTest, WriterRefusesWhatTheReaderWouldRefuse) {
    const struct {
        const char* what;
        void (*change)(SkinFile&);
    } cases[] = {
        {"no objects", [](SkinFile& f) { f.objects.clear(); }},
        {"name of 50 bytes", [](SkinFile& f) { f.objects[0].name.assign(50, 'N'); }},
        {"duplicate name", [](SkinFile& f) { f.objects[1].name = f.objects[0].name; }},
        {"unknown role", [](SkinFile& f) { f.objects[0].palette[0].role = PaletteRole::Count; }},
        {"broken UTF-8", [](SkinFile& f) { f.objects[0].styleSheet = "\xff"; }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh skin, so changes don't add up.
        SkinFile file = SmallSkin();
        c.change(file);
        EXPECT_FALSE(EncodeSkinFile(file)) << c.what;
    }
}

TEST(ShippedSkinTest, HoldsTheMainFrameAndDialogObjects) {
    const Bytes bytes = ShippedSkin();
    const auto file = DecodeSkinFile(bytes.data(), bytes.size());
    ASSERT_TRUE(file) << "Velodrix.dll missing or invalid in the build folder";
    ASSERT_NE(file->Find("MainFrame"), nullptr);
    ASSERT_NE(file->Find("Dialog"), nullptr);
    EXPECT_EQ(file->Find("MainFrame")->kind, ObjectKind::Frame);
    EXPECT_EQ(file->Find("Dialog")->kind, ObjectKind::Dialog);
    // Encoding the decoded file must give the same bytes, so the shipped file has to be in exactly
    // the form the writer produces; a change to the writer's layout needs a newly written skin
    // file.
    const auto again = EncodeSkinFile(*file);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, bytes);
}

TEST(ShippedSkinTest, EveryTruncationIsRefused) {
    const Bytes bytes = ShippedSkin();
    ASSERT_GT(bytes.size(), kHeaderSize);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        // The cut gets a buffer of its own, so a read past n can't quietly land on the rest of the
        // file.
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_FALSE(DecodeSkinFile(cut.data(), cut.size())) << "accepted at length " << n;
    }
}

TEST(ShippedSkinTest, AlteredBytesAreRefused) {
    const Bytes bytes = ShippedSkin();
    // The unaltered file must be accepted, or the refusals below prove nothing. This also rules
    // out an empty file, for which bytes.size() - 1 would wrap.
    ASSERT_TRUE(DecodeSkinFile(bytes.data(), bytes.size()));
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
    // Starts at 1 because XOR with 0 would leave the byte as it was.
    std::uniform_int_distribution<int> flip(1, 255);
    std::uniform_int_distribution<int> howMany(1, 8);
    // Every single byte once, then random handfuls of changes.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        Bytes altered = bytes;
        altered[at] ^= static_cast<std::uint8_t>(flip(random));
        ASSERT_FALSE(DecodeSkinFile(altered.data(), altered.size())) << "byte " << at;
    }
    for (int round = 0; round < 3000; ++round) {
        Bytes altered = bytes;
        for (int k = howMany(random); k > 0; --k)
            altered[position(random)] ^= static_cast<std::uint8_t>(flip(random));
        if (altered == bytes) continue;  // two changes of one byte may cancel out
        ASSERT_FALSE(DecodeSkinFile(altered.data(), altered.size())) << "round " << round;
    }
}

}  // namespace
}  // namespace skin
