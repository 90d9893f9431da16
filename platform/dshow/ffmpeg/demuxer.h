// The splitter's engine: libavformat over a Reader, limited to the source formats the
// converter supports (MPEG-1/2 program streams and VOB, AVI, QuickTime, MPEG-TS,
// RealMedia). Whatever a file contains, the demuxer reads only through its Reader:
//  - `format_whitelist` names exactly those demuxers, so a playlist (hls) or a concat
//    script with a video extension is refused at probe time;
//  - `protocol_whitelist` is empty-handed ("none") and `io_open` refuses every nested
//    open, so no other file or URL is ever opened;
//  - the mov demuxer's `enable_drefs` stays 0, so external data references are ignored.
//
// Timestamps: packets come out in their stream's time base, rebased so the file starts
// at 0, and for formats whose timestamps may restart (AVFMT_TS_DISCONT: PS, VOB, TS) a
// jump of more than a second back or ten seconds forward is mended with one offset
// shared by all streams, so video and audio keep their relation across VOB cells.
//
// Threads: Open may run on any thread. Afterwards the demuxer belongs to one thread at a
// time, the one that reads (the splitter's streaming thread, the player's demux thread,
// or the thread that built the graph while no run reads): Streams, Duration,
// FormatName, ReadPacket, Seek, Rearm, Stream and Park come from it, one call at a time.
// Cancel alone may come from any thread at any time, also while a read waits: it is how
// a stop reaches a read that the data does not answer (see CancellableReader).
//
// Parts: demuxer.cpp opens and probes (the whitelists, the stream listing),
// demuxer_streams.cpp tells each stream's facts (rate, turn), demuxer_duration.cpp
// finds the length, demuxer_read.cpp reads the packets and mends their times.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/reader.h"
#include "platform/dshow/ffmpeg/ref_time.h"
#include "platform/win32/types.h"

namespace dshow::ff {

enum class StreamKind { Video, Audio };

// What Demuxer::Open returns for a file of a supported format whose video and audio
// streams all have no data in it (QuickTime tracks that keep their samples in other
// files): a file without streams, not a file that cannot be read. The framework's
// VFW_E_NOT_FOUND.
inline constexpr HRESULT kNoStreamData = static_cast<HRESULT>(0x80040216);

struct StreamInfo {
    int index = -1;  // the FFmpeg stream index, as in AVPacket::stream_index
    StreamKind kind = StreamKind::Video;
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVRational timeBase{1, 1};  // of this stream's packets
    RefTime duration = 0;       // 0 when unknown
    // Video: coded size, and the constant rate the AVI will carry (the stream's average
    // rate, or its base rate when a variable rate averages below it, else 25/1), with
    // its frame time in 100 ns.
    int width = 0;
    int height = 0;
    AVRational frameRate{25, 1};
    RefTime avgTimePerFrame = 400000;
    // Degrees the picture is to be turned clockwise to be seen upright (0, 90, 180 or
    // 270), from the container's display matrix: a phone's portrait clip says 90.
    int rotation = 0;
    AVRational sampleAspect{0, 1};  // pixel shape (container's or codec's), 0/1 unknown
    // Audio.
    int sampleRate = 0;
    int channels = 0;
    // Owned by the demuxer, valid while it lives: what the decoders are made from.
    const AVCodecParameters* params = nullptr;
};

class Demuxer {
  public:
    // Probes and opens the data of `reader`. The demuxer owns the reader afterwards.
    // Returns E_FAIL for data that is no supported format (or holds no decodable video
    // or audio stream), kNoStreamData when the streams it holds have no data in the file,
    // the reader's error (ReadFailure) when the data cannot be read, E_ABORT when it was
    // cancelled. It never blocks on anything but the reader, and on the reader no longer
    // than OpenAnswerBound() (reader.h) for each answer; it parks the
    // reader when it is done. Only video and audio streams with a
    // decoder in the linked libavcodec and data in the file are listed; the others are
    // discarded.
    // `probeOnly` (the media detector's open) lists the streams and skips the duration
    // scan of PS/VOB/TS and MPEG video elementary streams, which reads the file:
    // Duration() is then libavformat's estimate (0 where that is only a bit-rate guess).
    static HRESULT Open(std::unique_ptr<Reader> reader, std::unique_ptr<Demuxer>* out,
                        bool probeOnly = false);
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // Video streams first (in file order), then audio streams: a stable pin order.
    const std::vector<StreamInfo>& Streams() const { return streams_; }
    // The whole file's duration in 100 ns (0 when unknown). For PS/VOB/TS it is the end
    // of the mended timeline, read once at open (extrapolated from the first 512 MiB or
    // 1.5 s of reading for larger files whose timestamps restart); so is it for an MPEG
    // video elementary stream, whose header gives no length (a larger one extrapolated
    // from the byte rate of the part read). 0 when no timestamp is found.
    RefTime Duration() const { return duration_; }
    // libavformat's name of the format found ("mpeg", "avi", "mov,mp4,...", "mpegts", "rm").
    const char* FormatName() const;

    // Next packet of a listed stream into `pkt` (which the caller owns and must unref
    // after use). S_OK with a packet; S_FALSE at the end of the data; E_ABORT once
    // cancelled; a failure when the data cannot be read any further: a read error of the
    // reader (ReadFailure) is one, whatever libavformat made of it; the log says where
    // and how far the film got. Data that cannot be read as media past a point (a file
    // cut short) ends there: S_FALSE.
    HRESULT ReadPacket(AVPacket* pkt);

    // Any thread: the read under way and every read after it end at once (ReadPacket
    // gives E_ABORT, libavformat's own loops stop at their next look), until Rearm.
    void Cancel();
    // Reading may go on after a Cancel. false when a read left behind still holds the
    // data: this demuxer can read no more (open another).
    bool Rearm();
    // The reading from here goes through the data (a run, a playback): the reader reads
    // ahead of it (see Reader::ReadAhead), until Park.
    void Stream();
    // No reading for a while: the reader lets go of its thread (see Reader::Park).
    void Park();

    // Moves to the key frame at or before `t` (100 ns from the start).
    HRESULT Seek(RefTime t);

    struct Impl;

  private:
    Demuxer();
    // Open's work on the data, while the reader's answers are bounded.
    HRESULT OpenStreams(std::unique_ptr<Reader> reader, const std::string& name, bool probeOnly);
    // `extrapolate`: a scan cut short takes the length from the byte rate of the part it
    // read even when no timestamp restarted (a stream that has no length of its own).
    // S_OK whether or not it found a length; E_ABORT when it was cancelled (the open
    // fails then).
    HRESULT ScanDuration(bool extrapolate);
    std::unique_ptr<Impl> impl_;
    std::vector<StreamInfo> streams_;
    RefTime duration_ = 0;
    std::string name_;  // the reader's, for the log
};

// The status of a read error of the data (AVERROR `err`), as the framework tells it: an
// I/O error is ERROR_READ_FAULT, a source that stopped answering ERROR_TIMEOUT.
HRESULT ReadFailure(int err);

// The probe alone, as the fuzzer exercises it: which whitelisted format, if any, the
// data opens as (through the same options as Open). Returns S_OK and the name, or a
// failure. `data` is read through a memory Reader; nothing else is touched.
HRESULT ProbeFormat(const std::uint8_t* data, std::size_t size, std::string* name);

// A Reader over bytes in memory (copied). For the probe, the fuzzer and tests.
std::unique_ptr<Reader> MakeMemoryReader(const std::uint8_t* data, std::size_t size);

}  // namespace dshow::ff
