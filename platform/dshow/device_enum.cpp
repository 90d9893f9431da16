// The system device enumerator: the video and audio compressor categories list the
// compressor catalogue's available entries in its fixed order, each device with
// "FriendlyName" and "CLSID" in its property bag and binding to a fresh compressor
// filter. Any other category has no devices.
#include "platform/dshow/device_enum.h"

#include "platform/dshow/class_factories.h"
#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "platform/dshow/filters.h"
#include "platform/win32/codepage.h"

namespace dshow {

// Publishes the compressor catalogue through COM in two ways that share one factory. The
// enumerator turns a category's available entries into monikers that create a filter when bound,
// and RegisterCompressorClasses puts the same entries in the class table under their own CLSIDs. A
// null catalogue name becomes an empty string.
std::u16string DeviceName(const char* catalogueName) {
    return catalogueName ? win32::Utf8ToUtf16(catalogueName) : std::u16string();
}

namespace {

// The factory keeps only the entry's address, so the entry must outlive every moniker and class
// registration built from it.
com::Factory CompressorFactory(const ff::CompressorEntry* entry) {
    return [entry](REFIID riid, void** ppv) -> HRESULT {
        com::Ptr<IBaseFilter> filter;
        HRESULT hr = entry->kind == ff::CompressorKind::Video
                         ? CreateVideoCompressor(*entry, filter.put())
                         : CreateAudioCompressor(*entry, filter.put());
        if (FAILED(hr)) return hr;
        // The local pointer drops its reference on return, so the caller's reference from
        // QueryInterface is what keeps the filter alive. An interface the filter lacks ends in
        // that call's failure code.
        return filter->QueryInterface(riid, ppv);
    };
}

class SystemDeviceEnum : public com::Object<ICreateDevEnum> {
  public:
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        const std::vector<const ff::CompressorEntry*>* entries = nullptr;
        if (category == CLSID_VideoCompressorCategory)
            entries = &ff::AvailableVideoCompressors();
        else if (category == CLSID_AudioCompressorCategory)
            entries = &ff::AvailableAudioCompressors();
        // S_FALSE is a success code, so a caller that tests only for failure must also check the
        // enumerator for null.
        if (!entries || entries->empty()) return S_FALSE;
        std::vector<com::Ptr<IMoniker>> monikers;
        for (const ff::CompressorEntry* e : *entries) {
            auto bag = com::Make<com::PropertyBag>();
            const std::u16string name = DeviceName(e->friendlyName);
            bag->SetString(u"FriendlyName", name);
            bag->SetString(u"CLSID", com::GuidToString(e->clsid));
            // The display name joins the category GUID and the friendly name with a backslash, so
            // entries that share a name within one category also share a display name.
            const std::u16string display =
                u"@device:cm:" + com::GuidToString(category) + u"\\" + name;
            auto m = com::Make<com::DeviceMoniker>(bag, CompressorFactory(e), display);
            monikers.emplace_back(m.get());
        }
        *out = new com::MonikerEnum(std::move(monikers));
        return S_OK;
    }
};

}  // namespace

HRESULT CreateSystemDeviceEnum(REFIID riid, void** ppv) {
    return com::CreateAndQuery<SystemDeviceEnum>(riid, ppv);
}

// Lets a compressor be created straight from its CLSID, without going through the enumerator.
void RegisterCompressorClasses() {
    for (const auto* list : {&ff::AvailableVideoCompressors(), &ff::AvailableAudioCompressors()})
        for (const ff::CompressorEntry* e : *list)
            com::RegisterClass(e->clsid, CompressorFactory(e));
}

}  // namespace dshow
