// What a path chosen in the window system (a file dialog, a drop) must be for the
// system's byte strings to name it: every character in code page 936, at most 259 bytes.
// Shared by the framework's sources only.
#pragma once

#include <QString>
#include <cstddef>
#include <string>

#include "platform/win32/types.h"

namespace mfc::detail {

constexpr std::size_t kMaxPathBytes = MAX_PATH - 1;  // 259 bytes and the terminator

// Whether the system's byte strings (GBK) can hold `path` exactly. A name with
// characters outside the code page (Hangul, emoji) or with bytes that were no UTF-8
// (shown as U+FFFD) would come back as '?' and name another file, or none.
bool FitsCodePage(const QString& path);

// `path` with the platform's separators, as GBK bytes.
std::string GbkPath(const QString& path);

// Why `path` cannot be handed to the program, in the words the user is shown; empty
// when it can.
QString PathRefusal(const QString& path);

}  // namespace mfc::detail
