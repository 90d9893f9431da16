// The length of the film: from the headers and the index, or for PS/VOB/TS and MPEG
// video elementary streams, from a read of their timestamps.
#include <algorithm>
#include <chrono>

#include "platform/dshow/ffmpeg/demuxer_impl.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/win32/log.h"

namespace dshow::ff {

namespace {

// The duration scan of PS/VOB/TS files reads at most this much (or for this long) before
// it extrapolates from the part it read.
constexpr std::int64_t kScanBytes = 512ll << 20;
constexpr auto kScanTime = std::chrono::milliseconds(1500);

}  // namespace

namespace demux {

// The time from the file's start to where its content ends, in 100 ns. The streams'
// own ends count, measured from the file's start (a file whose timestamps start at
// 10 s lasts as long as its content, not 10 s more). Where the index says where each
// packet lies, packets past the end of the data (a file cut short whose index is at
// its front) do not count: the content ends at the last packet that is there.
RefTime ContentDuration(AVFormatContext* fmt, const std::vector<bool>& listed,
                        std::int64_t startTime) {
    // A length libavformat could only work out from a bit rate (an MPEG video
    // elementary stream whose header holds the variable-rate marker for its rate) is
    // no length of the content.
    if (fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return 0;
    const RefTime start = ToRefTime(startTime, AVRational{1, AV_TIME_BASE});
    const std::int64_t size = fmt->pb ? avio_size(fmt->pb) : -1;
    RefTime end = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (!listed[i]) continue;
        AVStream* st = fmt->streams[i];
        RefTime streamEnd = kNoTime;
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            const std::int64_t first = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            streamEnd = ToRefTime(first + st->duration, st->time_base) - start;
        }
        const int entries = avformat_index_get_entries_count(st);
        if (size > 0 && entries > 0) {
            const AVIndexEntry* last = avformat_index_get_entry(st, entries - 1);
            if (last && last->pos + last->size > size) {
                // Cut short: find the last packet whose bytes are all there.
                int n = entries - 1;
                while (n >= 0) {
                    const AVIndexEntry* e = avformat_index_get_entry(st, n);
                    if (e && e->pos + e->size <= size) break;
                    --n;
                }
                streamEnd = 0;
                if (n >= 0) {
                    const AVIndexEntry* e = avformat_index_get_entry(st, n);
                    const AVIndexEntry* next = avformat_index_get_entry(st, n + 1);
                    const std::int64_t length = next ? next->timestamp - e->timestamp : 0;
                    streamEnd =
                        ToRefTime(e->timestamp + std::max<std::int64_t>(length, 0), st->time_base) -
                        start;
                }
            }
        }
        if (streamEnd != kNoTime) end = std::max(end, streamEnd);
    }
    if (end > 0) return end;
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        return ToRefTime(fmt->duration, AVRational{1, AV_TIME_BASE});
    return 0;
}

}  // namespace demux

// libavformat takes a PS/VOB/TS duration from the timestamps at the two ends of the
// file, which is wrong as soon as the timestamps restart on the way (VOB cells, joined
// recordings). The packets are read once, mended as the streaming will mend them, and
// the last mended time is the duration; a large file is read in part and the rest
// extrapolated from its byte rate. The file is then read from its start again. A read
// that fails on the way is no end of the film: the length stays what the part read
// tells by its byte rate, or the headers' (the run fails where the data does).
HRESULT Demuxer::ScanDuration(bool extrapolate) {
    Impl& m = *impl_;
    AVFormatContext* fmt = m.in.fmt.get();
    const std::int64_t size = avio_size(fmt->pb);
    if (m.in.cancelled) return E_ABORT;
    Packet pkt = MakePacket();
    if (!pkt || size <= 0) return S_OK;
    const auto started = std::chrono::steady_clock::now();
    RefTime end = 0;
    bool whole = false, readFailed = false;
    m.scanning = true;
    for (std::int64_t n = 0;; ++n) {
        HRESULT hr = ReadPacket(pkt.get());
        if (hr != S_OK) {
            whole = hr == S_FALSE;
            readFailed = FAILED(hr);
            break;
        }
        const AVRational tb = fmt->streams[pkt->stream_index]->time_base;
        const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE) {
            end = std::max(end, ToRefTime(ts, tb) + m.PacketLength(pkt.get(), tb));
        }
        av_packet_unref(pkt.get());
        if ((n & 63) == 0 && (avio_tell(fmt->pb) > kScanBytes ||
                              std::chrono::steady_clock::now() - started > kScanTime))
            break;
    }
    m.scanning = false;
    if (m.in.cancelled) return E_ABORT;
    const bool restarted = m.offset != 0;
    const std::int64_t read = avio_tell(fmt->pb);
    if (whole && end > 0) {
        duration_ = end;
    } else if (end > 0 && read > 0) {
        const auto byRate = static_cast<RefTime>(static_cast<double>(end) * size / read);
        if (restarted || extrapolate)
            duration_ = byRate;
        else if (readFailed)
            duration_ = std::max(duration_, byRate);
    }
    if (readFailed)
        win32::log::Warning(win32::log::Category::Demux,
                            "\"%s\": the reading for its length failed at byte %lld: taken as "
                            "%.3f s",
                            name_.c_str(), static_cast<long long>(read), duration_ / 1e7);
    // Back to the first byte, with the mending state of a fresh open; the failure of the
    // scan is not the streaming's.
    av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
    if (m.in.cancelled) return E_ABORT;
    fmt->pb->error = 0;
    m.ResetTimeline();
    return S_OK;
}

}  // namespace dshow::ff
