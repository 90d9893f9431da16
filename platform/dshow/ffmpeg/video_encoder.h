// Video encoder engine: takes uncompressed frames as Windows DIB rows (packed BGR24,
// rows bottom-up, each row padded to a multiple of 4 bytes: MEDIASUBTYPE_RGB24's memory
// layout) or as decoded pictures, converts them to the pixel format of the chosen
// compressor on the cores its budget gives and encodes them with libavcodec. No COM in
// here: the compressor filter wraps it.
//
// Lifetime: an engine lives for one run (the compressor filter makes it when the graph
// runs and lets it go when the graph stops); what the stream will be is known before,
// without an engine or a thread (Describe), for the media types offered at connect time.
//
// Threads: one VideoEncoder is driven by one thread at a time (the compressor filter's
// streaming thread); Create, Encode, Flush and the accessors are not safe to call
// concurrently on the same object. Conversions fan out to the engine's band pool inside
// Encode and are finished before Encode returns; the encoding runs on the picture
// encoder's threads (picture_encoder.h), a picture behind, so a frame's packets come
// out of a later Encode or of Flush. Every thread the engine starts ends with it.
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
// encoder's, and passed on untouched where they do not (picture_fill.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/colour_converter.h"  // DibStride24, DibImageSize24
#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "platform/dshow/ffmpeg/encoder_context.h"

namespace dshow::ff {

struct VideoEncoderConfig {
    int width = 0;                   // source frame width in pixels
    int height = 0;                  // source frame height in pixels (positive)
    AVRational frameRate = {25, 1};  // frames per second
    int cores = 0;                   // the run's thread budget's cores; 0 = the process's
    // Pixel shape written into the stream where the codec has room for it (and into the
    // AVI's video properties through Parameters()); 0/1 = square.
    AVRational sampleAspect = {0, 1};
};

// The frame rate for a VIDEOINFOHEADER AvgTimePerFrame (100 ns units), snapped to the
// usual rates (23.976, 29.97, 59.94 ...) when within a rounding step; 25 fps when the
// value is 0 or negative.
AVRational FrameRateFromAvgTimePerFrame(int64_t avgTimePerFrame100ns);

// What an encoded stream is: what the AVI writer and the compressor's media type need.
struct VideoStreamFormat {
    CodecParameters params;      // codec id, FourCC, size, bits per coded sample, extradata
    AVRational timeBase{1, 25};  // 1 / frameRate
    AVRational frameRate{25, 1};
    int encodedWidth = 0, encodedHeight = 0;
    // BITMAPINFOHEADER biBitCount for the output media type.
    int BitCount() const;
};

class VideoEncoder {
  public:
    // Whether the compressor takes frames of this size at all (after padding).
    static bool AcceptsFrameSize(const CompressorEntry& entry, int width, int height);
    // The size the encoded stream will have for a source of this size (padding applied).
    static void EncodedFrameSize(const CompressorEntry& entry, int width, int height,
                                 int* encodedWidth, int* encodedHeight);

    // What an engine made from this entry and config will encode, found with a context of
    // no threads that is opened and closed again. Errors as Create's.
    static HRESULT Describe(const CompressorEntry& entry, const VideoEncoderConfig& config,
                            VideoStreamFormat* out);
    // Opens the encoder and starts its threads. On success *out owns the new engine and
    // S_OK is returned; on failure *out is left empty and the status says why
    // (E_INVALIDARG for a size the compressor refuses or a bad config, E_OUTOFMEMORY when
    // memory or a thread cannot be had, E_FAIL when libavcodec cannot open it).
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
    // when the picture cannot be converted. A failed call loses nothing: the next one
    // has every picture of the pool.
    HRESULT EncodePicture(const AVFrame* picture, int64_t frameIndex, std::vector<Packet>* packets);
    // Drains the encoder at end of stream; appends the remaining packets. After Flush,
    // Encode fails with E_UNEXPECTED.
    HRESULT Flush(std::vector<Packet>* packets);

    const CompressorEntry& Entry() const { return *entry_; }
    // The stream: what the AVI writer needs (codec id, FourCC, size, bits per coded
    // sample, extradata), its time base and rate. Valid for the engine's life.
    const VideoStreamFormat& Format() const { return format_; }
    const AVCodecParameters* Parameters() const { return format_.params.get(); }
    AVRational TimeBase() const { return format_.timeBase; }  // 1 / frameRate
    AVRational FrameRate() const { return format_.frameRate; }
    int SourceWidth() const { return srcWidth_; }
    int SourceHeight() const { return srcHeight_; }
    int EncodedWidth() const { return format_.encodedWidth; }
    int EncodedHeight() const { return format_.encodedHeight; }
    int BitCount() const { return format_.BitCount(); }

    class Impl;

  private:
    VideoEncoder();
    // Checks the config and sets the stream's size, rate and shape.
    static HRESULT Begin(const CompressorEntry& entry, const VideoEncoderConfig& config,
                         VideoEncoder* enc, VideoShape* shape);
    HRESULT EncodeRaw(const uint8_t* src, int64_t frameIndex, std::vector<Packet>* packets);
    // Takes a pool picture, fills it with `fill` and submits it; a picture `fill` could
    // not fill goes back to the pool.
    template <class Fill>
    HRESULT Submit(int64_t frameIndex, std::vector<Packet>* packets, Fill&& fill);

    const CompressorEntry* entry_ = nullptr;
    VideoStreamFormat format_;
    int srcWidth_ = 0, srcHeight_ = 0;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dshow::ff
