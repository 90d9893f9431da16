// Enumerators over a snapshot: pins of a filter, media types of a pin, filters of a
// graph. Each holds its own references, so the set it walks never changes under it.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/media_type.h"

namespace dshow {

class PinEnum : public com::Object<IEnumPins> {
  public:
    explicit PinEnum(std::vector<com::Ptr<IPin>> pins, std::size_t pos = 0);
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPins** out) override;

  private:
    std::mutex lock_;
    std::vector<com::Ptr<IPin>> items_;
    std::size_t pos_;
};

// Next hands out task-allocator copies, the caller's to DeleteMediaType.
class MediaTypeEnum : public com::Object<IEnumMediaTypes> {
  public:
    explicit MediaTypeEnum(std::vector<MediaType> types, std::size_t pos = 0);
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes** out) override;

  private:
    std::mutex lock_;
    std::vector<MediaType> items_;
    std::size_t pos_;
};

class FilterEnum : public com::Object<IEnumFilters> {
  public:
    explicit FilterEnum(std::vector<com::Ptr<IBaseFilter>> filters, std::size_t pos = 0);
    HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumFilters** out) override;

  private:
    std::mutex lock_;
    std::vector<com::Ptr<IBaseFilter>> items_;
    std::size_t pos_;
};

}  // namespace dshow
