// GUIDs in their braced text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", as the
// property bags of devices store class identifiers.
#pragma once

#include <string>

#include "platform/win32/types.h"

// Writes the braced form (38 characters + zero) into `out`; returns the units written
// including the zero, or 0 when `cchMax` is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax);
// Parses the braced form (hex digits of either case). Anything else, including a
// missing brace or trailing text, gives CO_E_CLASSSTRING and leaves *out zero.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
HRESULT IIDFromString(LPCOLESTR text, IID* out);

inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);

namespace com {
std::u16string GuidToString(REFGUID guid);
}  // namespace com
