// The settings file "Morlandt.ini", which remembers the position chosen in each
// compressor list between runs. It is kept by the system's private-profile functions,
// so a bare file name lands in the Windows directory. Nothing here needs a window.
#pragma once

#include "codecs/compressor_devices.h"
#include "platform/win32/types.h"

// A stored value as the C library's decimal conversion reads it: leading blanks, an
// optional sign, then digits up to the first character that is no digit; no digits give
// 0. A value past the range of a position saturates at the nearest end of that range.
LONG SettingsNumber(const char* text);

// The position remembered for the list of `kind`: "CompressorNumber" of section
// "Morlandt" for video (1 when absent), "CompressorNumber1" of "Morlandt1" for audio (2
// when absent), read into a 256-byte buffer.
LONG ReadStoredPosition(CompressorKind kind);

// Writes `position` with "%ld" as the key of `kind`. FALSE when the file could not be
// written; the file that was there is then left as it was.
BOOL StorePosition(CompressorKind kind, LONG position);
