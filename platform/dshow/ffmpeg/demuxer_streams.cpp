// The facts of one stream the demuxer lists: how its picture is turned, and the
// constant rate its frames take in the AVI.
#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/display.h>
}

#include "platform/dshow/ffmpeg/demuxer_impl.h"

namespace dshow::ff::demux {

namespace {

bool SaneRate(AVRational r) {
    return r.num > 0 && r.den > 0 && av_q2d(r) <= 240.0;
}

// Faster than this no camera's frames come; a rate above it is a time base, not frames.
constexpr double kMaxFrameRate = 10000.0;
// How many of a stream's first frames tell its pace.
constexpr int kPaceFrames = 240;

// The pace of a stream's own frames: the most common step between the times of its
// first frames, as the container's index lists them (QuickTime's sample table, the AVI
// index). 0/1 without an index to read it from.
AVRational IndexedFrameRate(AVStream* st) {
    const int entries = std::min(avformat_index_get_entries_count(st), kPaceFrames + 1);
    std::vector<std::int64_t> steps;
    for (int i = 1; i < entries; ++i) {
        const AVIndexEntry* a = avformat_index_get_entry(st, i - 1);
        const AVIndexEntry* b = avformat_index_get_entry(st, i);
        if (a && b && b->timestamp > a->timestamp) steps.push_back(b->timestamp - a->timestamp);
    }
    if (steps.empty()) return AVRational{0, 1};
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    const std::int64_t step = steps[steps.size() / 2];
    AVRational rate{0, 1};
    av_reduce(&rate.num, &rate.den, st->time_base.den, step * st->time_base.num, INT32_MAX);
    return rate;
}

// Whether two rates are the same pace within rounding (a rate written as 1000/1 and
// frames 16 ticks of 1/16000 apart, or 29.97 against 30000/1001).
bool SamePace(AVRational a, AVRational b) {
    if (a.num <= 0 || a.den <= 0 || b.num <= 0 || b.den <= 0) return false;
    return std::fabs(av_q2d(a) / av_q2d(b) - 1.0) < 0.002;
}

// A rate above what the usual choice takes (high-speed clips: 250, 300, 1000 fps) holds
// when the frames' own times come at it; a declared rate the frames contradict gives
// way to the rate of those frames. Without a rate of the frames to compare with, the
// declared one stands. 0/1 when neither is a rate of frames.
AVRational HighFrameRate(AVStream* st) {
    const auto plausible = [](AVRational r) {
        return r.num > 0 && r.den > 0 && av_q2d(r) <= kMaxFrameRate;
    };
    const AVRational frames = IndexedFrameRate(st);
    for (AVRational declared : {st->avg_frame_rate, st->r_frame_rate}) {
        if (!plausible(declared)) continue;
        if (frames.num <= 0 || SamePace(declared, frames)) return declared;
    }
    return plausible(frames) ? frames : AVRational{0, 1};
}

// The rate an MPEG-1/2 video stream's sequence header declares, as libavcodec's parser
// reads it from the extradata; 0/1 for other streams or when it declares none.
AVRational DeclaredFrameRate(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_id != AV_CODEC_ID_MPEG1VIDEO && par->codec_id != AV_CODEC_ID_MPEG2VIDEO)
        return AVRational{0, 1};
    if (!par->extradata || par->extradata_size <= 0) return AVRational{0, 1};
    AVCodecParserContext* parser = av_parser_init(par->codec_id);
    if (!parser) return AVRational{0, 1};
    CodecContext ctx(avcodec_alloc_context3(nullptr));
    AVRational rate{0, 1};
    if (ctx) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        std::uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser, ctx.get(), &out, &outSize, par->extradata, par->extradata_size,
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        rate = ctx->framerate;
    }
    av_parser_close(parser);
    return SaneRate(rate) ? rate : AVRational{0, 1};
}

}  // namespace

// The display matrix's turn, as a clockwise multiple of 90 degrees.
int Rotation(const AVStream* st) {
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix) return 0;
    const double counterClockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterClockwise)) return 0;
    const long quarter = std::lround(-counterClockwise / 90.0);
    return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
}

AVRational ChooseFrameRate(AVStream* st) {
    const AVRational avg = st->avg_frame_rate, base = st->r_frame_rate;
    AVRational chosen{25, 1};
    // A variable-rate stream with holes averages below its base rate; the base rate
    // keeps the frames that are there at their own pace. A base rate of twice the
    // average is field timing, not frames.
    if (SaneRate(avg) && SaneRate(base) && av_cmp_q(base, avg) > 0 &&
        av_q2d(base) <= 1.5 * av_q2d(avg)) {
        chosen = base;
    } else if (SaneRate(avg)) {
        chosen = avg;
    } else if (SaneRate(base)) {
        chosen = base;
    } else if (const AVRational high = HighFrameRate(st); high.num > 0) {
        chosen = high;
    }
    // The timestamps of damaged data average to rates the stream never had (101/4,
    // 322571/12946); what its sequence header declares holds then. Film on NTSC discs
    // declares 30000/1001 and is 24000/1001 in frames (repeated fields): that stays.
    const AVRational declared = DeclaredFrameRate(st);
    if (declared.num > 0 && av_cmp_q(chosen, declared) != 0 &&
        av_cmp_q(av_mul_q(chosen, AVRational{5, 4}), declared) != 0)
        return declared;
    return chosen;
}

}  // namespace dshow::ff::demux
