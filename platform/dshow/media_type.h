// Media types inside the framework: a value holder (dshow::MediaType) that owns its
// format block and object, copying and matching rules, and the builders for the types
// the framework's filters offer (RGB24 video, PCM audio, byte stream, compressed
// streams described by FFmpeg codec parameters).
#pragma once

#include <optional>

extern "C" {
#include <libavutil/rational.h>
}

#include "platform/dshow/interfaces.h"

struct AVCodecParameters;

namespace dshow {

// Deep copy of `src` into an empty `dst` (format block from the task allocator, object
// reference added). E_OUTOFMEMORY leaves dst empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src);
// A deep copy in a fresh task-allocator record (what IEnumMediaTypes::Next hands out).
AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE& src);

// Owns one AM_MEDIA_TYPE and everything in it.
class MediaType {
  public:
    MediaType();
    explicit MediaType(const AM_MEDIA_TYPE& src);  // deep copy
    MediaType(const MediaType& o);
    MediaType& operator=(const MediaType& o);
    MediaType(MediaType&& o) noexcept;
    MediaType& operator=(MediaType&& o) noexcept;
    ~MediaType();

    AM_MEDIA_TYPE& get() { return mt_; }
    const AM_MEDIA_TYPE& get() const { return mt_; }
    const AM_MEDIA_TYPE* operator->() const { return &mt_; }
    bool empty() const { return mt_.majortype == GUID_NULL; }
    // Replaces the format block with a zero-filled one of n bytes; null on failure.
    BYTE* AllocFormat(ULONG n);
    void SetObject(IUnknown* obj);  // takes its own reference

    const VIDEOINFOHEADER* Video() const;    // null unless a whole VIDEOINFOHEADER
    const WAVEFORMATEX* Wave() const;        // null unless a whole WAVEFORMATEX
    const AVCodecParameters* Codec() const;  // null unless FORMAT_TesvanoCodec

  private:
    AM_MEDIA_TYPE mt_;
};

// Whether `offered` (a complete type) fits `wanted` (a partial one): each GUID field of
// `wanted` that is not GUID_NULL must be equal.
bool MatchesPartial(const AM_MEDIA_TYPE& offered, const AM_MEDIA_TYPE& wanted);

// Uncompressed video as the framework passes it: BGR24, rows bottom-up, each row padded
// to 4 bytes (the RGB24 DIB layout). `avgTimePerFrame` in 100 ns.
MediaType MakeRgb24Type(int width, int height, REFERENCE_TIME avgTimePerFrame);
int Rgb24Stride(int width);
// Interleaved signed 16-bit PCM.
MediaType MakePcmType(int sampleRate, int channels);
MediaType MakeStreamType();
// What a stream's media type carries inside the framework beside its format block: the
// codec description and timing, in an object in the type's pUnk (so it survives copies
// and is released with the type).
struct CodecInfo {
    const AVCodecParameters* par = nullptr;  // valid while the media type lives
    AVRational timeBase{1, 1};               // of the stream's packets
    AVRational frameRate{25, 1};             // video: the constant rate of the output
    REFERENCE_TIME duration = 0;             // 100 ns, 0 when unknown
    AVRational sampleAspect{0, 1};           // video: pixel shape, 0/1 when unknown
    int rotation = 0;                        // video: clockwise degrees to turn for display
};
// Attaches a copy of `info` (parameters deep-copied) to `t`; false when out of memory.
bool AttachCodec(MediaType& t, const CodecInfo& info);
// The attached description, or nullopt.
std::optional<CodecInfo> CodecOf(const AM_MEDIA_TYPE& mt);
// The display shape of uncompressed video: the sample (pixel) aspect ratio, which a
// VIDEOINFOHEADER has no room for, travels in the type's object beside it. The attach
// replaces any object the type had; a type without one reads as 0/1 (unknown).
bool AttachSampleAspect(MediaType& t, AVRational sampleAspect);
AVRational SampleAspectOf(const AM_MEDIA_TYPE& mt);
// A compressed elementary stream as the splitter offers it: major type from the codec,
// MEDIASUBTYPE_TesvanoCompressed, FORMAT_TesvanoCodec, with the description attached.
MediaType MakeCodecType(const CodecInfo& info);

}  // namespace dshow
