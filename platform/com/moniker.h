// Property bags and monikers, as far as the device enumeration uses them: a moniker
// names one device, BindToStorage opens its property bag ("FriendlyName", "CLSID"),
// BindToObject creates the device's object. com::PropertyBag and com::DeviceMoniker are
// the in-memory implementations the platform hands out.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/com/variant.h"

inline constexpr IID IID_IPropertyBag = {
    0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IErrorLog = {
    0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IBindCtx = {
    0x0000000E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMoniker = {
    0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumMoniker = {
    0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

TESVANO_INTERFACE(IErrorLog, IUnknown, IID_IErrorLog)
virtual HRESULT AddError(LPCOLESTR propName, void* excepInfo) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IBindCtx, IUnknown, IID_IBindCtx)
TESVANO_INTERFACE_END

// Read: with var->vt VT_EMPTY the stored type is returned; with another type asked for,
// the value is given in that type or DISP_E_TYPEMISMATCH. A missing name: E_INVALIDARG.
// The caller owns what lands in *var (VariantClear / SysFreeString).
TESVANO_INTERFACE(IPropertyBag, IUnknown, IID_IPropertyBag)
virtual HRESULT Read(LPCOLESTR propName, VARIANT* var, IErrorLog* errorLog) = 0;
virtual HRESULT Write(LPCOLESTR propName, VARIANT* var) = 0;
TESVANO_INTERFACE_END

// Only the operations the device enumeration relies on.
TESVANO_INTERFACE(IMoniker, IUnknown, IID_IMoniker)
virtual HRESULT BindToObject(IBindCtx* bc, IMoniker* toLeft, REFIID riid, void** ppv) = 0;
virtual HRESULT BindToStorage(IBindCtx* bc, IMoniker* toLeft, REFIID riid, void** ppv) = 0;
virtual HRESULT GetDisplayName(IBindCtx* bc, IMoniker* toLeft, LPOLESTR* name) = 0;
TESVANO_INTERFACE_END

// Next hands out references the caller owns; S_FALSE when fewer than asked were left.
TESVANO_INTERFACE(IEnumMoniker, IUnknown, IID_IEnumMoniker)
virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* fetched) = 0;
virtual HRESULT Skip(ULONG celt) = 0;
virtual HRESULT Reset() = 0;
virtual HRESULT Clone(IEnumMoniker** out) = 0;
TESVANO_INTERFACE_END

namespace com {

// A property bag kept in memory; safe to read from several threads.
class PropertyBag : public Object<IPropertyBag> {
  public:
    HRESULT Read(LPCOLESTR propName, VARIANT* var, IErrorLog* errorLog) override;
    HRESULT Write(LPCOLESTR propName, VARIANT* var) override;
    // Convenience for the platform's own setup.
    void SetString(std::u16string_view name, std::u16string_view value);
    void SetInt(std::u16string_view name, LONG value);

  protected:
    ~PropertyBag() override;

  private:
    std::mutex lock_;
    std::map<std::u16string, VARIANT> values_;
};

// A moniker over a property bag and a factory that creates the named object.
class DeviceMoniker : public Object<IMoniker> {
  public:
    DeviceMoniker(Ptr<PropertyBag> bag, Factory factory, std::u16string displayName);
    HRESULT BindToObject(IBindCtx* bc, IMoniker* toLeft, REFIID riid, void** ppv) override;
    HRESULT BindToStorage(IBindCtx* bc, IMoniker* toLeft, REFIID riid, void** ppv) override;
    HRESULT GetDisplayName(IBindCtx* bc, IMoniker* toLeft, LPOLESTR* name) override;

  private:
    Ptr<PropertyBag> bag_;
    Factory factory_;
    std::u16string displayName_;
};

// Enumerates a fixed list of monikers in order.
class MonikerEnum : public Object<IEnumMoniker> {
  public:
    explicit MonikerEnum(std::vector<Ptr<IMoniker>> items, std::size_t pos = 0);
    HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* fetched) override;
    HRESULT Skip(ULONG celt) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMoniker** out) override;

  private:
    std::mutex lock_;
    std::vector<Ptr<IMoniker>> items_;
    std::size_t pos_;
};

}  // namespace com
