// The audio decoder's engine: one libavcodec decoder for one stream, its output turned
// into interleaved signed 16-bit PCM at the stream's own rate and channel count (fixed
// at creation: a later change of layout or rate in the stream is resampled to them),
// laid on a continuous timeline by an AudioTimeline so that gaps become silence and
// overlaps are trimmed; the PCM therefore stays in step with the video whatever the
// source's timestamps.
//
// Send and Receive are called from one thread at a time (the decoder filter's thread).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/ref_time.h"
#include "platform/win32/types.h"

namespace dshow::ff {

// One run of PCM. `start` is the time of its first sample frame in 100 ns from the start
// of the file; `samples` holds frames * channels interleaved values.
struct PcmChunk {
    RefTime start = 0;
    int frames = 0;
    std::vector<std::int16_t> samples;
};

class AudioDecoder {
  public:
    // Largest chunk Receive hands out, in sample frames: silence for a long gap comes
    // out in pieces of this size, so memory stays bounded.
    static constexpr int kMaxChunkFrames = 8192;

    // `params` / `timeBase` as in StreamInfo; copied.
    static HRESULT Create(const AVCodecParameters* params, AVRational timeBase,
                          std::unique_ptr<AudioDecoder>* out);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    int SampleRate() const;
    int Channels() const;
    int BlockAlign() const { return Channels() * 2; }

    // As VideoDecoder::Send: the caller keeps `pkt`; null ends the stream.
    HRESULT Send(const AVPacket* pkt);
    // Next PCM chunk into `out` (overwritten). S_OK with a chunk (frames > 0); S_FALSE
    // when more input is needed or, after the end, when everything has come out
    // (Drained()); a failure when the decoder is unusable.
    HRESULT Receive(PcmChunk* out);
    bool Drained() const;

    // Discards what is held (after a seek); the timeline restarts at the next packet.
    void Flush();

  private:
    AudioDecoder();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dshow::ff
