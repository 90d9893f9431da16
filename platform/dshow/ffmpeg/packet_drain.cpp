// Taking an encoder's packets.
#include "platform/dshow/ffmpeg/packet_drain.h"

#include "platform/dshow/ffmpeg/codec_errors.h"
#include "platform/win32/log.h"

namespace dshow::ff {

// Passes an encoder one frame, or null to end its stream, then moves every packet it has ready
// into `out`, which may gain none, one or several; packets taken before a failure stay there.
HRESULT DrainPackets(AVCodecContext* ctx, AVRational timeBase, std::vector<Packet>* out,
                     std::int64_t shift) {
    for (;;) {
        Packet pkt = MakePacket();
        if (!pkt) return E_OUTOFMEMORY;
        const int ret = avcodec_receive_packet(ctx, pkt.get());
        // Neither is a failure: EAGAIN asks for another frame first, EOF says the flush is
        // complete.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return S_OK;
        if (ret < 0) {
            win32::log::Error(win32::log::Category::Encode, "%s: encoding failed: %s",
                              ctx->codec ? ctx->codec->name : "encoder",
                              CodecErrorText(ret, CodecCall::Code).c_str());
            return CodecStatus(ret, CodecCall::Code);
        }
        // Shifting the "no value" marker would make it look like a real time.
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
        // Only a label: nothing is rescaled, so `shift` counts in these units too.
        pkt->time_base = timeBase;
        out->push_back(std::move(pkt));
    }
}

HRESULT SendAndDrain(AVCodecContext* ctx, const AVFrame* frame, AVRational timeBase,
                     std::vector<Packet>* out, std::int64_t shift) {
    const int ret = avcodec_send_frame(ctx, frame);
    // Ending an already ended stream again gives EOF, which is let through.
    if (ret < 0 && !(frame == nullptr && ret == AVERROR_EOF)) {
        win32::log::Error(win32::log::Category::Encode, "%s: encoding failed: %s",
                          ctx->codec ? ctx->codec->name : "encoder",
                          CodecErrorText(ret, CodecCall::Code).c_str());
        return CodecStatus(ret, CodecCall::Code);
    }
    // Emptying the encoder here keeps the next send from meeting EAGAIN, an error above.
    return DrainPackets(ctx, timeBase, out, shift);
}

}  // namespace dshow::ff
