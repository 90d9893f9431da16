// The file writer: the sink at the end of the AVI multiplexer. It holds the output
// file's name (IFileSinkFilter) and the floor under its disk's free space
// (IFileSinkFreeSpace); the multiplexer writes the file through its own engine, keeping
// that floor, and signals the end of the stream here, which completes the graph.
#pragma once

#include <string>

#include "platform/dshow/base_filter.h"

namespace dshow {

class FileWriter : public BaseFilter, public IFileSinkFilter, public IFileSinkFreeSpace {
  public:
    FileWriter();
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return BaseFilter::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }

    HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* mt) override;
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) override;

    HRESULT SetFreeSpaceFloor(ULONGLONG bytes) override;
    HRESULT GetFreeSpaceFloor(ULONGLONG* bytes) override;

    HRESULT CheckInputType(InputPin* pin, const AM_MEDIA_TYPE& mt) override;
    // The file name in UTF-8, empty when none was set.
    std::string PathUtf8() const;
    // The floor under the free space of the file's disk, 0 for none.
    ULONGLONG FreeSpaceFloor() const;
    static FileWriter* Behind(IPin* pin);

  protected:
    void* QueryOther(REFIID riid) override;

  private:
    mutable std::mutex lock_;
    std::u16string fileName_;       // lock_
    ULONGLONG freeSpaceFloor_ = 0;  // lock_
};

}  // namespace dshow
