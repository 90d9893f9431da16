// The factories of the framework's creatable classes, as the class table calls them.
#pragma once

#include "platform/dshow/interfaces.h"

namespace dshow {
HRESULT CreateFilterGraph(REFIID riid, void** ppv);
HRESULT CreateCaptureGraphBuilder(REFIID riid, void** ppv);
HRESULT CreateSampleGrabberObject(REFIID riid, void** ppv);
HRESULT CreateSystemDeviceEnum(REFIID riid, void** ppv);
HRESULT CreateMediaDet(REFIID riid, void** ppv);
}  // namespace dshow
