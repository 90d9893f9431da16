// Down-mixing with standard coefficients and a limiter.
#include "platform/dshow/ffmpeg/channel_mixer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dshow::ff {
namespace {

// What a channel is for, whatever its exact position.
enum Role { kLeft, kRight, kCentre, kLfe, kLeftSurround, kRightSurround, kBackCentre, kRoles };

Role RoleOf(AVChannel ch) {
    switch (ch) {
        case AV_CHAN_FRONT_LEFT:
        case AV_CHAN_FRONT_LEFT_OF_CENTER:
        case AV_CHAN_WIDE_LEFT:
        case AV_CHAN_TOP_FRONT_LEFT:
        case AV_CHAN_STEREO_LEFT:
            return kLeft;
        case AV_CHAN_FRONT_RIGHT:
        case AV_CHAN_FRONT_RIGHT_OF_CENTER:
        case AV_CHAN_WIDE_RIGHT:
        case AV_CHAN_TOP_FRONT_RIGHT:
        case AV_CHAN_STEREO_RIGHT:
            return kRight;
        case AV_CHAN_LOW_FREQUENCY:
        case AV_CHAN_LOW_FREQUENCY_2:
            return kLfe;
        case AV_CHAN_SIDE_LEFT:
        case AV_CHAN_BACK_LEFT:
        case AV_CHAN_TOP_BACK_LEFT:
        case AV_CHAN_SURROUND_DIRECT_LEFT:
            return kLeftSurround;
        case AV_CHAN_SIDE_RIGHT:
        case AV_CHAN_BACK_RIGHT:
        case AV_CHAN_TOP_BACK_RIGHT:
        case AV_CHAN_SURROUND_DIRECT_RIGHT:
            return kRightSurround;
        case AV_CHAN_BACK_CENTER:
        case AV_CHAN_TOP_BACK_CENTER:
            return kBackCentre;
        default:
            return kCentre;  // front centre, top centre and anything unnamed
    }
}

constexpr float kMinus3dB = 0.70710678f;
// The limiter's ceiling leaves room for the resampler's overshoot after it.
constexpr float kCeiling = 0.98f;
// How long the limiter takes to give back 6 dB of gain.
constexpr double kReleaseSeconds = 0.2;

using Weights = std::array<float, kRoles>;  // per output role

// Where a role's signal goes among the output's roles (`has`), with what weight.
Weights Route(Role r, const std::array<bool, kRoles>& has) {
    Weights w{};
    if (has[r]) {
        w[r] = 1.0f;
        return w;
    }
    auto add = [&](Role to, float k) {
        const Weights sub = Route(to, has);
        for (int i = 0; i < kRoles; ++i) w[i] += k * sub[i];
    };
    switch (r) {
        case kLeft:
        case kRight:
            add(kCentre, 0.5f);  // mono: the two sides at -6 dB each
            break;
        case kCentre:
            if (has[kLeft] || has[kRight]) {
                add(kLeft, kMinus3dB);
                add(kRight, kMinus3dB);
            }
            break;
        case kLeftSurround:
            add(kLeft, kMinus3dB);
            break;
        case kRightSurround:
            add(kRight, kMinus3dB);
            break;
        case kBackCentre:
            add(kLeftSurround, kMinus3dB);
            add(kRightSurround, kMinus3dB);
            break;
        default:
            break;  // the LFE has no place without an LFE channel
    }
    return w;
}

}  // namespace

ChannelMixer::ChannelMixer(const AVChannelLayout& in, const AVChannelLayout& out, int sampleRate)
    : in_(in.nb_channels), out_(out.nb_channels) {
    matrix_.assign(static_cast<std::size_t>(in_) * out_, 0.0f);
    std::array<bool, kRoles> has{};
    std::array<int, kRoles> outIndex{};
    outIndex.fill(-1);
    for (int o = 0; o < out_; ++o) {
        const Role r = RoleOf(av_channel_layout_channel_from_index(&out, o));
        if (outIndex[r] < 0) outIndex[r] = o;
        has[r] = true;
    }
    // Input channels that share a role are added at -3 dB each (7.1's sides and backs
    // into one surround), so that their power, not their amplitude, adds up.
    std::array<int, kRoles> sharing{};
    std::vector<Role> roles(static_cast<std::size_t>(in_));
    for (int i = 0; i < in_; ++i) {
        roles[i] = RoleOf(av_channel_layout_channel_from_index(&in, i));
        ++sharing[roles[i]];
    }
    for (int i = 0; i < in_; ++i) {
        const float share =
            sharing[roles[i]] > 1 ? 1.0f / std::sqrt(float(sharing[roles[i]])) : 1.0f;
        const Weights w = Route(roles[i], has);
        for (int r = 0; r < kRoles; ++r)
            if (w[r] != 0.0f && outIndex[r] >= 0)
                matrix_[static_cast<std::size_t>(outIndex[r]) * in_ + i] += share * w[r];
    }
    for (int o = 0; o < out_; ++o) {
        float sum = 0;
        for (int i = 0; i < in_; ++i) sum += std::fabs(Weight(o, i));
        if (sum > 1.0f) mayClip_ = true;
    }
    release_ = static_cast<float>(0.5 / (kReleaseSeconds * std::max(1, sampleRate)));
}

void ChannelMixer::Mix(const std::int16_t* src, int frames, float* dst) {
    constexpr float kScale = 1.0f / 32768.0f;
    for (int f = 0; f < frames; ++f, src += in_, dst += out_) {
        float peak = 0.0f;
        for (int o = 0; o < out_; ++o) {
            const float* row = &matrix_[static_cast<std::size_t>(o) * in_];
            float v = 0.0f;
            for (int i = 0; i < in_; ++i) v += row[i] * src[i];
            dst[o] = v * kScale;
            peak = std::max(peak, std::fabs(dst[o]));
        }
        if (!mayClip_) continue;
        // Down at once to what fits, back up slowly once the peak has passed.
        float g = std::min(1.0f, gain_ + release_);
        if (peak * g > kCeiling) g = kCeiling / peak;
        gain_ = g;
        if (g < 1.0f)
            for (int o = 0; o < out_; ++o) dst[o] *= g;
    }
}

}  // namespace dshow::ff
