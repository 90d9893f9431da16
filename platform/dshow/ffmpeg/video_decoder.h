// The video decoder's engine: one libavcodec decoder for one stream, multi-threaded
// (frame and slice threads, its share of the cores: thread_budget.h).
//
// Send and Receive follow libavcodec's send/receive model and are called from one
// thread at a time (the decoder filter's streaming thread).
//
// Frames come out with `pts` set to the best-effort presentation time converted to
// 100 ns units (kNoTime when unknown) and `pkt_duration` in 100 ns (0 when unknown); the
// rest of the frame (planes, format, size, colour properties) is libavcodec's.
#pragma once

#include <memory>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/ref_time.h"
#include "platform/win32/types.h"

namespace dshow::ff {

class VideoDecoder {
  public:
    // `params` and `timeBase` describe the stream (StreamInfo::params / timeBase); they
    // are copied. `threads` 0 takes the decoder's share of the cores the process may use.
    static HRESULT Create(const AVCodecParameters* params, AVRational timeBase, int threads,
                          std::unique_ptr<VideoDecoder>* out);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Feeds one packet; the caller keeps its packet (the decoder takes its own
    // reference). Null `pkt` signals the end of the stream, after which Receive drains
    // the frames still held. Returns S_OK, or a failure when the decoder is unusable.
    // A packet with corrupt data is not a failure: it yields no frame, or a concealed one.
    HRESULT Send(const AVPacket* pkt);

    // Moves the next decoded frame into `frame` (unref'd first; the caller owns it).
    // S_OK with a frame; S_FALSE when more input is needed or, after the end was sent,
    // when every frame has come out (then Drained() is true); a failure otherwise.
    HRESULT Receive(AVFrame* frame);
    bool Drained() const;

    // Discards everything held (after a seek); ready for new packets.
    void Flush();

    // The stream's coded size as the container declared it.
    int Width() const;
    int Height() const;

  private:
    VideoDecoder();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dshow::ff
