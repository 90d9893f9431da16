// Media type ownership, copying, matching and the framework's standard types.
#include "platform/dshow/media_type.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dshow/dshow.h"

namespace dshow {
namespace {

// Identifier of the object that carries codec parameters inside FORMAT_TesvanoCodec types.
constexpr IID IID_ICodecParameters = {
    0x7a3c1e12, 0x5b2d, 0x4c11, {0x9e, 0x01, 0x54, 0x45, 0x53, 0x56, 0x41, 0x12}};

// Private to this file: CodecOf queries pUnk for it, which tells a codec description from whatever
// other object a type may carry.
TESVANO_INTERFACE(ICodecParameters, IUnknown, IID_ICodecParameters)
virtual const CodecInfo& Info() = 0;
TESVANO_INTERFACE_END

class CodecParametersObject : public com::Object<ICodecParameters> {
  public:
    // A constructor can't return an error, so a null Info().par marks a failed copy; AttachCodec
    // checks for it. avcodec_parameters_free also nulls par_, which makes that mark.
    explicit CodecParametersObject(const CodecInfo& info)
        : info_(info), par_(avcodec_parameters_alloc()) {
        if (par_ && (!info.par || avcodec_parameters_copy(par_, info.par) < 0))
            avcodec_parameters_free(&par_);
        // info_ was copied with the caller's pointer in it; from here it points to the copy this
        // object owns.
        info_.par = par_;
    }
    const CodecInfo& Info() override { return info_; }

  protected:
    ~CodecParametersObject() override { avcodec_parameters_free(&par_); }

  private:
    CodecInfo info_;
    AVCodecParameters* par_;
};

constexpr IID IID_ISampleAspect = {
    0x7a3c1e13, 0x5b2d, 0x4c11, {0x9e, 0x01, 0x54, 0x45, 0x53, 0x56, 0x41, 0x13}};

// A type has a single pUnk, so it carries either this or a codec description, not both.
TESVANO_INTERFACE(ISampleAspect, IUnknown, IID_ISampleAspect)
virtual AVRational Value() = 0;
TESVANO_INTERFACE_END

class SampleAspectObject : public com::Object<ISampleAspect> {
  public:
    explicit SampleAspectObject(AVRational sar) : sar_(sar) {}
    AVRational Value() override { return sar_; }

  private:
    AVRational sar_;
};

void Zero(AM_MEDIA_TYPE& mt) {
    std::memset(&mt, 0, sizeof mt);
}

}  // namespace

// Whatever dst held is overwritten without being freed, so it must own nothing on entry. The
// struct copy brings over src's pointers, and pbFormat is cleared at once so that dst never shares
// src's block.
HRESULT CopyMediaType(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src) {
    dst = src;
    dst.pbFormat = nullptr;
    dst.cbFormat = 0;
    if (src.cbFormat && src.pbFormat) {
        dst.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src.cbFormat));
        if (!dst.pbFormat) {
            // Also drops the copied pUnk. No Release is due, because its reference is only added
            // at the end.
            Zero(dst);
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst.pbFormat, src.pbFormat, src.cbFormat);
        dst.cbFormat = src.cbFormat;
    }
    if (dst.pUnk) dst.pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE& src) {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt) return nullptr;
    if (FAILED(CopyMediaType(*mt, src))) {
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

MediaType::MediaType() {
    Zero(mt_);
}
// A failed copy can't be reported from here; it leaves the holder empty, which empty() shows.
MediaType::MediaType(const AM_MEDIA_TYPE& src) {
    Zero(mt_);
    CopyMediaType(mt_, src);
}
MediaType::MediaType(const MediaType& o) : MediaType(o.mt_) {}
MediaType& MediaType::operator=(const MediaType& o) {
    if (this != &o) {
        // The old contents move into tmp and are freed with it. If the copy runs out of memory,
        // this holder ends up empty.
        MediaType tmp(o);
        std::swap(mt_, tmp.mt_);
    }
    return *this;
}
MediaType::MediaType(MediaType&& o) noexcept : mt_(o.mt_) {
    // Without this both holders would free the same block and release the same object.
    Zero(o.mt_);
}
MediaType& MediaType::operator=(MediaType&& o) noexcept {
    // The old contents go to o and live until o is destroyed or assigned again.
    std::swap(mt_, o.mt_);
    return *this;
}
MediaType::~MediaType() {
    FreeMediaType(mt_);
}

// The new block is obtained before the old one is freed, so a failure leaves the type as it was.
// Success invalidates pointers got earlier from Video() or Wave().
BYTE* MediaType::AllocFormat(ULONG n) {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(n));
    if (!block) return nullptr;
    std::memset(block, 0, n);
    CoTaskMemFree(mt_.pbFormat);
    mt_.pbFormat = block;
    mt_.cbFormat = n;
    return block;
}

void MediaType::SetObject(IUnknown* obj) {
    // AddRef comes before Release so that setting the object already held can't destroy it in
    // between. Null just clears the field.
    if (obj) obj->AddRef();
    if (mt_.pUnk) mt_.pUnk->Release();
    mt_.pUnk = obj;
}

// The pointer leads into this holder's own block, so it lasts until the block is replaced or the
// holder goes. A block longer than the header is accepted.
const VIDEOINFOHEADER* MediaType::Video() const {
    if (mt_.formattype != FORMAT_VideoInfo || mt_.cbFormat < sizeof(VIDEOINFOHEADER) ||
        !mt_.pbFormat)
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt_.pbFormat);
}

const WAVEFORMATEX* MediaType::Wave() const {
    if (mt_.formattype != FORMAT_WaveFormatEx || mt_.cbFormat < sizeof(WAVEFORMATEX) ||
        !mt_.pbFormat)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(mt_.pbFormat);
}

bool AttachCodec(MediaType& t, const CodecInfo& info) {
    if (!info.par) return false;
    auto obj = com::Make<CodecParametersObject>(info);
    if (!obj->Info().par) return false;
    t.SetObject(obj->AsUnknown());
    return true;
}

// The CodecInfo is returned by value, but its par still belongs to the object in mt.pUnk, so keep
// the type, or a copy of it, alive while using it.
std::optional<CodecInfo> CodecOf(const AM_MEDIA_TYPE& mt) {
    if (!mt.pUnk) return std::nullopt;
    auto obj = com::Ptr<ICodecParameters>::Query(mt.pUnk);
    if (!obj || !obj->Info().par) return std::nullopt;
    return obj->Info();
}

bool AttachSampleAspect(MediaType& t, AVRational sampleAspect) {
    auto obj = com::Make<SampleAspectObject>(sampleAspect);
    t.SetObject(obj->AsUnknown());
    return true;
}

AVRational SampleAspectOf(const AM_MEDIA_TYPE& mt) {
    if (!mt.pUnk) return AVRational{0, 1};
    auto obj = com::Ptr<ISampleAspect>::Query(mt.pUnk);
    return obj ? obj->Value() : AVRational{0, 1};
}

// Format blocks aren't compared. A wanted type with only MEDIATYPE_Video set takes video of
// whatever subtype and format.
bool MatchesPartial(const AM_MEDIA_TYPE& offered, const AM_MEDIA_TYPE& wanted) {
    if (wanted.majortype != GUID_NULL && wanted.majortype != offered.majortype) return false;
    if (wanted.subtype != GUID_NULL && wanted.subtype != offered.subtype) return false;
    if (wanted.formattype != GUID_NULL && wanted.formattype != offered.formattype) return false;
    return true;
}

int Rgb24Stride(int width) {
    // Rounds up to a multiple of 4: width 5 needs 15 bytes and gets 16, while width 4 needs 12 and
    // stays at 12.
    return (width * 3 + 3) & ~3;
}

MediaType MakeRgb24Type(int width, int height, REFERENCE_TIME avgTimePerFrame) {
    MediaType t;
    AM_MEDIA_TYPE& mt = t.get();
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_RGB24;
    mt.formattype = FORMAT_VideoInfo;
    mt.bFixedSizeSamples = TRUE;
    mt.bTemporalCompression = FALSE;
    // For 320x240 the stride is 960 and the image 230,400 bytes.
    DWORD image = static_cast<DWORD>(Rgb24Stride(width)) * static_cast<DWORD>(height);
    mt.lSampleSize = image;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(t.AllocFormat(sizeof(VIDEOINFOHEADER)));
    if (!vih) return MediaType();
    vih->rcSource = RECT{0, 0, width, height};
    vih->rcTarget = vih->rcSource;
    vih->AvgTimePerFrame = avgTimePerFrame;
    // A zero frame time leaves the bit rate at 0 and avoids the division. 320x240 at 400,000 units
    // per frame gives 46,080,000 bits per second; 3840x2160 at that rate would exceed a DWORD and
    // is capped.
    if (avgTimePerFrame > 0)
        vih->dwBitRate = static_cast<DWORD>(
            std::min<long double>(0xFFFFFFFFu, image * 8.0L * 10000000.0L / avgTimePerFrame));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    // A positive biHeight is what marks the rows as bottom-up in a DIB.
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = image;
    return t;
}

MediaType MakePcmType(int sampleRate, int channels) {
    MediaType t;
    AM_MEDIA_TYPE& mt = t.get();
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = static_cast<ULONG>(2 * channels);
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(t.AllocFormat(sizeof(WAVEFORMATEX)));
    if (!wf) return MediaType();
    wf->wFormatTag = WAVE_FORMAT_PCM;
    wf->nChannels = static_cast<WORD>(channels);
    wf->nSamplesPerSec = static_cast<DWORD>(sampleRate);
    wf->wBitsPerSample = 16;
    wf->nBlockAlign = static_cast<WORD>(2 * channels);
    // Uses the block size set just above: 44,100 Hz stereo has 4-byte blocks and so 176,400 bytes
    // per second.
    wf->nAvgBytesPerSec = wf->nSamplesPerSec * wf->nBlockAlign;
    return t;
}

MediaType MakeStreamType() {
    MediaType t;
    t.get().majortype = MEDIATYPE_Stream;
    t.get().subtype = GUID_NULL;
    t.get().formattype = FORMAT_None;
    t.get().bFixedSizeSamples = TRUE;
    t.get().lSampleSize = 1;
    return t;
}

// There is no format block; the description travels in pUnk alone. A codec that is neither video
// nor audio gets a GUID_NULL major type, so the result reads as empty().
MediaType MakeCodecType(const CodecInfo& info) {
    MediaType t;
    if (!info.par) return t;
    AM_MEDIA_TYPE& mt = t.get();
    mt.majortype = info.par->codec_type == AVMEDIA_TYPE_VIDEO   ? MEDIATYPE_Video
                   : info.par->codec_type == AVMEDIA_TYPE_AUDIO ? MEDIATYPE_Audio
                                                                : GUID_NULL;
    mt.subtype = MEDIASUBTYPE_TesvanoCompressed;
    mt.formattype = FORMAT_TesvanoCodec;
    mt.bTemporalCompression = TRUE;
    if (!AttachCodec(t, info)) return MediaType();
    return t;
}

}  // namespace dshow

// The fields are cleared as they are freed, so a second call on the same record does nothing. The
// record itself is left to its owner.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 || mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        IUnknown* obj = mt.pUnk;
        // Cleared before Release, so code run by the object's destruction doesn't find a dying
        // pointer here.
        mt.pUnk = nullptr;
        obj->Release();
    }
}

// Only for records that came from the task allocator, such as those of CreateMediaTypeCopy, since
// the record is freed along with its contents.
void DeleteMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return;
    FreeMediaType(*mt);
    CoTaskMemFree(mt);
}
