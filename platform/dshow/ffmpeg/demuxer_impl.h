// What the parts of the Demuxer share (demuxer.cpp, demuxer_streams.cpp,
// demuxer_duration.cpp, demuxer_read.cpp); not for its users.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/dshow/ffmpeg/demuxer.h"

namespace dshow::ff {

namespace demux {

// libavformat over one Reader with every restriction in place.
struct Input {
    std::unique_ptr<Reader> reader;
    Avio io;
    FormatInput fmt;
    // Set by Cancel from any thread; libavformat's interrupt callback and the byte
    // callbacks look at it, so its own loops end too.
    std::atomic<bool> cancelled{false};
    // A read or seek that got no answer in time (the owner's thread alone): the reader
    // reads no more, even where libavformat passes the failure over.
    bool unanswered = false;
};

// Probes and reads the header of `reader` into `out`: S_OK, E_FAIL for data of no
// format read here, E_ABORT when cancelled, the read's failure otherwise.
HRESULT OpenInput(std::unique_ptr<Reader> reader, Input* out);

// Whether the I/O context holds a read error of the data (not its end, not a cancel):
// libavformat raises its end flag on such an error too.
int ReadError(const AVIOContext* io);

// The display matrix's turn, as a clockwise multiple of 90 degrees.
int Rotation(const AVStream* st);
// The constant rate the AVI will carry for a video stream.
AVRational ChooseFrameRate(AVStream* st);

// The time from the file's start to where the content of the `listed` streams ends, in
// 100 ns, from the headers and the index (0 when unknown).
RefTime ContentDuration(AVFormatContext* fmt, const std::vector<bool>& listed,
                        std::int64_t startTime);

}  // namespace demux

// The reading thread's state (see demuxer.h), but for `in.cancelled`.
struct Demuxer::Impl {
    demux::Input in;
    std::vector<bool> listed;
    std::int64_t startTime = 0;  // AV_TIME_BASE
    bool discont = false;
    // An MPEG video elementary stream carries no times: libavformat counts decoding
    // times from the frame rate, and the decoder, which holds each picture back by one,
    // would take the next packet's time for a picture's own and start the pictures one
    // frame late. Without times its pictures follow one another, as they are coded.
    bool countedTimes = false;
    RefTime offset = 0;
    std::vector<RefTime> lastEnd;  // per stream index, mended
    // Per stream index: how long a packet without a duration lasts (a video frame).
    std::vector<RefTime> frameTime;
    // The end of the latest packet read (mended times): how far the film got, for the log.
    RefTime reached = 0;
    // The duration scan reads: a read that fails then is its own to tell.
    bool scanning = false;
    RefTime PacketLength(const AVPacket* pkt, AVRational tb) const {
        return pkt->duration > 0 ? ToRefTime(pkt->duration, tb) : frameTime[pkt->stream_index];
    }
    // Starts the mending as after a fresh open.
    void ResetTimeline() {
        offset = 0;
        reached = 0;
        std::fill(lastEnd.begin(), lastEnd.end(), kNoTime);
    }
};

}  // namespace dshow::ff
