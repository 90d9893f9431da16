// Registration of the framework's creatable classes in the component class table.
extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

#include "platform/dshow/class_factories.h"
#include "platform/dshow/dshow.h"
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
        // The program logs nothing: what goes wrong reaches it as status codes and
        // events, not as FFmpeg's messages on the terminal.
        av_log_set_level(AV_LOG_QUIET);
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
