// A hand-built filter for the pin routines' edge cases that no real filter shows: pins
// in any direction order, pins offering several media types, a filter that cannot list
// its pins, inputs wired to any output. Only what the routines call does anything.
#pragma once

#include <string>
#include <vector>

#include "engine/media_type_record.h"
#include "platform/dshow/dshow.h"

namespace harness {

// Declared early because pins point back to their filter; the two pin methods that need the full
// type or StubTypes are defined at the end.
class StubFilter;

class StubPin final : public com::Object<IPin> {
  public:
    StubPin(StubFilter* owner, PIN_DIRECTION dir, std::vector<GUID> majors)
        : owner_(owner), dir_(dir), majors_(std::move(majors)) {}
    // Wires one side only: the upstream pin is not told, and no media type is agreed. The pin
    // keeps a reference to its upstream pin.
    void Wire(IPin* upstream) { upstream_ = com::Ptr<IPin>(upstream); }

    HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    // The caller gets its own reference and must release it. An unwired pin hands out null with
    // VFW_E_NOT_CONNECTED.
    HRESULT ConnectedTo(IPin** pin) override {
        *pin = upstream_.get();
        if (!*pin) return VFW_E_NOT_CONNECTED;
        (*pin)->AddRef();
        return S_OK;
    }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override {
        *dir = dir_;
        return S_OK;
    }
    HRESULT QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return S_FALSE; }
    HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  private:
    // Not counted on purpose of ownership: the filter holds its pins, so a counted pointer back
    // would form a cycle that never frees. The filter must therefore outlive any use of its pins
    // that reaches the owner.
    StubFilter* owner_;
    PIN_DIRECTION dir_;
    std::vector<GUID> majors_;
    com::Ptr<IPin> upstream_;
};

class StubTypes final : public com::Object<IEnumMediaTypes> {
  public:
    explicit StubTypes(std::vector<GUID> majors) : majors_(std::move(majors)) {}
    // Hands out up to `count` types, each a record from CoTaskMemAlloc that the caller must free.
    // With two types and a count of 1, the calls return S_OK, S_OK and then S_FALSE with nothing
    // fetched.
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && next_ < majors_.size()) {
            auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
            *mt = AM_MEDIA_TYPE{};
            // Only the major type is filled in; the other fields stay zero, so there is no format
            // block or object to free.
            mt->majortype = majors_[next_++];
            types[n++] = mt;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMediaTypes**) override { return E_NOTIMPL; }

  private:
    std::vector<GUID> majors_;
    std::size_t next_ = 0;
};

class StubPins final : public com::Object<IEnumPins> {
  public:
    // The list is a copy with its own references, so pins added to the filter later do not show up
    // in an enumeration already begun.
    explicit StubPins(std::vector<com::Ptr<StubPin>> pins) : pins_(std::move(pins)) {}
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && next_ < pins_.size()) {
            // The index moves on only in the next line, so both lines work on the same slot; the
            // added reference belongs to the caller.
            pins[n] = pins_[next_++].get();
            pins[n++]->AddRef();
        }
        if (fetched) *fetched = n;
        // A short batch gives S_FALSE even when some pins were delivered, so `fetched` tells how
        // many to release.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumPins**) override { return E_NOTIMPL; }

  private:
    std::vector<com::Ptr<StubPin>> pins_;
    std::size_t next_ = 0;
};

class StubFilter final : public com::Object<IBaseFilter> {
  public:
    // Adds a pin offering media types of these major types, in this order.
    StubPin* AddPin(PIN_DIRECTION dir, std::vector<GUID> majors = {}) {
        // The returned pointer is borrowed, and the filter keeps the only lasting reference. It
        // stays valid when the vector grows, because only the smart pointers move, not the pins.
        pins_.push_back(com::Make<StubPin>(this, dir, std::move(majors)));
        return pins_.back().get();
    }
    // There is no way back: from this call on, each EnumPins of this filter fails with
    // E_UNEXPECTED and a null enumerator.
    void FailEnumPins() { failEnum_ = true; }

    HRESULT EnumPins(IEnumPins** out) override {
        if (failEnum_) {
            *out = nullptr;
            return E_UNEXPECTED;
        }
        *out = com::Make<StubPins>(pins_).detach();
        // detach passes the new enumerator's reference to the caller without releasing it.
        return S_OK;
    }
    HRESULT FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
    HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT Stop() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT GetState(DWORD, FILTER_STATE* s) override {
        *s = State_Stopped;
        return S_OK;
    }
    HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT GetSyncSource(IReferenceClock** c) override {
        *c = nullptr;
        return S_OK;
    }
    HRESULT GetClassID(CLSID* c) override {
        *c = GUID_NULL;
        return S_OK;
    }

  private:
    std::vector<com::Ptr<StubPin>> pins_;
    bool failEnum_ = false;
};

inline HRESULT StubPin::QueryPinInfo(PIN_INFO* info) {
    *info = PIN_INFO{};
    info->pFilter = owner_;
    // The caller receives a counted filter pointer in pFilter and has to release it, or the filter
    // leaks.
    owner_->AddRef();
    info->dir = dir_;
    return S_OK;
}

inline HRESULT StubPin::EnumMediaTypes(IEnumMediaTypes** out) {
    *out = com::Make<StubTypes>(majors_).detach();
    return S_OK;
}

}  // namespace harness
