/*
 * Turns a compressor category into list names, or the device at a list position into a filter.
 * ListCompressors and CreateCompressorAt both open the category through OpenCategory and put each
 * device they reach to Listed, so a device refused by one is refused by the other and takes up no
 * position. Nothing is kept here between calls: a position is counted afresh over the devices
 * enumerated at that moment.
 */
#include "codecs/compressor_devices.h"

#include "engine/interface_holder.h"
#include "platform/com/guid_text.h"
#include "platform/win32/codepage.h"

namespace {

// Reads a string property; the caller owns the BSTR.
BSTR ReadString(IPropertyBag* bag, LPCOLESTR name) {
    VARIANT value;
    VariantInit(&value);
    // The type set here asks the bag for a string; an answer of another type is cleared and counts
    // as unreadable.
    value.vt = VT_BSTR;
    if (FAILED(bag->Read(name, &value, nullptr)) || value.vt != VT_BSTR) {
        VariantClear(&value);
        return nullptr;
    }
    return value.bstrVal;  // handed over: no VariantClear
}

// Whether the device passes the list's tests; fills its name when asked.
bool Listed(IMoniker* device, CompressorKind kind, std::string* name) {
    InterfaceHolder<IPropertyBag> bag;
    if (FAILED(device->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) || !bag)
        return false;
    BSTR friendly = ReadString(bag.get(), u"FriendlyName");
    if (!friendly) return false;
    if (name) {
        // Twice the character count plus 2 bytes holds any result in code page 936.
        int units = static_cast<int>(SysStringLen(friendly));
        std::string text(2 * units + 2, '\0');
        // With an explicit length no terminator is written, so n is the exact byte count. A failed
        // conversion gives an empty name, yet the device stays listed: creation asks for no name,
        // and its count must not differ.
        int n = WideCharToMultiByte(CP_ACP, 0, friendly, units, text.data(),
                                    static_cast<int>(text.size()), nullptr, nullptr);
        text.resize(n > 0 ? n : 0);
        *name = text;
    }
    SysFreeString(friendly);
    if (kind == CompressorKind::Audio) {
        BSTR clsidText = ReadString(bag.get(), u"CLSID");
        if (!clsidText) return false;
        CLSID clsid;
        bool parsed = SUCCEEDED(CLSIDFromString(clsidText, &clsid));
        SysFreeString(clsidText);
        if (!parsed) return false;
    }
    return true;
}

// The category's devices, or why there are none.
DeviceWalk OpenCategory(CompressorKind kind, InterfaceHolder<IEnumMoniker>& devices,
                        HRESULT* status) {
    InterfaceHolder<ICreateDevEnum> enumerator;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  ICreateDevEnum::Iid(), enumerator.OutVoid());
    if (FAILED(hr) || !enumerator) {
        // Success without an object still needs a failing status, so E_FAIL stands in.
        if (status) *status = FAILED(hr) ? hr : E_FAIL;
        return DeviceWalk::NoDeviceEnumerator;
    }
    hr = enumerator->CreateClassEnumerator(CompressorCategory(kind), devices.Out(), 0);
    if (FAILED(hr)) {
        if (status) *status = hr;
        return DeviceWalk::NoCategoryEnumerator;
    }
    // An empty category is reported as a success (S_FALSE) with no enumerator, so FAILED alone
    // would miss it.
    if (!devices) return DeviceWalk::EmptyCategory;
    devices->Reset();
    return DeviceWalk::Done;
}

}  // namespace

const CLSID& CompressorCategory(CompressorKind kind) {
    return kind == CompressorKind::Video ? CLSID_VideoCompressorCategory
                                         : CLSID_AudioCompressorCategory;
}

DeviceWalk ListCompressors(CompressorKind kind, std::vector<std::string>* names, HRESULT* status) {
    InterfaceHolder<IEnumMoniker> devices;
    DeviceWalk opened = OpenCategory(kind, devices, status);
    if (opened != DeviceWalk::Done) return opened;
    InterfaceHolder<IMoniker> device;
    while (devices->Next(1, device.Out(), nullptr) == S_OK && device) {
        std::string name;
        // Equal names are all kept; dropping one would shift the positions after it.
        if (Listed(device.get(), kind, &name)) names->push_back(name);
    }
    return DeviceWalk::Done;
}

DeviceWalk CreateCompressorAt(CompressorKind kind, LONG position, IBaseFilter** slot) {
    *slot = nullptr;
    InterfaceHolder<IEnumMoniker> devices;
    DeviceWalk opened = OpenCategory(kind, devices, nullptr);
    if (opened != DeviceWalk::Done) return opened;
    // Without this test a negative position would bind the first listed device, as 0 < -1 is
    // false.
    if (position < 0) return DeviceWalk::PositionNotFound;
    InterfaceHolder<IMoniker> device;
    LONG index = 0;
    while (devices->Next(1, device.Out(), nullptr) == S_OK && device) {
        if (!Listed(device.get(), kind, nullptr)) continue;
        // For position 2 the listed devices see index 0, 1 and 2: the first two are skipped and
        // the third is bound. Unlisted ones never reach this count.
        if (index++ < position) continue;
        HRESULT hr = device->BindToObject(nullptr, nullptr, IBaseFilter::Iid(),
                                          reinterpret_cast<void**>(slot));
        if (FAILED(hr) || !*slot) {
            if (*slot) (*slot)->Release();
            *slot = nullptr;
            return DeviceWalk::BindFailed;
        }
        return DeviceWalk::Done;
    }
    return DeviceWalk::PositionNotFound;
}
