// In-memory property bags, device monikers and their enumerator.
#include "platform/com/moniker.h"

namespace com {

PropertyBag::~PropertyBag() {
    // VARIANT is a plain structure that frees nothing itself, so the strings held by the map are
    // released here.
    for (auto& [name, v] : values_) VariantClear(&v);
}

HRESULT PropertyBag::Read(LPCOLESTR propName, VARIANT* var, IErrorLog*) {
    if (!propName || !var) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    auto it = values_.find(std::u16string(propName));
    if (it == values_.end()) return E_INVALIDARG;
    const VARIANT& stored = it->second;
    // The requested type is taken from var before VariantInit overwrites it.
    VARTYPE wanted = var->vt;
    if (wanted != VT_EMPTY && wanted != stored.vt) {
        // Only the conversions a device bag's readers use: integers widen among themselves.
        bool intStored = stored.vt == VT_I4 || stored.vt == VT_UI4 || stored.vt == VT_INT;
        bool intWanted = wanted == VT_I4 || wanted == VT_UI4 || wanted == VT_INT;
        if (!(intStored && intWanted)) return DISP_E_TYPEMISMATCH;
        // The 32 bits are passed on unchanged with no range check: a VT_UI4 of 0xFFFFFFFF read as
        // VT_I4 is -1.
        LONG value = stored.lVal;
        VariantInit(var);
        var->vt = wanted;
        var->lVal = value;
        return S_OK;
    }
    // The type in var is only a request and its value may be garbage, so it is reset before
    // VariantCopy, which would otherwise free it. A value the caller still owned there would leak.
    VariantInit(var);
    return VariantCopy(var, &stored);
}

HRESULT PropertyBag::Write(LPCOLESTR propName, VARIANT* var) {
    if (!propName || !var) return E_POINTER;
    VARIANT copy;
    VariantInit(&copy);
    // The copy is made before the lock is taken, and a failure leaves the stored value as it was.
    HRESULT hr = VariantCopy(&copy, var);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> g(lock_);
    auto [it, inserted] = values_.try_emplace(std::u16string(propName), copy);
    // try_emplace leaves an existing entry alone, so the old value is freed before the new one
    // replaces it. Either way the map takes over what copy holds, so copy must not be cleared
    // here.
    if (!inserted) {
        VariantClear(&it->second);
        it->second = copy;
    }
    return S_OK;
}

void PropertyBag::SetString(std::u16string_view name, std::u16string_view value) {
    Variant v;
    v.get()->vt = VT_BSTR;
    v.get()->bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    // A string_view need not end in a zero, which Write relies on, hence the temporary string.
    std::u16string n(name);
    Write(n.c_str(), v.get());
}

void PropertyBag::SetInt(std::u16string_view name, LONG value) {
    Variant v;
    v.get()->vt = VT_I4;
    v.get()->lVal = value;
    std::u16string n(name);
    Write(n.c_str(), v.get());
}

DeviceMoniker::DeviceMoniker(Ptr<PropertyBag> bag, Factory factory, std::u16string displayName)
    : bag_(std::move(bag)), factory_(std::move(factory)), displayName_(std::move(displayName)) {}

HRESULT DeviceMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!factory_) return E_FAIL;
    HRESULT hr = factory_(riid, ppv);
    // Whatever a failing factory left behind is wiped, so callers never see a pointer together
    // with an error.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

HRESULT DeviceMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!bag_) return E_FAIL;
    // Every binding reaches the same bag, so a value written through one is seen by the others.
    return bag_->QueryInterface(riid, ppv);
}

HRESULT DeviceMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
    if (!name) return E_POINTER;
    // The extra unit carries the terminating zero. The caller frees the block with CoTaskMemFree.
    std::size_t bytes = (displayName_.size() + 1) * sizeof(OLECHAR);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, displayName_.c_str(), bytes);
    *name = out;
    return S_OK;
}

// pos must not exceed the number of items, since Skip subtracts it from the size.
MonikerEnum::MonikerEnum(std::vector<Ptr<IMoniker>> items, std::size_t pos)
    : items_(std::move(items)), pos_(pos) {}

HRESULT MonikerEnum::Next(ULONG celt, IMoniker** rgelt, ULONG* fetched) {
    // Without fetched a caller could not tell how many of several were delivered, so it may be
    // null only when at most one is asked for.
    if (!rgelt || (celt > 1 && !fetched)) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    ULONG n = 0;
    while (n < celt && pos_ < items_.size()) {
        rgelt[n] = items_[pos_++].get();
        // The list keeps its own reference; this one belongs to the caller.
        rgelt[n]->AddRef();
        ++n;
    }
    if (fetched) *fetched = n;
    // With 3 items and position 2, asking for 2 delivers 1 and gives S_FALSE.
    return n == celt ? S_OK : S_FALSE;
}

HRESULT MonikerEnum::Skip(ULONG celt) {
    std::lock_guard<std::mutex> g(lock_);
    std::size_t left = items_.size() - pos_;
    // Comparing with what is left avoids an overflow of the position; skipping too far parks it at
    // the end.
    if (celt > left) {
        pos_ = items_.size();
        return S_FALSE;
    }
    pos_ += celt;
    return S_OK;
}

HRESULT MonikerEnum::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    pos_ = 0;
    return S_OK;
}

HRESULT MonikerEnum::Clone(IEnumMoniker** out) {
    if (!out) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *out = new MonikerEnum(items_, pos_);
    return S_OK;
}

}  // namespace com
