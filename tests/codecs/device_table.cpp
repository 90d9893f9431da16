/*
 * Puts a described Machine behind CLSID_SystemDeviceEnum. ScopedMachine picks what the class table
 * does for that class; when the enumerator is present, TestDeviceEnum turns a category's devices
 * into TestMonikers, which hand out a property bag through BindToStorage and a filter through
 * BindToObject. The description is copied at each step, so the enumerator and monikers never refer
 * back to the test's own objects.
 */
#include "device_table.h"

#include "platform/com/guid_text.h"
#include "platform/com/moniker.h"
#include "platform/dshow/class_factories.h"

namespace devtest {
namespace {

class TestMoniker : public com::Object<IMoniker> {
  public:
    explicit TestMoniker(Device device) : device_(std::move(device)) {}
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (!device_.makes) return E_FAIL;
        return CoCreateInstance(*device_.makes, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // Independent of `makes`: a device can have a readable bag and still fail to bind, or the
        // reverse.
        if (device_.bagFails) return E_FAIL;
        auto bag = com::Make<com::PropertyBag>();
        if (device_.name) bag->SetString(u"FriendlyName", *device_.name);
        if (device_.clsid) bag->SetString(u"CLSID", *device_.clsid);
        return bag->QueryInterface(riid, ppv);
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }

  private:
    Device device_;
};

class TestDeviceEnum : public com::Object<ICreateDevEnum> {
  public:
    explicit TestDeviceEnum(const Machine& machine) : machine_(machine) {}
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
        *out = nullptr;
        const Category* c = category == CLSID_VideoCompressorCategory   ? &machine_.video
                            : category == CLSID_AudioCompressorCategory ? &machine_.audio
                                                                        : nullptr;
        // S_FALSE still passes SUCCEEDED, so a caller has to notice the null `*out`. Mode Devices
        // with no devices differs: it returns S_OK and an enumerator over nothing.
        if (!c || c->mode == CategoryMode::Empty) return S_FALSE;
        if (c->mode == CategoryMode::Fails) return E_OUTOFMEMORY;
        std::vector<com::Ptr<IMoniker>> monikers;
        for (const Device& d : c->devices) {
            auto m = com::Make<TestMoniker>(d);
            monikers.emplace_back(m.get());
        }
        *out = new com::MonikerEnum(std::move(monikers));
        return S_OK;
    }

  private:
    Machine machine_;
};

}  // namespace

ScopedMachine::ScopedMachine(Machine machine) {
    switch (machine.enumerator) {
        case EnumeratorMode::Absent:
            com::UnregisterClass(CLSID_SystemDeviceEnum);
            break;
        case EnumeratorMode::CreationFails:
            // Unlike Absent, the class is registered here and its factory runs, but reports
            // E_OUTOFMEMORY.
            com::RegisterClass(CLSID_SystemDeviceEnum, [](REFIID, void** ppv) {
                *ppv = nullptr;
                return E_OUTOFMEMORY;
            });
            break;
        case EnumeratorMode::Present:
            com::RegisterClass(CLSID_SystemDeviceEnum, [machine](REFIID riid, void** ppv) {
                auto e = com::Make<TestDeviceEnum>(machine);
                return e->QueryInterface(riid, ppv);
            });
            break;
    }
}

ScopedMachine::~ScopedMachine() {
    // Registers the framework's factory whatever the mode was, not the entry found at
    // construction, so an inner ScopedMachine would end an outer one's effect too.
    com::RegisterClass(CLSID_SystemDeviceEnum, dshow::CreateSystemDeviceEnum);
}

Device Good(const char16_t* name, const CLSID& clsid) {
    return Device{name, com::GuidToString(clsid), false, clsid};
}

std::optional<CLSID> ClassOf(IBaseFilter* filter) {
    if (!filter) return std::nullopt;
    CLSID clsid{};
    filter->GetClassID(&clsid);
    return clsid;
}

}  // namespace devtest
