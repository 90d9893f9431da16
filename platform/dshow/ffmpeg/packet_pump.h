// The read loop every user of a Demuxer runs (the splitter's thread, the player's demux
// thread): packet after packet until the end of the data, a read failure, a stop, or
// until the taker wants no more.
#pragma once

#include <atomic>
#include <functional>

#include "platform/dshow/ffmpeg/demuxer.h"

namespace dshow::ff {

// Hands each packet read from `demuxer` to `take` (the packet is the taker's). `take`
// returns false to end the reading. Returns S_OK at the end of the data, S_FALSE when
// `stop` was set or `take` ended it, and the failure that ended the data otherwise
// (E_OUTOFMEMORY when no packet could be made).
HRESULT PumpPackets(Demuxer& demuxer, const std::atomic<bool>& stop,
                    const std::function<bool(Packet)>& take);

}  // namespace dshow::ff
