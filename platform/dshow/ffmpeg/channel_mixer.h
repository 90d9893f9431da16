// Down-mixing for the audio compressors that take fewer channels than the source has
// (5.1 to stereo, 7.1 to the 5.1 of AC-3, stereo to mono), with the standard
// coefficients: a centre missing in the output goes to left and right at -3 dB, a
// surround missing goes to its front side at -3 dB, two surrounds that share one
// output channel (7.1's sides and backs into 5.1's surrounds) each at -3 dB, the
// back centre to the surrounds at -3 dB, left and right to mono at -6 dB each; the LFE
// is left out without an LFE channel to take it. Nothing is normalised away (a
// centre-only source keeps its level less 3 dB), and a limiter that only ever lowers
// the gain, at once and for no longer than needed, keeps the sum from clipping.
//
// Pure arithmetic, no threads; one caller at a time.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace dshow::ff {

class ChannelMixer {
  public:
    ChannelMixer(const AVChannelLayout& in, const AVChannelLayout& out, int sampleRate);

    int InputChannels() const { return in_; }
    int OutputChannels() const { return out_; }
    // Weight of input channel `i` in output channel `o`.
    float Weight(int o, int i) const { return matrix_[static_cast<std::size_t>(o) * in_ + i]; }

    // Mixes `frames` interleaved sample frames of 16-bit input into interleaved float
    // output (full scale 1.0), never beyond the limiter's ceiling.
    void Mix(const std::int16_t* src, int frames, float* dst);

  private:
    int in_, out_;
    std::vector<float> matrix_;  // out_ rows of in_ weights
    bool mayClip_ = false;       // some row's weights add up to more than 1
    float gain_ = 1.0f;
    float release_;  // gain regained per sample frame
};

}  // namespace dshow::ff
