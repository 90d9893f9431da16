// Words for the log: status codes, media types and pins.
#include "platform/dshow/describe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>

#include "platform/dshow/dshow.h"
#include "platform/dshow/media_type.h"
#include "platform/win32/codepage.h"

namespace dshow {

// Turns status codes, media types, pins and filters into short texts for the log, and carries the
// reason for a refusal from the filter that refuses to the code that reports it. The describing
// functions keep nothing between calls and answer with a placeholder or a bare number where a name
// cannot be had, so a log line can be built without checking for failure. A pin's label is built
// on its filter's label. The refusal is the one piece of changing state: one text per thread,
// overwritten by a new note and emptied when taken.
std::string StatusName(HRESULT hr) {
    static const struct {
        HRESULT code;
        const char* name;
    } kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_FAIL, "E_FAIL"},
        {E_POINTER, "E_POINTER"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ABORT, "E_ABORT"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
        {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "ERROR_PATH_NOT_FOUND"},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "ERROR_DISK_FULL"},
        {STG_E_MEDIUMFULL, "STG_E_MEDIUMFULL"},
        {HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), "ERROR_WRITE_FAULT"},
        {HRESULT_FROM_WIN32(ERROR_READ_FAULT), "ERROR_READ_FAULT"},
        {HRESULT_FROM_WIN32(ERROR_TIMEOUT), "ERROR_TIMEOUT"},
        {VFW_E_INVALIDMEDIATYPE, "VFW_E_INVALIDMEDIATYPE"},
        {VFW_E_ALREADY_CONNECTED, "VFW_E_ALREADY_CONNECTED"},
        {VFW_E_NO_ACCEPTABLE_TYPES, "VFW_E_NO_ACCEPTABLE_TYPES"},
        {VFW_E_INVALID_DIRECTION, "VFW_E_INVALID_DIRECTION"},
        {VFW_E_NOT_CONNECTED, "VFW_E_NOT_CONNECTED"},
        {VFW_E_RUNTIME_ERROR, "VFW_E_RUNTIME_ERROR"},
        {VFW_E_NOT_FOUND, "VFW_E_NOT_FOUND"},
        {VFW_E_CANNOT_CONNECT, "VFW_E_CANNOT_CONNECT"},
        {VFW_E_NOT_STOPPED, "VFW_E_NOT_STOPPED"},
        {VFW_E_WRONG_STATE, "VFW_E_WRONG_STATE"},
        {VFW_E_TYPE_NOT_ACCEPTED, "VFW_E_TYPE_NOT_ACCEPTED"},
        {VFW_E_UNKNOWN_FILE_TYPE, "VFW_E_UNKNOWN_FILE_TYPE"},
        {VFW_E_CANNOT_LOAD_SOURCE_FILTER, "VFW_E_CANNOT_LOAD_SOURCE_FILTER"},
        {VFW_E_NOT_IN_GRAPH, "VFW_E_NOT_IN_GRAPH"},
    };
    char text[64];
    // The first row with the code wins. The longest name in the table has 31 characters and, with
    // its number, still fits the 64 bytes.
    for (const auto& n : kNames)
        if (n.code == hr) {
            std::snprintf(text, sizeof text, "%s (0x%08X)", n.name, static_cast<unsigned>(hr));
            return text;
        }
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Goes from the most specific description to the least: byte stream, codec parameters, video
// header, wave header, then the major type alone.
std::string DescribeMediaType(const AM_MEDIA_TYPE& mt) {
    char text[160];
    // Must outlive the header pointers taken from it below.
    const MediaType copy(mt);
    if (mt.majortype == MEDIATYPE_Stream) return "byte stream";
    const char* major = mt.majortype == MEDIATYPE_Video   ? "video"
                        : mt.majortype == MEDIATYPE_Audio ? "audio"
                                                          : "other";
    // Asked before the format headers, so a type that carries codec parameters is named by its
    // codec.
    if (const std::optional<CodecInfo> codec = CodecOf(mt); codec && codec->par) {
        const AVCodecParameters* par = codec->par;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            std::snprintf(text, sizeof text, "%s %s (compressed) %dx%d", major,
                          avcodec_get_name(par->codec_id), par->width, par->height);
        else
            std::snprintf(text, sizeof text, "%s %s (compressed) %d Hz %d ch", major,
                          avcodec_get_name(par->codec_id), par->sample_rate,
                          par->ch_layout.nb_channels);
        return text;
    }
    if (const VIDEOINFOHEADER* v = copy.Video()) {
        const char* sub = mt.subtype == MEDIASUBTYPE_RGB24   ? "RGB24"
                          : mt.subtype == MEDIASUBTYPE_RGB32 ? "RGB32"
                                                             : "other subtype";
        // The frame time is in units of 100 ns: 400000 gives 1e7 / 400000 = 25 fps. An unset time
        // prints as 0 fps instead of dividing by zero.
        const double fps = v->AvgTimePerFrame > 0 ? 1e7 / v->AvgTimePerFrame : 0;
        // The height keeps its sign, so a top-down image shows a negative one.
        std::snprintf(text, sizeof text, "%s %s %ldx%ld %u bit %.3f fps", major, sub,
                      static_cast<long>(v->bmiHeader.biWidth),
                      static_cast<long>(v->bmiHeader.biHeight),
                      static_cast<unsigned>(v->bmiHeader.biBitCount), fps);
        return text;
    }
    if (const WAVEFORMATEX* w = copy.Wave()) {
        std::snprintf(text, sizeof text, "%s %s %u Hz %u ch %u bit", major,
                      w->wFormatTag == WAVE_FORMAT_PCM ? "PCM" : "other format",
                      static_cast<unsigned>(w->nSamplesPerSec), static_cast<unsigned>(w->nChannels),
                      static_cast<unsigned>(w->wBitsPerSample));
        return text;
    }
    std::snprintf(text, sizeof text, "%s (no format block)", major);
    return text;
}

std::string PinLabel(IPin* pin) {
    if (!pin) return "(no pin)";
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return "(pin)";
    // QueryPinInfo returns the filter with a reference added, so the label is taken first and the
    // reference released after it. The pin's name lies in the local structure and stays readable.
    const std::string filter = FilterLabel(info.pFilter);
    if (info.pFilter) info.pFilter->Release();
    return filter + "." + win32::Utf16ToUtf8(info.achName);
}

namespace {
// Per thread, so graphs being connected on different threads cannot pick up each other's reasons.
thread_local std::string refusal;
}  // namespace

void NoteRefusal(std::string reason) {
    refusal = std::move(reason);
}

std::string TakeRefusal() {
    std::string reason;
    // The swap leaves the stored text empty, so a reason is not reported again with a later,
    // unrelated refusal.
    reason.swap(refusal);
    return reason;
}

std::string FilterLabel(IBaseFilter* filter) {
    if (!filter) return "(no filter)";
    FILTER_INFO f{};
    if (FAILED(filter->QueryFilterInfo(&f))) return "(filter)";
    // QueryFilterInfo adds a reference to the graph; without this release each label would keep
    // the graph alive.
    if (f.pGraph) f.pGraph->Release();
    return win32::Utf16ToUtf8(f.achName);
}

}  // namespace dshow
