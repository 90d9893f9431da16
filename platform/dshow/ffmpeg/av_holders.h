// RAII holders for the FFmpeg objects the media framework uses, and the mapping of
// FFmpeg error codes onto the platform's status codes. Every FFmpeg object in
// platform/dshow lives in one of these holders.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/win32/types.h"

namespace dshow::ff {

struct FormatInputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct FormatOutputDeleter {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct CodecParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
// An AVIOContext made with avio_alloc_context: its buffer is freed with it.
struct AvioDeleter {
    void operator()(AVIOContext* io) const {
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct DictionaryDeleter {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
struct AvFreeDeleter {
    void operator()(void* p) const { av_free(p); }
};
// The pool goes once the last buffer taken from it is back.
struct BufferPoolDeleter {
    void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};

using FormatInput = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using FormatOutput = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using CodecParameters = std::unique_ptr<AVCodecParameters, CodecParametersDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;
using Avio = std::unique_ptr<AVIOContext, AvioDeleter>;
using BufferPool = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;

// Packed rows that libswscale reads or writes: it works in whole SIMD blocks, past the
// end of a row and of the last row, and wants aligned row starts. Rows are `stride`
// bytes (a multiple of kSwsAlign), and the block holds kSwsAlign spare bytes at its end.
constexpr int kSwsAlign = 64;
class SwsRows {
  public:
    // Room for `rows` rows of `rowBytes` bytes each; keeps the block when it is big enough.
    bool Reserve(int rowBytes, int rows) {
        stride_ = (rowBytes + kSwsAlign - 1) / kSwsAlign * kSwsAlign;
        const std::size_t need = static_cast<std::size_t>(stride_) * rows + kSwsAlign;
        if (need > size_) {
            data_.reset(static_cast<std::uint8_t*>(av_malloc(need)));
            size_ = data_ ? need : 0;
        }
        return data_ != nullptr;
    }
    std::uint8_t* Row(int y) { return data_.get() + static_cast<std::size_t>(y) * stride_; }
    std::uint8_t* data() { return data_.get(); }
    int stride() const { return stride_; }

  private:
    std::unique_ptr<std::uint8_t, AvFreeDeleter> data_;
    std::size_t size_ = 0;
    int stride_ = 0;
};

inline Frame MakeFrame() {
    return Frame(av_frame_alloc());
}
inline Packet MakePacket() {
    return Packet(av_packet_alloc());
}

// FFmpeg's negative error codes as platform status codes. Disk-full and write errors
// keep their identity so that callers can tell them apart from corrupt input.
inline HRESULT HresultFromAverror(int err) {
    if (err >= 0) return S_OK;
    switch (err) {
        case AVERROR(ENOMEM):
            return E_OUTOFMEMORY;
        case AVERROR(EINVAL):
            return E_INVALIDARG;
        case AVERROR(ENOSPC):
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        case AVERROR(EACCES):
        case AVERROR(EPERM):
            return E_ACCESSDENIED;
        case AVERROR(ENOENT):
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        case AVERROR(EIO):
            return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        default:
            return E_FAIL;
    }
}

}  // namespace dshow::ff
