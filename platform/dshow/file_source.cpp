// The file source filter.
#include "platform/dshow/file_source.h"

#include <algorithm>

#include "platform/dshow/filters.h"

namespace dshow {

// Offers a local file to the graph as one output pin of stream type, and hands out readers on the
// stored path to whoever pulls the bytes. Callers that hold only a pin or a filter get back to the
// source by following pins to their owners. The factory opens the path once before it builds the
// filter, and names arriving as UTF-16 can be screened for broken text beforehand.
FileSource::FileSource(std::string path) : BaseFilter(CLSID_AsyncReader), path_(std::move(path)) {
    AddOutputPin(u"Output");
}

std::vector<MediaType> FileSource::OutputTypes(OutputPin*) {
    std::vector<MediaType> types;
    types.push_back(MakeStreamType());
    return types;
}

std::unique_ptr<ff::Reader> FileSource::OpenReader(HRESULT* hr) const {
    return ff::OpenSourceReader(path_, hr);
}

FileSource* FileSource::Behind(IPin* pin) {
    Pin* p = Pin::FromIPin(pin);
    return p ? dynamic_cast<FileSource*>(p->Owner()) : nullptr;
}

// Walks connected inputs depth first and stops at each source. Where two branches meet the same
// source, it is listed once; entries already in out stay.
void FileSource::Upstream(BaseFilter* filter, std::vector<FileSource*>* out) {
    if (auto* source = dynamic_cast<FileSource*>(filter)) {
        if (std::find(out->begin(), out->end(), source) == out->end()) out->push_back(source);
        return;
    }
    for (Pin* p : filter->Pins()) {
        if (p->Direction() != PINDIR_INPUT || !p->IsConnected()) continue;
        Pin* peer = Pin::FromIPin(p->Peer().get());
        if (peer && peer->Owner()) Upstream(peer->Owner(), out);
    }
}

HRESULT CheckFileName(LPCWSTR name) {
    if (!name) return E_POINTER;
    for (const char16_t* p = name; *p; ++p) {
        // The lookahead at p[1] reaches the terminating zero at worst. D83D DE00 passes as a pair,
        // and the extra ++p skips DE00, which would be refused on its own.
        const bool high = *p >= 0xD800 && *p < 0xDC00, low = *p >= 0xDC00 && *p < 0xE000;
        if (*p == 0xFFFD || low || (high && !(p[1] >= 0xDC00 && p[1] < 0xE000)))
            return HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
        if (high) ++p;
    }
    return S_OK;
}

HRESULT CreateFileSource(const std::string& path, IBaseFilter** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Refuse a file that cannot be read now rather than at the first connection.
    HRESULT hr = S_OK;
    if (!ff::FileReader::Open(path, &hr)) return FAILED(hr) ? hr : E_FAIL;
    *out = new FileSource(path);
    return S_OK;
}

}  // namespace dshow
