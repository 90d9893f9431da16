// Words for the log: a status code's name, a media type, a pin. What the framework
// tells its log about a refusal is said with these.
#pragma once

#include <string>

#include "platform/dshow/interfaces.h"

namespace dshow {

// "VFW_E_TYPE_NOT_ACCEPTED (0x8004022A)", or the number alone for codes without a name.
std::string StatusName(HRESULT hr);
// "video RGB24 640x480 24 bit 25.000 fps", "audio PCM 48000 Hz 2 ch 16 bit",
// "video h264 (compressed) 1920x1080", "byte stream".
std::string DescribeMediaType(const AM_MEDIA_TYPE& mt);
// "Filter name.Pin name" (UTF-8).
std::string PinLabel(IPin* pin);
// The filter's name in its graph (UTF-8).
std::string FilterLabel(IBaseFilter* filter);

// A filter that refuses a media type for a reason of its own (a frame size its encoder
// cannot take) says so here, on the connecting thread; intelligent connect takes the
// reason into what it logs about the refusal.
void NoteRefusal(std::string reason);
// The reason noted since the last call, or empty; clears it.
std::string TakeRefusal();

}  // namespace dshow
