// The demuxer's reading: packet after packet with their times rebased and mended, the
// end of the data told from a read error, the cancel that reaches a read under way.
#include <algorithm>

#include "platform/dshow/ffmpeg/demuxer_impl.h"
#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/win32/log.h"

namespace dshow::ff {

namespace {

using win32::log::Category;

// Mending of restarting timestamps in PS/VOB/TS: decoding times of one stream only rise,
// so a step back of more than a few frames, or forward of more than kJumpForward, is a
// new segment (a VOB cell may be shorter than a second).
constexpr RefTime kJumpBack = kRefTimePerSecond / 10;
constexpr RefTime kJumpForward = 10 * kRefTimePerSecond;
// Damaged stretches in a row that one read may step over before the data counts as
// ended.
constexpr int kMaxDamagedReads = 4096;

}  // namespace

HRESULT ReadFailure(int err) {
    switch (err) {
        case AVERROR(EIO):
            return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        case AVERROR(ETIMEDOUT):
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        case AVERROR_EXIT:
            return E_ABORT;
        default:
            return FAILED(HresultFromAverror(err)) ? HresultFromAverror(err) : E_FAIL;
    }
}

HRESULT Demuxer::ReadPacket(AVPacket* pkt) {
    if (!pkt) return E_POINTER;
    Impl& m = *impl_;
    AVFormatContext* fmt = m.in.fmt.get();
    // A read that fails is the end of nothing but this run: the log says where, and how
    // much of the film had come.
    const auto failed = [&](int err, std::int64_t at) {
        if (!m.scanning)
            win32::log::Error(
                Category::Demux,
                "\"%s\": reading at byte %lld failed, %.3f s into the film of %.3f s: %s",
                name_.c_str(), static_cast<long long>(at), m.reached / 1e7, duration_ / 1e7,
                ErrorText(err).c_str());
        return ReadFailure(err);
    };
    int damaged = 0;
    for (;;) {
        const std::int64_t before = avio_tell(fmt->pb);
        const int err = av_read_frame(fmt, pkt);
        if (m.in.cancelled) {
            av_packet_unref(pkt);
            return E_ABORT;
        }
        if (err < 0) {
            // libavformat raises its end flag on a read error as at the end of the data,
            // and its demuxers may then answer AVERROR_EOF or AVERROR_INVALIDDATA: the I/O
            // context's error tells the two apart.
            if (const int readError = demux::ReadError(fmt->pb))
                return failed(readError, std::max(before, avio_tell(fmt->pb)));
            if (err == AVERROR_EOF || avio_feof(fmt->pb)) return S_FALSE;
            // Damaged data is stepped over while the reading moves on; data that
            // cannot be read as media any further (a file cut in the middle of a
            // packet or of its trailing index) ends the source where its data ends.
            if (err == AVERROR_INVALIDDATA) {
                if (avio_tell(fmt->pb) > before && ++damaged < kMaxDamagedReads) continue;
                win32::log::Warning(Category::Demux,
                                    "\"%s\": cannot be read as media past byte %lld: taken as "
                                    "its end",
                                    name_.c_str(), static_cast<long long>(before));
                return S_FALSE;
            }
            return failed(err, before);
        }
        const int idx = pkt->stream_index;
        if (idx < 0 || idx >= static_cast<int>(m.listed.size()) || !m.listed[idx]) {
            av_packet_unref(pkt);
            continue;
        }
        const AVRational tb = fmt->streams[idx]->time_base;
        if (m.countedTimes) {
            pkt->pts = AV_NOPTS_VALUE;
            pkt->dts = AV_NOPTS_VALUE;
            return S_OK;
        }
        const std::int64_t start = av_rescale_q(m.startTime, AVRational{1, AV_TIME_BASE}, tb);
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= start;
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= start;
        if (m.discont) {
            const std::int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            if (ts != AV_NOPTS_VALUE) {
                RefTime t = ToRefTime(ts, tb) + m.offset;
                const RefTime last = m.lastEnd[idx];
                if (last != kNoTime && (t < last - kJumpBack || t > last + kJumpForward)) {
                    m.offset += last - t;
                    t = last;
                }
                const std::int64_t shift = FromRefTime(m.offset, tb);
                if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += shift;
                if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
                m.lastEnd[idx] = t + m.PacketLength(pkt, tb);
            }
        }
        const RefTime t = ToRefTime(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, tb);
        if (t != kNoTime) m.reached = std::max(m.reached, t + m.PacketLength(pkt, tb));
        return S_OK;
    }
}

HRESULT Demuxer::Seek(RefTime t) {
    Impl& m = *impl_;
    const std::int64_t target =
        av_rescale(std::max<RefTime>(t, 0), AV_TIME_BASE, kRefTimePerSecond) + m.startTime;
    const int err = av_seek_frame(m.in.fmt.get(), -1, target, AVSEEK_FLAG_BACKWARD);
    if (m.in.cancelled) return E_ABORT;
    if (err < 0) {
        win32::log::Error(Category::Demux, "\"%s\": cannot move to %.3f s: %s", name_.c_str(),
                          t / 1e7, ErrorText(err).c_str());
        return ReadFailure(err);
    }
    m.ResetTimeline();
    return S_OK;
}

void Demuxer::Cancel() {
    impl_->in.cancelled = true;
    impl_->in.reader->Cancel();
}

bool Demuxer::Rearm() {
    demux::Input& in = impl_->in;
    if (!in.reader->Rearm()) return false;
    in.cancelled = false;
    // What the cancel left in the I/O context is no fault of the data.
    in.io->error = 0;
    in.io->eof_reached = 0;
    return true;
}

void Demuxer::Stream() {
    impl_->in.reader->ReadAhead();
}

void Demuxer::Park() {
    impl_->in.reader->Park();
}

}  // namespace dshow::ff
