// libavformat over a Reader, held to the converter's source formats and to the one
// byte stream it was given.
#include "platform/dshow/ffmpeg/demuxer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/win32/log.h"

namespace dshow::ff {

namespace {

using win32::log::Category;

// The demuxers of the source formats: MPEG-1/2 program streams and VOB ("mpeg"),
// elementary MPEG video that .mpg files sometimes are ("mpegvideo"), AVI, QuickTime and
// MP4 ("mov" matches the family name "mov,mp4,m4a,3gp,3g2,mj2": .mp4, .m4v, .3gp),
// MPEG-TS (.ts, .m2t, and .mts/.m2ts with their 192-byte packets), RealMedia, Matroska
// and WebM ("matroska,webm"), Flash video, and ASF (.wmv, .asf). None of these opens
// another file of its own accord. Anything else, hls and concat above all, fails the
// probe.
constexpr const char* kFormatWhitelist = "mpeg,mpegvideo,avi,mov,mpegts,rm,matroska,flv,asf";
// With our own AVIOContext no protocol is needed; a name that matches none leaves
// every protocol closed to nested opens that bypass io_open.
constexpr const char* kProtocolWhitelist = "none";
constexpr int kIoBufferSize = 64 * 1024;

// Mending of restarting timestamps in PS/VOB/TS: decoding times of one stream only rise,
// so a step back of more than a few frames, or forward of more than kJumpForward, is a
// new segment (a VOB cell may be shorter than a second).
constexpr RefTime kJumpBack = kRefTimePerSecond / 10;
constexpr RefTime kJumpForward = 10 * kRefTimePerSecond;
// The duration scan of PS/VOB/TS files reads at most this much (or for this long) before
// it extrapolates from the part it read.
constexpr std::int64_t kScanBytes = 512ll << 20;
constexpr auto kScanTime = std::chrono::milliseconds(1500);
// Damaged stretches in a row that one read may step over before the data counts as
// ended.
constexpr int kMaxDamagedReads = 4096;

struct Opened {
    std::unique_ptr<Reader> reader;
    Avio io;
    FormatInput fmt;
    // Set by the demuxer's owner when it stops: reading then ends at the next look.
    std::atomic<const std::atomic<bool>*> stopping{nullptr};
    bool Stopping() const {
        const std::atomic<bool>* flag = stopping.load();
        return flag && flag->load();
    }
};

// libavformat asks this between the steps of its own loops (stream analysis, resyncs).
int InterruptCb(void* opaque) {
    return static_cast<const Opened*>(opaque)->Stopping() ? 1 : 0;
}

int ReadCb(void* opaque, std::uint8_t* buf, int size) {
    auto* in = static_cast<Opened*>(opaque);
    // A source on a slow file system is read in many small steps; an owner that stops
    // must not wait for all of them.
    if (in->Stopping()) return AVERROR_EXIT;
    const int n = in->reader->Read(buf, size);
    return n == 0 ? AVERROR_EOF : n;
}

std::int64_t SeekCb(void* opaque, std::int64_t offset, int whence) {
    auto* in = static_cast<Opened*>(opaque);
    if (in->Stopping()) return AVERROR_EXIT;
    Reader* r = in->reader.get();
    // Answering AVSEEK_SIZE is what lets PS, VOB and TS find their duration by reading
    // the timestamps at the end of the file.
    if (whence & AVSEEK_SIZE) return r->Size();
    return r->Seek(offset, whence & ~AVSEEK_FORCE);
}

// A file must never make the demuxer open anything else: a reference, a playlist entry
// or a second segment all arrive here and are refused.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

class MemoryReader final : public Reader {
  public:
    MemoryReader(const std::uint8_t* data, std::size_t size) : data_(data, data + size) {}
    int Read(std::uint8_t* buf, int size) override {
        const std::size_t left = data_.size() - std::min(pos_, data_.size());
        const std::size_t n = std::min(left, static_cast<std::size_t>(size));
        if (n) std::memcpy(buf, data_.data() + pos_, n);
        pos_ += n;
        return static_cast<int>(n);
    }
    std::int64_t Seek(std::int64_t offset, int whence) override {
        std::int64_t base = 0;
        if (whence == SEEK_CUR)
            base = static_cast<std::int64_t>(pos_);
        else if (whence == SEEK_END)
            base = static_cast<std::int64_t>(data_.size());
        else if (whence != SEEK_SET)
            return AVERROR(EINVAL);
        const std::int64_t p = base + offset;
        if (p < 0) return AVERROR(EINVAL);
        pos_ = static_cast<std::size_t>(p);
        return p;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

  private:
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Probes and reads the header through `reader` with every restriction in place.
HRESULT OpenInput(std::unique_ptr<Reader> reader, Opened* out) {
    auto* buf = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buf) return E_OUTOFMEMORY;
    out->reader = std::move(reader);
    Avio io(avio_alloc_context(buf, kIoBufferSize, 0, out, ReadCb, nullptr, SeekCb));
    if (!io) {
        av_free(buf);
        return E_OUTOFMEMORY;
    }
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) return E_OUTOFMEMORY;
    fmt->pb = io.get();
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->format_whitelist = av_strdup(kFormatWhitelist);
    fmt->protocol_whitelist = av_strdup(kProtocolWhitelist);
    fmt->io_open = RefuseOpen;
    fmt->interrupt_callback.callback = InterruptCb;
    fmt->interrupt_callback.opaque = out;
    AVDictionary* opts = nullptr;
    // The mov demuxer's own default is 0 as well; it is stated so that it stays so.
    av_dict_set(&opts, "enable_drefs", "0", 0);
    av_dict_set(&opts, "use_absolute_path", "0", 0);
    const int err = avformat_open_input(&fmt, "", nullptr, &opts);
    av_dict_free(&opts);
    if (err < 0) {
        // avformat_open_input frees the context on failure.
        win32::log::Error(Category::Demux, "\"%s\" is not a file of the formats read here (%s): %s",
                          out->reader->Name().c_str(), kFormatWhitelist, ErrorText(err).c_str());
        return err == AVERROR(ENOMEM) ? E_OUTOFMEMORY : E_FAIL;
    }
    out->io = std::move(io);
    out->fmt.reset(fmt);
    return S_OK;
}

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

// The reading one stream's check for data may do before it counts as having some.
constexpr std::int64_t kDataCheckBytes = 16ll << 20;

// Whether stream `index` has any packet in the file. A QuickTime track may keep its
// samples in another file (an external data reference), which is never opened here:
// such a track yields no packet at all. The other streams are skipped for the check,
// which for QuickTime costs a walk of the sample tables and one packet's read.
bool HasDataInFile(AVFormatContext* fmt, unsigned index, std::int64_t startTime) {
    // From the start, as the check of another stream may have walked to the end; by the
    // checked stream's own time, as the default stream may be one without data.
    const AVRational tb = fmt->streams[index]->time_base;
    av_seek_frame(fmt, static_cast<int>(index),
                  av_rescale_q(startTime, AVRational{1, AV_TIME_BASE}, tb), AVSEEK_FLAG_BACKWARD);
    std::vector<AVDiscard> kept(fmt->nb_streams);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        kept[i] = fmt->streams[i]->discard;
        fmt->streams[i]->discard = i == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    Packet pkt = MakePacket();
    const std::int64_t from = avio_tell(fmt->pb);
    bool found = !pkt;  // without a packet to read into, nothing is dropped
    while (!found) {
        if (av_read_frame(fmt, pkt.get()) < 0) break;
        found = pkt->stream_index == static_cast<int>(index);
        av_packet_unref(pkt.get());
        if (avio_tell(fmt->pb) - from > kDataCheckBytes) found = true;
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i) fmt->streams[i]->discard = kept[i];
    return found;
}

}  // namespace

struct Demuxer::Impl {
    Opened in;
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
    RefTime PacketLength(const AVPacket* pkt, AVRational tb) const {
        return pkt->duration > 0 ? ToRefTime(pkt->duration, tb) : frameTime[pkt->stream_index];
    }
};

Demuxer::Demuxer() : impl_(std::make_unique<Impl>()) {}
Demuxer::~Demuxer() {
    // The format context reads through the AVIOContext and the reader: close it first.
    if (impl_) impl_->in.fmt.reset();
}

HRESULT Demuxer::Open(std::unique_ptr<Reader> reader, std::unique_ptr<Demuxer>* out,
                      bool probeOnly) {
    if (!out || !reader) return E_POINTER;
    out->reset();
    RouteFfmpegLog();
    std::unique_ptr<Demuxer> d(new Demuxer());
    const std::string name = reader->Name();
    HRESULT hr = OpenInput(std::move(reader), &d->impl_->in);
    if (FAILED(hr)) return hr;
    AVFormatContext* fmt = d->impl_->in.fmt.get();
    if (const int err = avformat_find_stream_info(fmt, nullptr); err < 0) {
        win32::log::Error(Category::Demux, "\"%s\" (%s): cannot read its streams: %s", name.c_str(),
                          fmt->iformat->name, ErrorText(err).c_str());
        return E_FAIL;
    }

    Impl& m = *d->impl_;
    m.listed.assign(fmt->nb_streams, false);
    m.lastEnd.assign(fmt->nb_streams, kNoTime);
    m.frameTime.assign(fmt->nb_streams, 0);
    m.startTime = fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time;
    m.discont = (fmt->iformat->flags & AVFMT_TS_DISCONT) != 0;
    const bool bitRateLength = fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    std::vector<StreamInfo> video, audio;
    // Only QuickTime tracks can have their data elsewhere; the others are read from here.
    const bool dataMayBeElsewhere = std::strncmp(fmt->iformat->name, "mov", 3) == 0;
    bool checkedData = false, droppedEmpty = false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        st->discard = AVDISCARD_ALL;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        if (!avcodec_find_decoder(par->codec_id)) {
            win32::log::Warning(Category::Demux, "\"%s\" stream %u (%s %s): no decoder, left out",
                                name.c_str(), i,
                                av_get_media_type_string(par->codec_type)
                                    ? av_get_media_type_string(par->codec_type)
                                    : "data",
                                avcodec_get_name(par->codec_id));
            continue;
        }
        if (dataMayBeElsewhere) {
            // A stream with no data in the file is no stream: listed, it would convert
            // to an empty track and be called a success.
            checkedData = true;
            if (!HasDataInFile(fmt, i, m.startTime)) {
                win32::log::Warning(Category::Demux,
                                    "\"%s\" stream %u: no data in this file (kept in another "
                                    "file, which is not opened), left out",
                                    name.c_str(), i);
                droppedEmpty = true;
                continue;
            }
        }
        StreamInfo s;
        s.index = static_cast<int>(i);
        s.codec = par->codec_id;
        s.timeBase = st->time_base;
        s.params = par;
        s.duration = st->duration == AV_NOPTS_VALUE || bitRateLength
                         ? 0
                         : ToRefTime(st->duration, st->time_base);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && par->height > 0) {
            s.kind = StreamKind::Video;
            s.width = par->width;
            s.height = par->height;
            s.frameRate = ChooseFrameRate(st);
            s.rotation = Rotation(st);
            s.avgTimePerFrame = av_rescale(kRefTimePerSecond, s.frameRate.den, s.frameRate.num);
            m.frameTime[i] = s.avgTimePerFrame;
            s.sampleAspect = av_guess_sample_aspect_ratio(fmt, st, nullptr);
            video.push_back(s);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 &&
                   par->ch_layout.nb_channels > 0) {
            s.kind = StreamKind::Audio;
            s.sampleRate = par->sample_rate;
            s.channels = par->ch_layout.nb_channels;
            audio.push_back(s);
        } else {
            win32::log::Debug(Category::Demux,
                              "\"%s\" stream %u (%s): not picture or sound, left out", name.c_str(),
                              i, avcodec_get_name(par->codec_id));
            continue;
        }
        st->discard = AVDISCARD_DEFAULT;
        m.listed[i] = true;
    }
    // The checks read on; streaming starts from the first packet, as after the open.
    if (checkedData) av_seek_frame(fmt, -1, m.startTime, AVSEEK_FLAG_BACKWARD);
    if (video.empty() && audio.empty()) {
        win32::log::Error(Category::Demux,
                          "\"%s\" (%s): none of its %u streams is picture or sound that can "
                          "be decoded%s",
                          name.c_str(), fmt->iformat->name, fmt->nb_streams,
                          droppedEmpty ? " from data in this file" : "");
        return droppedEmpty ? kNoStreamData : E_FAIL;
    }
    d->streams_ = std::move(video);
    d->streams_.insert(d->streams_.end(), audio.begin(), audio.end());
    d->duration_ = ContentDuration(fmt, m.listed, m.startTime);
    if ((m.discont || bitRateLength) && !probeOnly) d->ScanDuration(bitRateLength);
    // The scan reads the counted times; the streaming goes without them.
    m.countedTimes = std::strcmp(fmt->iformat->name, "mpegvideo") == 0;
    d->name_ = name;
    std::string streams;
    for (const StreamInfo& s : d->streams_) {
        char text[160];
        if (s.kind == StreamKind::Video)
            std::snprintf(text, sizeof text, "; stream %d video %s %dx%d %d/%d fps", s.index,
                          avcodec_get_name(s.codec), s.width, s.height, s.frameRate.num,
                          s.frameRate.den);
        else
            std::snprintf(text, sizeof text, "; stream %d audio %s %d Hz %d channels", s.index,
                          avcodec_get_name(s.codec), s.sampleRate, s.channels);
        streams += text;
    }
    win32::log::Note(Category::Demux, "opened \"%s\": %s, %.3f s%s", name.c_str(),
                     fmt->iformat->name, d->duration_ / 1e7, streams.c_str());
    *out = std::move(d);
    return S_OK;
}

// libavformat takes a PS/VOB/TS duration from the timestamps at the two ends of the
// file, which is wrong as soon as the timestamps restart on the way (VOB cells, joined
// recordings). The packets are read once, mended as the streaming will mend them, and
// the last mended time is the duration; a large file is read in part and the rest
// extrapolated from its byte rate. The file is then read from its start again.
void Demuxer::ScanDuration(bool extrapolate) {
    Impl& m = *impl_;
    AVFormatContext* fmt = m.in.fmt.get();
    const std::int64_t size = avio_size(fmt->pb);
    Packet pkt = MakePacket();
    if (!pkt || size <= 0) return;
    const auto started = std::chrono::steady_clock::now();
    RefTime end = 0;
    bool whole = false;
    for (std::int64_t n = 0;; ++n) {
        HRESULT hr = ReadPacket(pkt.get());
        if (hr != S_OK) {
            whole = hr == S_FALSE;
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
    const bool restarted = m.offset != 0;
    const std::int64_t read = avio_tell(fmt->pb);
    if (whole && end > 0) {
        duration_ = end;
    } else if ((restarted || extrapolate) && end > 0 && read > 0) {
        duration_ = static_cast<RefTime>(static_cast<double>(end) * size / read);
    }
    // Back to the first byte, with the mending state of a fresh open.
    av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
    m.offset = 0;
    std::fill(m.lastEnd.begin(), m.lastEnd.end(), kNoTime);
}

void Demuxer::SetStopFlag(const std::atomic<bool>* stopping) {
    impl_->in.stopping = stopping;
}

const char* Demuxer::FormatName() const {
    return impl_->in.fmt->iformat->name;
}

HRESULT Demuxer::ReadPacket(AVPacket* pkt) {
    if (!pkt) return E_POINTER;
    Impl& m = *impl_;
    AVFormatContext* fmt = m.in.fmt.get();
    int damaged = 0;
    for (;;) {
        const std::int64_t before = avio_tell(fmt->pb);
        const int err = av_read_frame(fmt, pkt);
        if (m.in.Stopping()) {
            av_packet_unref(pkt);
            return E_ABORT;
        }
        if (err == AVERROR_EOF) return S_FALSE;
        if (err < 0) {
            if (avio_feof(fmt->pb)) return S_FALSE;
            // Damaged data is stepped over while the reading moves on; data that
            // cannot be read as media any further (a file cut in the middle of a
            // packet or of its trailing index) ends the source where its data ends.
            // Only the reader's own failure is an error.
            if (err == AVERROR_INVALIDDATA) {
                if (avio_tell(fmt->pb) > before && ++damaged < kMaxDamagedReads) continue;
                win32::log::Warning(Category::Demux,
                                    "\"%s\": cannot be read as media past byte %lld: taken as "
                                    "its end",
                                    name_.c_str(), static_cast<long long>(before));
                return S_FALSE;
            }
            win32::log::Error(Category::Demux, "\"%s\": reading at byte %lld failed: %s",
                              name_.c_str(), static_cast<long long>(before),
                              ErrorText(err).c_str());
            return HresultFromAverror(err);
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
        return S_OK;
    }
}

HRESULT Demuxer::Seek(RefTime t) {
    Impl& m = *impl_;
    const std::int64_t target =
        av_rescale(std::max<RefTime>(t, 0), AV_TIME_BASE, kRefTimePerSecond) + m.startTime;
    const int err = av_seek_frame(m.in.fmt.get(), -1, target, AVSEEK_FLAG_BACKWARD);
    if (err < 0) return HresultFromAverror(err);
    m.offset = 0;
    std::fill(m.lastEnd.begin(), m.lastEnd.end(), kNoTime);
    return S_OK;
}

std::unique_ptr<Reader> MakeMemoryReader(const std::uint8_t* data, std::size_t size) {
    return std::make_unique<MemoryReader>(data, size);
}

HRESULT ProbeFormat(const std::uint8_t* data, std::size_t size, std::string* name) {
    Opened in;
    const HRESULT hr = OpenInput(MakeMemoryReader(data, size), &in);
    if (FAILED(hr)) return hr;
    if (name) *name = in.fmt->iformat->name;
    in.fmt.reset();
    return S_OK;
}

}  // namespace dshow::ff
