// Intelligent connect: when two pins do not connect directly, insert intermediate
// filters from a table (splitter for a byte stream, decoders for compressed streams,
// the colour converter to RGB24) and recurse from their outputs, backing out of every
// attempt that does not reach the target.
#include <functional>

#include "platform/dshow/dshow.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filters.h"

namespace dshow {
namespace {

struct Intermediate {
    const char16_t* name;
    HRESULT (*create)(IBaseFilter**);
};
const Intermediate kIntermediates[] = {
    {u"Splitter", CreateSplitter},
    {u"Video Decoder", CreateVideoDecoder},
    {u"Colour Converter", CreateColourConverter},
    {u"Audio Decoder", CreateAudioDecoder},
};
constexpr int kMaxDepth = 5;

// Whether any type `out` offers is accepted by some input pin of `filter`.
bool AcceptsAnyOf(IBaseFilter* filter, IPin* out, IPin** inputFound) {
    com::Ptr<IEnumMediaTypes> types;
    if (FAILED(out->EnumMediaTypes(types.put())) || !types) return false;
    std::vector<MediaType> offered;
    AM_MEDIA_TYPE* t = nullptr;
    while (types->Next(1, &t, nullptr) == S_OK) {
        offered.emplace_back(*t);
        DeleteMediaType(t);
    }
    com::Ptr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put()))) return false;
    IPin* p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        auto pin = com::Ptr<IPin>::Adopt(p);
        PIN_DIRECTION d;
        if (FAILED(pin->QueryDirection(&d)) || d != PINDIR_INPUT) continue;
        for (const MediaType& m : offered)
            if (pin->QueryAccept(&m.get()) == S_OK) {
                *inputFound = pin.detach();
                return true;
            }
    }
    return false;
}

}  // namespace

HRESULT FilterGraph::ConnectRecursive(IPin* out, IPin* in, int depth) {
    if (out->Connect(in, nullptr) == S_OK) return S_OK;
    if (depth >= kMaxDepth) return VFW_E_CANNOT_CONNECT;
    for (const Intermediate& kind : kIntermediates) {
        com::Ptr<IBaseFilter> filter;
        if (FAILED(kind.create(filter.put()))) continue;
        com::Ptr<IPin> filterIn;
        if (!AcceptsAnyOf(filter.get(), out, filterIn.put())) continue;
        if (FAILED(AddFilter(filter.get(), kind.name))) continue;
        if (out->Connect(filterIn.get(), nullptr) == S_OK) {
            // Try the new filter's outputs in order; the first that reaches `in` wins and
            // the others stay free (a splitter's audio pin, for a later connection).
            com::Ptr<IEnumPins> pins;
            std::vector<com::Ptr<IPin>> outputs;
            if (SUCCEEDED(filter->EnumPins(pins.put()))) {
                IPin* p = nullptr;
                while (pins->Next(1, &p, nullptr) == S_OK) {
                    auto pin = com::Ptr<IPin>::Adopt(p);
                    PIN_DIRECTION d;
                    if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_OUTPUT)
                        outputs.push_back(pin);
                }
            }
            for (auto& o : outputs)
                if (ConnectRecursive(o.get(), in, depth + 1) == S_OK) return S_OK;
        }
        // Back out: RemoveFilter disconnects every pin of the filter (and, through the
        // recursion's own backing out, nothing further downstream is left behind).
        RemoveFilter(filter.get());
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::Connect(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    PIN_DIRECTION d1, d2;
    if (FAILED(out->QueryDirection(&d1)) || FAILED(in->QueryDirection(&d2))) return E_FAIL;
    if (d1 != PINDIR_OUTPUT || d2 != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    }
    com::Ptr<IPin> peer;
    if (out->ConnectedTo(peer.put()) == S_OK) return VFW_E_ALREADY_CONNECTED;
    if (in->ConnectedTo(peer.put()) == S_OK) return VFW_E_ALREADY_CONNECTED;
    return ConnectRecursive(out, in, 0);
}

}  // namespace dshow
