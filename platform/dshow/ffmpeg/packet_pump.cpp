// The demuxer's read loop.
#include "platform/dshow/ffmpeg/packet_pump.h"

namespace dshow::ff {

// Reads and hands on one packet at a time, turning the demuxer's S_FALSE at the end into S_OK;
// stop is looked at only between reads.
HRESULT PumpPackets(Demuxer& demuxer, const std::atomic<bool>& stop,
                    const std::function<bool(Packet)>& take) {
    while (!stop) {
        Packet pkt = MakePacket();
        if (!pkt) return E_OUTOFMEMORY;
        const HRESULT hr = demuxer.ReadPacket(pkt.get());
        if (hr == S_FALSE) return S_OK;
        if (FAILED(hr)) return hr;
        if (!take(std::move(pkt))) return S_FALSE;
    }
    return S_FALSE;
}

}  // namespace dshow::ff
