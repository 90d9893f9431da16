#include "engine/ansi_to_wide.h"

#include <cstring>

LPWSTR AnsiToWide(LPWSTR wide, LPCSTR ansi, int capacity, UINT codePage) {
    if (!wide || capacity <= 0) return wide;
    wide[0] = 0;
    if (!ansi) return wide;
    if (MultiByteToWideChar(codePage, 0, ansi, -1, wide, capacity) == 0) {
        // A destination too small keeps what fitted; without its terminator the media
        // framework would read past the buffer.
        wide[capacity - 1] = 0;
    }
    return wide;
}

std::vector<WCHAR> WidePath(const char* path) {
    const int capacity = static_cast<int>(std::strlen(path)) + 1;
    std::vector<WCHAR> wide(capacity);
    AnsiToWide(wide.data(), path, capacity, CP_ACP);
    return wide;
}
