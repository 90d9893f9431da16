// Creation of the framework's built-in filters (each defined in its own file).
#pragma once

#include <string>

#include "platform/dshow/interfaces.h"

namespace dshow {

namespace ff {
struct CompressorEntry;
}

// A file source on `path` (UTF-8). Fails when the file cannot be opened for reading.
HRESULT CreateFileSource(const std::string& path, IBaseFilter** out);
// Whether a file name given to the framework names one file for sure: a name with the
// replacement character (U+FFFD, what a conversion leaves of a character it could not
// convert) or a lone surrogate could stand for any of several files and is refused
// with HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION).
HRESULT CheckFileName(LPCWSTR name);
HRESULT CreateSplitter(IBaseFilter** out);
HRESULT CreateVideoDecoder(IBaseFilter** out);
HRESULT CreateColourConverter(IBaseFilter** out);
HRESULT CreateAudioDecoder(IBaseFilter** out);
HRESULT CreateSampleGrabber(IBaseFilter** out);
HRESULT CreateAviMux(IBaseFilter** out);
HRESULT CreateFileWriter(IBaseFilter** out);
HRESULT CreateVideoCompressor(const ff::CompressorEntry& entry, IBaseFilter** out);
HRESULT CreateAudioCompressor(const ff::CompressorEntry& entry, IBaseFilter** out);

}  // namespace dshow
