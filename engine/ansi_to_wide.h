// Conversion of the program's byte strings into the UTF-16 text the media framework
// takes.
#pragma once

#include "platform/win32/codepage.h"

// Converts `ansi` with its terminating zero into `wide` (at most `capacity` units) in
// `codePage` and returns `wide`. The result is always terminated: text that does not
// fit is cut at the last unit.
LPWSTR AnsiToWide(LPWSTR wide, LPCSTR ansi, int capacity, UINT codePage);
