// Conversion of the program's byte strings into the UTF-16 text the media framework
// takes.
#pragma once

#include <vector>

#include "platform/win32/codepage.h"

// Converts `ansi` with its terminating zero into `wide` (at most `capacity` units) in
// `codePage` and returns `wide`. The result is always terminated: text that does not
// fit is cut at the last unit.
LPWSTR AnsiToWide(LPWSTR wide, LPCSTR ansi, int capacity, UINT codePage);

// A path as the media framework takes it: UTF-16 in the system's ANSI code page, sized as
// the path's bytes plus one unit (never fewer units than bytes are needed).
std::vector<WCHAR> WidePath(const char* path);
