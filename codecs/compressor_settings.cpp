/*
 * Maps each kind of compressor to its own section, key and default, and carries list positions to
 * and from the settings file as decimal text.
 */
#include "codecs/compressor_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/win32/profile.h"

namespace {

constexpr char kSettingsFile[] = "Morlandt.ini";

struct SettingsKey {
    const char* section;
    const char* key;
    const char* defaultValue;
};

SettingsKey KeyOf(CompressorKind kind) {
    return kind == CompressorKind::Video ? SettingsKey{"Morlandt", "CompressorNumber", "1"}
                                         : SettingsKey{"Morlandt1", "CompressorNumber1", "2"};
}

}  // namespace

LONG SettingsNumber(const char* text) {
    // Bytes of 0x80 and above would be negative as plain char, which isspace and isdigit do not
    // accept.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The magnitude stops growing at 2^31, the largest that either sign needs.
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = -static_cast<std::int64_t>(INT32_MIN);
    // Clamping at each digit keeps value * 10 far inside 64 bits however long the text is.
    // "2147483650" stops at 2147483648, then becomes 2147483647, or -2147483648 with a minus sign.
    for (; std::isdigit(*p); ++p) value = std::min(value * 10 + (*p - '0'), kLimit);
    if (negative) return static_cast<LONG>(-value);
    return static_cast<LONG>(value > INT32_MAX ? INT32_MAX : value);
}

LONG ReadStoredPosition(CompressorKind kind) {
    const SettingsKey k = KeyOf(kind);
    char value[256];
    GetPrivateProfileString(k.section, k.key, k.defaultValue, value, sizeof value, kSettingsFile);
    value[sizeof value - 1] = 0;
    return SettingsNumber(value);
}

BOOL StorePosition(CompressorKind kind, LONG position) {
    const SettingsKey k = KeyOf(kind);
    char value[16];
    // No selection is stored as "-1" and reads back as -1, which again selects nothing.
    std::snprintf(value, sizeof value, "%ld", static_cast<long>(position));
    return WritePrivateProfileString(k.section, k.key, value, kSettingsFile);
}
