// The file writer filter.
#include "platform/dshow/file_writer.h"

#include "platform/dshow/describe.h"
#include "platform/dshow/filters.h"
#include "platform/win32/codepage.h"
#include "platform/win32/log.h"

namespace dshow {

// Keeps the output file's name and the free space floor for the end of the graph; the file itself
// is neither opened nor written here. Both settings can change only while the filter is stopped,
// and lock_ guards them so that PathUtf8 and FreeSpaceFloor can be called from other threads.
// Behind leads from a pin to this filter and so to both values.
FileWriter::FileWriter() : BaseFilter(CLSID_FileWriter) {
    AddInputPin(u"in", false);
}

// A refused name leaves the earlier one in place, since fileName_ is written only after the checks
// have passed. An empty name is answered like a null pointer.
HRESULT FileWriter::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
    if (!fileName || !*fileName) return E_POINTER;
    if (!Stopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckFileName(fileName);
    if (FAILED(hr)) {
        win32::log::Error(win32::log::Category::Writer, "an output name that is not whole text: %s",
                          StatusName(hr).c_str());
        return hr;
    }
    std::lock_guard<std::mutex> g(lock_);
    fileName_ = fileName;
    return S_OK;
}

HRESULT FileWriter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) {
    if (!fileName) return E_POINTER;
    *fileName = nullptr;
    std::lock_guard<std::mutex> g(lock_);
    if (fileName_.empty()) return E_FAIL;
    // One unit more than the name holds, for the terminator: "a.avi" takes (5 + 1) * 2 = 12 bytes.
    // The caller frees the block with CoTaskMemFree.
    std::size_t bytes = (fileName_.size() + 1) * sizeof(OLECHAR);
    *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*fileName) return E_OUTOFMEMORY;
    std::memcpy(*fileName, fileName_.c_str(), bytes);
    if (mt) {
        std::memset(mt, 0, sizeof *mt);
        mt->majortype = MEDIATYPE_Stream;
        mt->subtype = MEDIASUBTYPE_Avi;
    }
    return S_OK;
}

HRESULT FileWriter::SetFreeSpaceFloor(ULONGLONG bytes) {
    if (!Stopped()) return VFW_E_NOT_STOPPED;
    std::lock_guard<std::mutex> g(lock_);
    freeSpaceFloor_ = bytes;
    return S_OK;
}

HRESULT FileWriter::GetFreeSpaceFloor(ULONGLONG* bytes) {
    if (!bytes) return E_POINTER;
    *bytes = FreeSpaceFloor();
    return S_OK;
}

ULONGLONG FileWriter::FreeSpaceFloor() const {
    std::lock_guard<std::mutex> g(lock_);
    return freeSpaceFloor_;
}

HRESULT FileWriter::CheckInputType(InputPin*, const AM_MEDIA_TYPE& mt) {
    return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

std::string FileWriter::PathUtf8() const {
    std::lock_guard<std::mutex> g(lock_);
    return win32::Utf16ToUtf8(fileName_);
}

FileWriter* FileWriter::Behind(IPin* pin) {
    Pin* p = Pin::FromIPin(pin);
    return p ? dynamic_cast<FileWriter*>(p->Owner()) : nullptr;
}

void* FileWriter::QueryOther(REFIID riid) {
    // The cast to the interface must come before the pointer turns into void*, because each base
    // has its own place in the object.
    if (riid == IID_IFileSinkFilter) return static_cast<IFileSinkFilter*>(this);
    if (riid == IID_IFileSinkFreeSpace) return static_cast<IFileSinkFreeSpace*>(this);
    return nullptr;
}

HRESULT CreateFileWriter(IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = new FileWriter;
    return S_OK;
}

}  // namespace dshow
