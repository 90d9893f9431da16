// Registration of the framework's creatable classes in the component class table.
#include <mutex>

#include "platform/dshow/class_factories.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filters.h"

namespace dshow {

void RegisterCompressorClasses();

HRESULT CreateFilterGraph(REFIID riid, void** ppv) {
    return com::CreateAndQuery<FilterGraph>(riid, ppv);
}

HRESULT CreateSampleGrabberObject(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    com::Ptr<IBaseFilter> f;
    HRESULT hr = CreateSampleGrabber(f.put());
    if (FAILED(hr)) return hr;
    return f->QueryInterface(riid, ppv);
}

bool RegisterClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The program sees status codes and events; what FFmpeg says about a file goes
        // to the platform's log, where the cause of a failure can be found.
        ff::RouteFfmpegLog();
        com::RegisterClass(CLSID_FilterGraph, CreateFilterGraph);
        com::RegisterClass(CLSID_CaptureGraphBuilder, CreateCaptureGraphBuilder);
        com::RegisterClass(CLSID_SampleGrabber, CreateSampleGrabberObject);
        com::RegisterClass(CLSID_SystemDeviceEnum, CreateSystemDeviceEnum);
        com::RegisterClass(CLSID_MediaDet, CreateMediaDet);
        RegisterCompressorClasses();
    });
    return true;
}

}  // namespace dshow
