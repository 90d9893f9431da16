// The system device enumerator's naming of devices.
#pragma once

#include <string>

namespace dshow {

// A device's "FriendlyName" from the compressor catalogue's name. The catalogue's texts
// are UTF-8, the encoding of the platform's sources; they are converted character by
// character through that code page, so a name outside ASCII reaches the lists intact
// (the lists turn it into code page 936).
std::u16string DeviceName(const char* catalogueName);

}  // namespace dshow
