// The skin file: its in-memory form, and the strict reader and the writer of its byte
// layout (described in FORMAT.md). No Qt here, so the reader can be fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skin {

// Limits of the reader. A file beyond them is refused whole rather than read in part.
inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kMaxFileSize = 1u << 20;
inline constexpr std::size_t kMaxObjects = 64;
inline constexpr std::size_t kMaxNameLength = 49;
inline constexpr std::size_t kMaxPaletteEntries = 64;
inline constexpr std::size_t kMaxStyleSheet = 256u << 10;
inline constexpr std::uint16_t kFormatVersion = 1;

enum class ObjectKind : std::uint8_t { Frame = 1, Dialog = 2 };

enum class PaletteGroup : std::uint8_t { Active = 0, Inactive = 1, Disabled = 2, All = 3 };

// Colour roles by the file's own numbering, so the file does not depend on how a
// toolkit version happens to number its roles.
enum class PaletteRole : std::uint8_t {
    Window = 0,
    WindowText,
    Base,
    Text,
    Button,
    ButtonText,
    Highlight,
    HighlightedText,
    ToolTipBase,
    ToolTipText,
    PlaceholderText,
    Light,
    Midlight,
    Mid,
    Dark,
    Shadow,
    BrightText,
    Link,
    LinkVisited,
    AlternateBase,
    Count
};

struct PaletteEntry {
    PaletteGroup group = PaletteGroup::All;
    PaletteRole role = PaletteRole::Window;
    std::uint32_t argb = 0xff000000;  // 0xAARRGGBB
    bool operator==(const PaletteEntry&) const = default;
};

struct SkinObject {
    std::string name;  // printable ASCII, no blanks, 1 to kMaxNameLength bytes
    ObjectKind kind = ObjectKind::Frame;
    std::vector<PaletteEntry> palette;
    std::string styleSheet;  // UTF-8
    bool operator==(const SkinObject&) const = default;
};

struct SkinFile {
    std::vector<SkinObject> objects;
    const SkinObject* Find(std::string_view name) const;
    bool operator==(const SkinFile&) const = default;
};

// CRC-32 (the common reflected polynomial 0xEDB88320) of a byte range.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

// Reads a whole file image. Returns nothing unless every byte is accounted for and
// every field is valid: a truncated, padded, corrupted or over-sized image is refused.
std::optional<SkinFile> DecodeSkinFile(const std::uint8_t* data, std::size_t size);

// Writes the canonical image of `file`. Returns nothing when `file` breaks a rule the
// reader enforces, so the writer can never produce a file the reader refuses.
std::optional<std::vector<std::uint8_t>> EncodeSkinFile(const SkinFile& file);

// Which rule an object breaks, or empty when it is valid; shared by reader and writer.
std::string ValidateObject(const SkinObject& object);

// Names of the palette roles and groups as the readable skin source spells them.
std::optional<PaletteRole> PaletteRoleFromName(std::string_view name);
std::optional<PaletteGroup> PaletteGroupFromName(std::string_view name);

}  // namespace skin
