// Video encoder engine: takes uncompressed frames as Windows DIB rows (packed BGR24,
// rows bottom-up, each row padded to a multiple of 4 bytes: MEDIASUBTYPE_RGB24's memory
// layout), converts them to the pixel format of the chosen compressor on several cores
// and encodes them with libavcodec. No COM in here: the compressor filter wraps it.
//
// Threads: one VideoEncoder is driven by one thread at a time (the compressor filter's
// streaming thread); Create, Encode, Flush and the accessors are not safe to call
// concurrently on the same object. The colour conversion fans out to the encoder's own
// worker threads inside Encode and is finished before Encode returns; the encoding runs
// on the picture encoder's threads (picture_encoder.h), a picture behind, so a frame's
// packets come out of a later Encode or of Flush.
//
// Time: frames are numbered; frame n starts at n / frameRate seconds. Packets come out
// with pts/dts in the stream time base (1 / frameRate, i.e. counted in frames), and
// AVPacket::time_base set to it. Frame numbers must increase; gaps are allowed (the AVI
// writer keeps the time line with empty chunks).
//
// Rate: the config's, except for DV, whose rate is its standard's (25 fps at 576 lines,
// 30000/1001 at 480): FrameRate() says which, and the caller numbers frames by it.
//
// Sizes: a size the compressor cannot take (DV other than 720x576 / 720x480) is refused
// by AcceptsFrameSize and by Create. Sizes that are merely unaligned (odd widths or
// heights for 4:2:0 encoders, multiples of 4 for MS Video 1 and Cinepak) are padded up
// to the alignment by repeating the last column and row, so no picture is lost;
// EncodedWidth/EncodedHeight tell the padded size that the AVI will carry.
//
// Pictures: an encoder of a YUV format also takes the decoder's own picture
// (EncodePicture), converted only where its format, range or size differ from the
// encoder's, and passed on untouched where they do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/colour_converter.h"  // DibStride24, DibImageSize24
#include "platform/dshow/ffmpeg/compressor_catalogue.h"

namespace dshow::ff {

struct VideoEncoderConfig {
    int width = 0;                   // source frame width in pixels
    int height = 0;                  // source frame height in pixels (positive)
    AVRational frameRate = {25, 1};  // frames per second
    int threads = 0;                 // conversion workers; 0 = one per usable core
    // Pixel shape written into the stream where the codec has room for it (and into the
    // AVI's video properties through Parameters()); 0/1 = square.
    AVRational sampleAspect = {0, 1};
};

// The frame rate for a VIDEOINFOHEADER AvgTimePerFrame (100 ns units), snapped to the
// usual rates (23.976, 29.97, 59.94 ...) when within a rounding step; 25 fps when the
// value is 0 or negative.
AVRational FrameRateFromAvgTimePerFrame(int64_t avgTimePerFrame100ns);

class VideoEncoder {
  public:
    // Whether the compressor takes frames of this size at all (after padding).
    static bool AcceptsFrameSize(const CompressorEntry& entry, int width, int height);
    // The size the encoded stream will have for a source of this size (padding applied).
    static void EncodedFrameSize(const CompressorEntry& entry, int width, int height,
                                 int* encodedWidth, int* encodedHeight);

    // Opens the encoder. On success *out owns the new engine and S_OK is returned;
    // on failure *out is left empty and the status says why (E_INVALIDARG for a size
    // the compressor refuses or a bad config, E_FAIL when libavcodec cannot open it).
    static HRESULT Create(const CompressorEntry& entry, const VideoEncoderConfig& config,
                          std::unique_ptr<VideoEncoder>* out);

    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Encodes frame number frameIndex from DIB rows (dibSize must be at least
    // DibImageSize24(width, height)). The caller keeps the buffer; it is not referenced
    // after the call. Packets the encoder hands back are appended to *packets and are
    // the caller's. E_INVALIDARG for a short buffer or a frame number that does not
    // increase (that frame is not encoded).
    HRESULT Encode(const uint8_t* dib, size_t dibSize, int64_t frameIndex,
                   std::vector<Packet>* packets);
    // Whether EncodePicture takes `picture`: the encoder codes a YUV format and
    // libswscale reads the picture's. Otherwise the caller hands DIB rows to Encode.
    bool TakesPicture(const AVFrame* picture) const;
    // Encodes frame number frameIndex from a decoded picture of any size (scaled to the
    // source size, as Encode's rows would be). The encoder keeps its own reference while
    // it needs one; the caller's picture is never written. Errors as Encode's, E_FAIL
    // when the picture cannot be converted.
    HRESULT EncodePicture(const AVFrame* picture, int64_t frameIndex, std::vector<Packet>* packets);
    // Drains the encoder at end of stream; appends the remaining packets. After Flush,
    // Encode fails with E_UNEXPECTED.
    HRESULT Flush(std::vector<Packet>* packets);

    const CompressorEntry& Entry() const { return *entry_; }
    // What the AVI writer needs for the stream: codec id, codec tag (FourCC), size,
    // bits per coded sample and extradata. Valid for the engine's life.
    const AVCodecParameters* Parameters() const { return params_; }
    AVRational TimeBase() const { return timeBase_; }  // 1 / frameRate
    AVRational FrameRate() const { return frameRate_; }
    int SourceWidth() const { return srcWidth_; }
    int SourceHeight() const { return srcHeight_; }
    int EncodedWidth() const { return encWidth_; }
    int EncodedHeight() const { return encHeight_; }
    // BITMAPINFOHEADER biBitCount for the output media type.
    int BitCount() const;

    class Impl;

  private:
    VideoEncoder();
    // The source padded to the encoded size (the source itself when it is aligned).
    const uint8_t* Pad(const uint8_t* dib);
    HRESULT EncodeRaw(const uint8_t* src, int64_t frameIndex, std::vector<Packet>* packets);
    void ConvertBands(const uint8_t* src, AVFrame* picture);
    // `*lent`: the picture's planes are not its own to keep (src's, or a buffer of the
    // in-place pool), and go once the encoder has taken it.
    HRESULT FillPicture(const AVFrame* src, AVFrame* picture, bool* lent);
    // src converted into the picture's format and the source's size.
    HRESULT ConvertPicture(const AVFrame* src, AVFrame* picture);
    // Writable planes for a picture of the encoded size: an in-place buffer where the
    // encoder takes them (`*lent`), else the pool picture's own.
    HRESULT PictureBuffer(AVFrame* picture, bool* lent);
    const CompressorEntry* entry_ = nullptr;
    AVCodecParameters* params_ = nullptr;
    AVRational timeBase_{1, 25};
    AVRational frameRate_{25, 1};
    int srcWidth_ = 0, srcHeight_ = 0, encWidth_ = 0, encHeight_ = 0;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dshow::ff
