// libFuzzer target: arbitrary bytes through the demuxer's probe and open, then every
// packet read. Any crash, hang or leak here is a fault in how a crafted file is handled.
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/dshow/ffmpeg/demuxer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    av_log_set_level(AV_LOG_QUIET);
    std::string name;
    dshow::ff::ProbeFormat(data, size, &name);
    std::unique_ptr<dshow::ff::Demuxer> d;
    if (SUCCEEDED(dshow::ff::Demuxer::Open(dshow::ff::MakeMemoryReader(data, size), &d))) {
        dshow::ff::Packet pkt = dshow::ff::MakePacket();
        for (int i = 0; i < 4096 && d->ReadPacket(pkt.get()) == S_OK; ++i)
            av_packet_unref(pkt.get());
    }
    return 0;
}
