// Reader and writer of the skin file's byte layout. The reader trusts nothing: every
// length is checked against what is left before it is used, and the checksum and the
// exact total length make a truncated or altered file fail as a whole.
#include "platform/skin/skin_file.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace skin {
namespace {

// Converts between a skin file's bytes and SkinFile, with numbers stored low byte first.
// DecodeSkinFile checks the header and then walks the records with one offset that must end
// exactly at the file's size; EncodeSkinFile writes the same layout and fills in length and
// checksum last. Both pass every object through ValidateObject and refuse duplicate names, so they
// agree on what a valid object is. A failure anywhere yields nullopt, never a partial result. The
// name tables serve the lookups at the end, which turn text into palette roles and groups.
constexpr std::array<std::uint8_t, 8> kMagic = {'T', 'S', 'K', 'N', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kRecordHeaderSize = 8;
constexpr std::size_t kPaletteEntrySize = 8;

// PaletteRoleFromName casts an index in this table to PaletteRole, so the order must follow the
// enumerators. Too few names would still compile and leave empty entries at the end.
constexpr std::array<std::string_view, static_cast<std::size_t>(PaletteRole::Count)> kRoleNames = {
    "Window",
    "WindowText",
    "Base",
    "Text",
    "Button",
    "ButtonText",
    "Highlight",
    "HighlightedText",
    "ToolTipBase",
    "ToolTipText",
    "PlaceholderText",
    "Light",
    "Midlight",
    "Mid",
    "Dark",
    "Shadow",
    "BrightText",
    "Link",
    "LinkVisited",
    "AlternateBase"};

// The index becomes the PaletteGroup value, so this order is bound to the enumerators too.
constexpr std::array<std::string_view, 4> kGroupNames = {"active", "inactive", "disabled", "all"};

// Built byte by byte, so neither alignment nor the host's byte order matters: 0x34 0x12 reads as
// 0x1234. The caller must have checked that the bytes exist.
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes that are already in the buffer; it does not grow it.
void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, and no NUL,
// which a style sheet never needs and which would cut the text short elsewhere.
bool IsCleanUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0) return false;
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((b & 0xe0) == 0xc0) {
            len = 2;
            cp = b & 0x1f;
        } else if ((b & 0xf0) == 0xe0) {
            len = 3;
            cp = b & 0x0f;
        } else if ((b & 0xf8) == 0xf0) {
            len = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end of the
        // text fails here.
        if (s.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xc0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3f);
        }
        // The smallest code point that needs each length, indexed by len; slots 0 and 1 are
        // filler. The bytes 0xC0 0x80 decode to 0, below the 0x80 that two bytes require, and are
        // refused as overlong.
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += len;
    }
    return true;
}

bool IsValidName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    // Space is refused as well. Bytes from 0x80 up fail whether char is signed (below 0x21) or
    // unsigned (above 0x7e).
    for (char c : name)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

}  // namespace

// The pointer leads into objects, so changing that container can leave it dangling.
const SkinObject* SkinFile::Find(std::string_view name) const {
    for (const auto& object : objects)
        if (object.name == name) return &object;
    return nullptr;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    // zlib's CRC-32 is the same polynomial; it counts in uInt, so a range goes in pieces.
    uLong c = crc32(0L, Z_NULL, 0);
    // The running value carries over between pieces, so the result equals that of a single pass.
    while (size > 0) {
        const uInt piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        c = crc32(c, data, piece);
        data += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(c);
}

// Returns the first problem found, or an empty string when the object is valid; callers test with
// empty().
std::string ValidateObject(const SkinObject& object) {
    if (!IsValidName(object.name)) return "object name must be 1 to 49 printable ASCII bytes";
    if (object.kind != ObjectKind::Frame && object.kind != ObjectKind::Dialog)
        return "unknown object kind";
    if (object.palette.size() > kMaxPaletteEntries) return "too many palette entries";
    // The decoder casts raw bytes to these enums unchecked, so values outside the enumerators are
    // caught here.
    for (const auto& entry : object.palette) {
        if (static_cast<unsigned>(entry.group) > static_cast<unsigned>(PaletteGroup::All))
            return "unknown palette group";
        if (static_cast<unsigned>(entry.role) >= static_cast<unsigned>(PaletteRole::Count))
            return "unknown palette role";
    }
    if (object.styleSheet.size() > kMaxStyleSheet) return "style sheet too long";
    if (!IsCleanUtf8(object.styleSheet)) return "style sheet is not clean UTF-8";
    return {};
}

std::optional<SkinFile> DecodeSkinFile(const std::uint8_t* data, std::size_t size) {
    // The minimum size is what makes the fixed header offsets below readable.
    if (data == nullptr || size < kHeaderSize || size > kMaxFileSize) return std::nullopt;
    if (std::memcmp(data, kMagic.data(), kMagic.size()) != 0) return std::nullopt;
    if (Get16(data + 8) != kFormatVersion) return std::nullopt;
    const std::size_t count = Get16(data + 10);
    if (count == 0 || count > kMaxObjects) return std::nullopt;
    if (Get32(data + 12) != size) return std::nullopt;
    // Reserved bytes must be zero, as the encoder writes them; otherwise a decoded file would not
    // encode back to the same bytes.
    if (Get32(data + 20) != 0) return std::nullopt;
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzzer's build skips the checksum so that it reaches the fields behind it.
    if (Get32(data + 16) != Crc32(data + kHeaderSize, size - kHeaderSize)) return std::nullopt;
#endif

    SkinFile file;
    std::set<std::string, std::less<>> names;
    std::size_t at = kHeaderSize;
    for (std::size_t n = 0; n < count; ++n) {
        // The offset never passes size, because each advance is checked first, so this subtraction
        // cannot wrap.
        if (size - at < kRecordHeaderSize) return std::nullopt;
        const std::uint8_t* rec = data + at;
        SkinObject object;
        object.kind = static_cast<ObjectKind>(rec[0]);
        const std::size_t nameLength = rec[1];
        const std::size_t paletteCount = rec[2];
        if (rec[3] != 0) return std::nullopt;
        const std::size_t sheetLength = Get32(rec + 4);
        // Bounds first, each against what is left, so no sum can overflow.
        if (paletteCount > kMaxPaletteEntries || sheetLength > kMaxStyleSheet) return std::nullopt;
        at += kRecordHeaderSize;
        // A 5-byte name, 2 palette entries and a 100-byte sheet need 5 + 16 + 100 = 121 bytes
        // after the record header.
        const std::size_t body = nameLength + paletteCount * kPaletteEntrySize + sheetLength;
        if (size - at < body) return std::nullopt;

        object.name.assign(reinterpret_cast<const char*>(data + at), nameLength);
        at += nameLength;
        for (std::size_t k = 0; k < paletteCount; ++k, at += kPaletteEntrySize) {
            const std::uint8_t* e = data + at;
            if (e[2] != 0 || e[3] != 0) return std::nullopt;
            object.palette.push_back(
                {static_cast<PaletteGroup>(e[0]), static_cast<PaletteRole>(e[1]), Get32(e + 4)});
        }
        object.styleSheet.assign(reinterpret_cast<const char*>(data + at), sheetLength);
        at += sheetLength;

        if (!ValidateObject(object).empty()) return std::nullopt;
        // The insert reports false for a name seen in an earlier record, which rejects the whole
        // file.
        if (!names.insert(object.name).second) return std::nullopt;
        file.objects.push_back(std::move(object));
    }
    // Bytes left over after the last counted record also make the file invalid.
    if (at != size) return std::nullopt;
    return file;
}

std::optional<std::vector<std::uint8_t>> EncodeSkinFile(const SkinFile& file) {
    if (file.objects.empty() || file.objects.size() > kMaxObjects) return std::nullopt;
    std::set<std::string, std::less<>> names;
    // All objects are checked before any byte is written, so the size casts below work on lengths
    // already within the limits.
    for (const auto& object : file.objects) {
        if (!ValidateObject(object).empty()) return std::nullopt;
        if (!names.insert(object.name).second) return std::nullopt;
    }
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    Put16(out, kFormatVersion);
    Put16(out, static_cast<std::uint16_t>(file.objects.size()));
    Put32(out, 0);  // total length, set below
    Put32(out, 0);  // checksum, set below
    Put32(out, 0);  // reserved
    for (const auto& object : file.objects) {
        out.push_back(static_cast<std::uint8_t>(object.kind));
        out.push_back(static_cast<std::uint8_t>(object.name.size()));
        out.push_back(static_cast<std::uint8_t>(object.palette.size()));
        out.push_back(0);
        Put32(out, static_cast<std::uint32_t>(object.styleSheet.size()));
        out.insert(out.end(), object.name.begin(), object.name.end());
        for (const auto& entry : object.palette) {
            out.push_back(static_cast<std::uint8_t>(entry.group));
            out.push_back(static_cast<std::uint8_t>(entry.role));
            Put16(out, 0);
            Put32(out, entry.argb);
        }
        out.insert(out.end(), object.styleSheet.begin(), object.styleSheet.end());
    }
    // The total is known only now; the decoder applies the same limit, so a larger image could not
    // be read back.
    if (out.size() > kMaxFileSize) return std::nullopt;
    // Offset 12 follows 8 magic bytes, the version and the count. Both fields wait until the body
    // is complete, and the checksum covers only what follows the header.
    Set32(out, 12, static_cast<std::uint32_t>(out.size()));
    Set32(out, 16, Crc32(out.data() + kHeaderSize, out.size() - kHeaderSize));
    return out;
}

// The match is exact, including case: "Base" gives the role with value 2, "base" gives nullopt.
std::optional<PaletteRole> PaletteRoleFromName(std::string_view name) {
    for (std::size_t i = 0; i < kRoleNames.size(); ++i)
        if (kRoleNames[i] == name) return static_cast<PaletteRole>(i);
    return std::nullopt;
}

// Group names are lower case, unlike role names: "disabled" gives the group with value 2.
std::optional<PaletteGroup> PaletteGroupFromName(std::string_view name) {
    for (std::size_t i = 0; i < kGroupNames.size(); ++i)
        if (kGroupNames[i] == name) return static_cast<PaletteGroup>(i);
    return std::nullopt;
}

}  // namespace skin
