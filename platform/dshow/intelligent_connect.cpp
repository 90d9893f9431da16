// Intelligent connect: when two pins do not connect directly, insert intermediate
// filters from a table (splitter for a byte stream, decoders for compressed streams,
// the colour converter to RGB24) and recurse from their outputs, backing out of every
// attempt that does not reach the target.
#include <functional>
#include <string>
#include <vector>

#include "platform/dshow/describe.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filters.h"
#include "platform/win32/codepage.h"
#include "platform/win32/log.h"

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

using win32::log::Category;

std::vector<MediaType> OfferedTypes(IPin* out) {
    std::vector<MediaType> offered;
    com::Ptr<IEnumMediaTypes> types;
    if (FAILED(out->EnumMediaTypes(types.put())) || !types) return offered;
    AM_MEDIA_TYPE* t = nullptr;
    while (types->Next(1, &t, nullptr) == S_OK) {
        offered.emplace_back(*t);
        DeleteMediaType(t);
    }
    return offered;
}

std::string TypeList(const std::vector<MediaType>& types) {
    if (types.empty()) return "no type";
    std::string list;
    for (const MediaType& m : types)
        list += (list.empty() ? "" : ", ") + DescribeMediaType(m.get());
    return list;
}

// Whether any type `out` offers is accepted by some input pin of `filter`.
bool AcceptsAnyOf(IBaseFilter* filter, IPin* out, IPin** inputFound) {
    const std::vector<MediaType> offered = OfferedTypes(out);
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

HRESULT FilterGraph::ConnectRecursive(IPin* out, IPin* in, int depth,
                                      std::vector<std::string>* trail) {
    TakeRefusal();
    const HRESULT direct = out->Connect(in, nullptr);
    if (direct == S_OK) return S_OK;
    const std::string from = PinLabel(out);
    const std::string why = TakeRefusal();
    const std::string attempt = from + " (" + TypeList(OfferedTypes(out)) + ") -> " + PinLabel(in) +
                                ": refused, " + StatusName(direct) +
                                (why.empty() ? "" : ": " + why);
    win32::log::Debug(Category::Connect, "%s", attempt.c_str());
    trail->push_back(attempt);
    if (depth >= kMaxDepth) return VFW_E_CANNOT_CONNECT;
    for (const Intermediate& kind : kIntermediates) {
        const std::string name = win32::Utf16ToUtf8(kind.name);
        com::Ptr<IBaseFilter> filter;
        if (FAILED(kind.create(filter.put()))) continue;
        com::Ptr<IPin> filterIn;
        if (!AcceptsAnyOf(filter.get(), out, filterIn.put())) {
            win32::log::Trace(Category::Connect, "%s: %s takes none of its types", from.c_str(),
                              name.c_str());
            continue;
        }
        if (const HRESULT added = AddFilter(filter.get(), kind.name); FAILED(added)) {
            trail->push_back(name + ": cannot be added, " + StatusName(added));
            continue;
        }
        if (const HRESULT joined = out->Connect(filterIn.get(), nullptr); joined != S_OK) {
            const std::string reason = TakeRefusal();
            const std::string refused = from + " -> " + name + ": refused, " + StatusName(joined) +
                                        (reason.empty() ? "" : ": " + reason);
            win32::log::Debug(Category::Connect, "%s", refused.c_str());
            trail->push_back(refused);
        } else {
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
                if (ConnectRecursive(o.get(), in, depth + 1, trail) == S_OK) return S_OK;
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
    std::vector<std::string> trail;
    const std::string errorBefore = win32::log::LastError();
    const HRESULT hr = ConnectRecursive(out, in, 0, &trail);
    if (hr == S_OK) {
        win32::log::Info(Category::Connect, "connected %s -> %s", PinLabel(out).c_str(),
                         PinLabel(in).c_str());
        return S_OK;
    }
    std::string tried;
    for (const std::string& t : trail) tried += "; " + t;
    // A filter that failed on the way (a splitter that cannot read the file) logged the
    // cause itself; it is the cause of this failure too.
    if (const std::string error = win32::log::LastError(); error != errorBefore)
        tried += "; because " + error;
    win32::log::Error(Category::Connect, "cannot connect %s to %s%s", PinLabel(out).c_str(),
                      PinLabel(in).c_str(), tried.c_str());
    return hr;
}

}  // namespace dshow
