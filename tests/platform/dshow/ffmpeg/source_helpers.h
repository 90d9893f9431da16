// Helpers for the source engine tests: open a fixture and decode it to the end the way
// the framework's source side does (demuxer, decoders, constant-rate mapping).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dshow/ffmpeg/audio_decoder.h"
#include "platform/dshow/ffmpeg/demuxer.h"
#include "platform/dshow/ffmpeg/frame_rate_mapper.h"
#include "platform/dshow/ffmpeg/video_decoder.h"
#include "tests/fixtures/fixtures.h"

namespace srctest {

using namespace dshow::ff;

// Opens a file and runs it through demuxer, decoders and rate mapper, gathering counts that tests
// compare with what they expect. OpenFile passes the reader on to the demuxer, which DecodeAll
// then reads packet by packet until it stops giving S_OK. Each packet goes to the decoder of its
// stream, which is emptied at once, and both decoders are flushed after the last packet.
inline HRESULT OpenFile(const std::string& path, std::unique_ptr<Demuxer>* d) {
    HRESULT hr = E_FAIL;
    auto r = FileReader::Open(path, &hr);
    if (!r) return hr;
    return Demuxer::Open(std::move(r), d);
}

struct Decoded {
    int packets = 0;
    int videoFrames = 0;
    std::int64_t mappedFrames = 0;  // after constant-rate mapping
    std::int64_t audioFrames = 0;   // PCM sample frames
    int audioRate = 0;
    // Stays kNoTime when no audio chunk was decoded, which keeps that case apart from audio
    // starting at 0.
    RefTime firstAudio = kNoTime;
    bool audioContinuous = true;  // every chunk starts where the previous ended
    HRESULT end = S_OK;           // what ReadPacket ended with
};

// Decodes the first video and first audio stream to the end.
inline Decoded DecodeAll(Demuxer& d) {
    Decoded out;
    const StreamInfo* vs = nullptr;
    const StreamInfo* as = nullptr;
    for (const auto& s : d.Streams()) {
        if (s.kind == StreamKind::Video && !vs) vs = &s;
        if (s.kind == StreamKind::Audio && !as) as = &s;
    }
    std::unique_ptr<VideoDecoder> vd;
    std::unique_ptr<AudioDecoder> ad;
    if (vs) {
        EXPECT_EQ(VideoDecoder::Create(vs->params, vs->timeBase, 0, &vd), S_OK);
    }
    if (as) {
        EXPECT_EQ(AudioDecoder::Create(as->params, as->timeBase, &ad), S_OK);
    }
    // Without video the 25 fps rate only serves to construct the mapper; Map is then never called.
    FrameRateMapper mapper(vs ? vs->frameRate : AVRational{25, 1});
    if (ad) out.audioRate = ad->SampleRate();
    Frame frame = MakeFrame();
    PcmChunk chunk;
    RefTime nextAudio = kNoTime;
    // One packet may yield no picture or several, so this receives until the decoder has nothing
    // more to give.
    auto drainVideo = [&] {
        while (vd && vd->Receive(frame.get()) == S_OK) {
            ++out.videoFrames;
            out.mappedFrames += mapper.Map(frame->pts);
        }
    };
    auto drainAudio = [&] {
        while (ad && ad->Receive(&chunk) == S_OK) {
            if (out.firstAudio == kNoTime) out.firstAudio = chunk.start;
            // One unit of 100 ns is allowed for rounding: 1024 frames at 44100 Hz last 232199.55
            // units, which av_rescale makes 232200. The expected start is taken from the latest
            // chunk, so rounding does not add up.
            if (nextAudio != kNoTime && std::llabs(chunk.start - nextAudio) > 1) {
                out.audioContinuous = false;
            }
            EXPECT_EQ(chunk.samples.size(), static_cast<size_t>(chunk.frames) * ad->Channels());
            out.audioFrames += chunk.frames;
            nextAudio = chunk.start + av_rescale(chunk.frames, kRefTimePerSecond, ad->SampleRate());
        }
    };
    Packet pkt = MakePacket();
    for (;;) {
        const HRESULT hr = d.ReadPacket(pkt.get());
        if (hr != S_OK) {
            out.end = hr;
            break;
        }
        ++out.packets;
        if (vs && pkt->stream_index == vs->index) {
            EXPECT_EQ(vd->Send(pkt.get()), S_OK);
            drainVideo();
        } else if (as && pkt->stream_index == as->index) {
            EXPECT_EQ(ad->Send(pkt.get()), S_OK);
            drainAudio();
        }
        // The same packet is reused for the next read, so its data is released here, also for
        // streams that are not decoded.
        av_packet_unref(pkt.get());
    }
    // A null packet marks the end of input and makes the decoder give out pictures it still holds
    // back, so Drained is checked only after receiving them.
    if (vd) {
        vd->Send(nullptr);
        drainVideo();
        EXPECT_TRUE(vd->Drained());
    }
    if (ad) {
        ad->Send(nullptr);
        drainAudio();
        EXPECT_TRUE(ad->Drained());
    }
    return out;
}

}  // namespace srctest
