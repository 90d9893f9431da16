/*
 * Finds pins by having filters enumerate them. PinAt counts the pins of one direction within a
 * single filter, and InputPinAt and OutputPinAt pass its result on without a reference.
 * FindUpstreamOutputPin crosses connections instead, and its count n runs on over the filters it
 * passes rather than starting again at each. FilterOf and FirstTypeHasMajor serve that walk,
 * giving a pin's filter and direction and testing what it offers.
 */
#include "engine/pin_routines.h"

#include "engine/interface_holder.h"
#include "engine/media_type_record.h"

namespace {

// No valid direction: a pin whose direction query fails never matches.
constexpr PIN_DIRECTION kNoDirection = static_cast<PIN_DIRECTION>(3);

// The filter a pin belongs to, with a reference of our own for the time we use it.
InterfaceHolder<IBaseFilter> FilterOf(IPin* pin, PIN_DIRECTION* direction) {
    PIN_INFO info{};
    InterfaceHolder<IBaseFilter> filter;
    if (SUCCEEDED(pin->QueryPinInfo(&info))) {
        // QueryPinInfo hands over a counted filter; the holder takes its own reference before that
        // one is given back, so the filter cannot die in between.
        filter = InterfaceHolder<IBaseFilter>(info.pFilter);
        if (direction) *direction = info.dir;
        if (info.pFilter) info.pFilter->Release();
    }
    return filter;
}

// Whether the first media type the pin offers has `majorType`.
bool FirstTypeHasMajor(IPin* pin, const GUID& majorType) {
    InterfaceHolder<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.Out())) || !types) return false;
    AM_MEDIA_TYPE* first = nullptr;
    ULONG fetched = 0;
    bool match = false;
    // Next does not answer S_OK when the pin offers no type, so match stays false; destroying a
    // null type does nothing.
    if (types->Next(1, &first, &fetched) == S_OK && first) match = first->majortype == majorType;
    DestroyMediaType(first);
    return match;
}

}  // namespace

HRESULT PinAt(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!filter) return E_POINTER;
    InterfaceHolder<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.Out());
    if (FAILED(hr)) return hr;
    if (!pins) return E_FAIL;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK && pin) {
        PIN_DIRECTION found = kNoDirection;
        pin->QueryDirection(&found);
        if (found == direction) {
            if (n == 0) {
                *out = pin;  // keeps the enumerator's reference
                return S_OK;
            }
            // With n = 1 and pins listed as in, out, in, a search for inputs counts the first,
            // skips the output and returns the third.
            --n;
        }
        pin->Release();
        pin = nullptr;
    }
    return E_FAIL;
}

namespace {
IPin* BorrowedPinAt(IBaseFilter* filter, PIN_DIRECTION direction, int n) {
    IPin* pin = nullptr;
    if (FAILED(PinAt(filter, direction, n, &pin)) || !pin) return nullptr;
    pin->Release();
    return pin;
}
}  // namespace

IPin* InputPinAt(IBaseFilter* filter, int n) {
    return BorrowedPinAt(filter, PINDIR_INPUT, n);
}
IPin* OutputPinAt(IBaseFilter* filter, int n) {
    return BorrowedPinAt(filter, PINDIR_OUTPUT, n);
}

HRESULT FindUpstreamOutputPin(IPin* start, GUID majorType, int n, IPin** out) {
    if (!out) return E_POINTER;
    InterfaceHolder<IPin> current(start);
    while (current) {
        InterfaceHolder<IBaseFilter> filter = FilterOf(current.get(), nullptr);
        // Emptied before the pins are listed, so a filter without inputs ends the walk instead of
        // being visited again.
        current.Empty();
        if (!filter) break;

        InterfaceHolder<IEnumPins> pins;
        if (FAILED(filter->EnumPins(pins.Out())) || !pins) return S_OK;

        InterfaceHolder<IPin> pin;
        ULONG fetched = 0;
        while (pins->Next(1, pin.Out(), &fetched) == S_OK && pin) {
            PIN_DIRECTION direction = kNoDirection;
            FilterOf(pin.get(), &direction);
            if (direction == PINDIR_INPUT) {
                // The last input listed decides where the walk goes, connected or not.
                InterfaceHolder<IPin> upstream;
                // An unconnected input leaves upstream null; unless a later input replaces it, the
                // walk ends after this filter's remaining pins.
                pin->ConnectedTo(upstream.Out());
                current = std::move(upstream);
            } else if (direction == PINDIR_OUTPUT && FirstTypeHasMajor(pin.get(), majorType)) {
                if (n == 0) {
                    pin->AddRef();
                    *out = pin.get();
                    return S_OK;
                }
                --n;
            }
        }
    }
    return E_FAIL;
}
