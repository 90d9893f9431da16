// Snapshot enumerators.
#include "platform/dshow/enumerators.h"

namespace dshow {
namespace {

// Walks a fixed list of pins, media types or filters for a COM caller. Each enumerator owns its
// list and a position that stays between 0 and the list's size, and its mutex guards the position.
// NextRefs and SkipItems take that mutex themselves, so a method that calls them must not already
// hold it. Pins and filters go out as the shared object with one added reference, which the caller
// releases, while media types go out as separate copies.
template <class T, class Items>
HRESULT NextRefs(std::mutex& lock, Items& items, std::size_t& pos, ULONG count, T** out,
                 ULONG* fetched) {
    // The count may be left out only when at most one item is asked for, because the return code
    // alone then tells whether it arrived.
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    std::lock_guard<std::mutex> g(lock);
    ULONG n = 0;
    while (n < count && pos < items.size()) {
        out[n] = items[pos++].get();
        out[n]->AddRef();
        ++n;
    }
    if (fetched) *fetched = n;
    // With 3 items left and 5 asked for, 3 are delivered and the result is S_FALSE. Asking for 0
    // gives S_OK even at the end.
    return n == count ? S_OK : S_FALSE;
}

template <class Items>
HRESULT SkipItems(std::mutex& lock, Items& items, std::size_t& pos, ULONG count) {
    std::lock_guard<std::mutex> g(lock);
    // With 5 items and the position at 3, skipping 2 lands on 5 with S_OK, while skipping 3 also
    // stops at 5 but gives S_FALSE.
    if (count > items.size() - pos) {
        pos = items.size();
        return S_FALSE;
    }
    pos += count;
    return S_OK;
}

}  // namespace

PinEnum::PinEnum(std::vector<com::Ptr<IPin>> pins, std::size_t pos)
    : items_(std::move(pins)), pos_(pos) {}
HRESULT PinEnum::Next(ULONG count, IPin** pins, ULONG* fetched) {
    return NextRefs(lock_, items_, pos_, count, pins, fetched);
}
HRESULT PinEnum::Skip(ULONG count) {
    return SkipItems(lock_, items_, pos_, count);
}
HRESULT PinEnum::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    pos_ = 0;
    return S_OK;
}
HRESULT PinEnum::Clone(IEnumPins** out) {
    if (!out) return E_POINTER;
    // The lock keeps the position steady while it is copied. The clone then advances on its own.
    std::lock_guard<std::mutex> g(lock_);
    *out = new PinEnum(items_, pos_);
    return S_OK;
}

MediaTypeEnum::MediaTypeEnum(std::vector<MediaType> types, std::size_t pos)
    : items_(std::move(types)), pos_(pos) {}
HRESULT MediaTypeEnum::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (!types || (count > 1 && !fetched)) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
        AM_MEDIA_TYPE* copy = CreateMediaTypeCopy(items_[pos_].get());
        // A failed copy ends the run before the position moves, so the same type comes up again on
        // the next call.
        if (!copy) break;
        ++pos_;
        types[n++] = copy;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}
HRESULT MediaTypeEnum::Skip(ULONG count) {
    return SkipItems(lock_, items_, pos_, count);
}
HRESULT MediaTypeEnum::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    pos_ = 0;
    return S_OK;
}
HRESULT MediaTypeEnum::Clone(IEnumMediaTypes** out) {
    if (!out) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *out = new MediaTypeEnum(items_, pos_);
    return S_OK;
}

FilterEnum::FilterEnum(std::vector<com::Ptr<IBaseFilter>> filters, std::size_t pos)
    : items_(std::move(filters)), pos_(pos) {}
HRESULT FilterEnum::Next(ULONG count, IBaseFilter** filters, ULONG* fetched) {
    return NextRefs(lock_, items_, pos_, count, filters, fetched);
}
HRESULT FilterEnum::Skip(ULONG count) {
    return SkipItems(lock_, items_, pos_, count);
}
HRESULT FilterEnum::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    pos_ = 0;
    return S_OK;
}
HRESULT FilterEnum::Clone(IEnumFilters** out) {
    if (!out) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *out = new FilterEnum(items_, pos_);
    return S_OK;
}

}  // namespace dshow
