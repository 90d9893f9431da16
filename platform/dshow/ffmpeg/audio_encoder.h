// Audio encoder engine: takes interleaved signed 16-bit PCM at any rate and channel
// count, resamples, remixes and re-frames it to what the chosen compressor needs and
// encodes it with libavcodec. No COM in here: the audio compressor filter wraps it.
//
// Threads: one AudioEncoder is driven by one thread at a time (the compressor filter's
// streaming thread); nothing in it starts threads.
//
// Time: packets carry pts/dts counted in output samples (time base 1 / OutputRate())
// and AVPacket::time_base set to it. The first packet is at time 0 and holds the
// encoder's priming samples (its delay) ahead of the first sample handed to Encode;
// samples are taken as one continuous stream (the source side has already filled gaps
// with silence and trimmed overlaps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/compressor_catalogue.h"

namespace dshow::ff {

struct AudioEncoderConfig {
    int sampleRate = 0;  // source samples per second
    int channels = 0;    // source channels, interleaved
};

class AudioEncoder {
  public:
    // The output rate and channel count the compressor will use for this source
    // (the source rate when allowed, else the closest allowed rate; channels capped).
    static void OutputFormat(const CompressorEntry& entry, int sampleRate, int channels,
                             int* outRate, int* outChannels);

    // Opens the encoder; on failure *out stays empty (E_INVALIDARG for a bad config,
    // E_FAIL when libavcodec cannot open it).
    static HRESULT Create(const CompressorEntry& entry, const AudioEncoderConfig& config,
                          std::unique_ptr<AudioEncoder>* out);

    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // Takes `frames` sample frames (frames * channels int16 values). The caller keeps
    // the buffer. Complete packets are appended to *packets and are the caller's.
    HRESULT Encode(const int16_t* samples, size_t frames, std::vector<Packet>* packets);
    // End of stream: pushes out what the resampler and the re-framing hold (the last
    // packet is padded with silence when the encoder needs whole frames) and drains the
    // encoder. After Flush, Encode fails with E_UNEXPECTED.
    HRESULT Flush(std::vector<Packet>* packets);

    const CompressorEntry& Entry() const { return *entry_; }
    // Codec id, WAVE format tag, rate, channels, block align, bit rate, extradata:
    // what the AVI writer and a WAVEFORMATEX need. Valid for the engine's life.
    const AVCodecParameters* Parameters() const { return params_; }
    AVRational TimeBase() const { return AVRational{1, outRate_}; }
    int OutputRate() const { return outRate_; }
    int OutputChannels() const { return outChannels_; }

    class Impl;

  private:
    AudioEncoder();
    const CompressorEntry* entry_ = nullptr;
    AVCodecParameters* params_ = nullptr;
    int outRate_ = 0, outChannels_ = 0;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dshow::ff
