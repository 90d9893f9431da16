// The demuxer's opening: libavformat over a Reader, held to the converter's source
// formats and to the one byte stream it was given, and the listing of the streams.
#include "platform/dshow/ffmpeg/demuxer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

#include "platform/dshow/ffmpeg/demuxer_impl.h"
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

using demux::Input;

// libavformat asks this between the steps of its own loops (stream analysis, resyncs).
int InterruptCb(void* opaque) {
    return static_cast<const Input*>(opaque)->cancelled ? 1 : 0;
}

int ReadCb(void* opaque, std::uint8_t* buf, int size) {
    auto* in = static_cast<Input*>(opaque);
    // A source on a slow file system is read in many small steps; an owner that stops
    // must not wait for all of them.
    if (in->cancelled) return AVERROR_EXIT;
    const int n = in->reader->Read(buf, size);
    if (n == AVERROR(ETIMEDOUT)) in->unanswered = true;
    return n == 0 ? AVERROR_EOF : n;
}

std::int64_t SeekCb(void* opaque, std::int64_t offset, int whence) {
    auto* in = static_cast<Input*>(opaque);
    if (in->cancelled) return AVERROR_EXIT;
    Reader* r = in->reader.get();
    // Answering AVSEEK_SIZE is what lets PS, VOB and TS find their duration by reading
    // the timestamps at the end of the file.
    const std::int64_t at =
        whence & AVSEEK_SIZE ? r->Size() : r->Seek(offset, whence & ~AVSEEK_FORCE);
    if (at == AVERROR(ETIMEDOUT)) in->unanswered = true;
    return at;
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

}  // namespace

namespace demux {

int ReadError(const AVIOContext* io) {
    if (!io || io->error >= 0 || io->error == AVERROR_EOF || io->error == AVERROR_EXIT) return 0;
    return io->error;
}

HRESULT OpenInput(std::unique_ptr<Reader> reader, Input* out) {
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
        const std::string name = out->reader->Name();
        if (out->cancelled) return E_ABORT;
        if (const int readError = ReadError(io.get())) {
            win32::log::Error(Category::Demux, "\"%s\" cannot be read: %s", name.c_str(),
                              ErrorText(readError).c_str());
            return ReadFailure(readError);
        }
        win32::log::Error(Category::Demux, "\"%s\" is not a file of the formats read here (%s): %s",
                          name.c_str(), kFormatWhitelist, ErrorText(err).c_str());
        return err == AVERROR(ENOMEM) ? E_OUTOFMEMORY : E_FAIL;
    }
    out->io = std::move(io);
    out->fmt.reset(fmt);
    return S_OK;
}

}  // namespace demux

namespace {

// The reading one stream's check for data may do before it counts as having some.
constexpr std::int64_t kDataCheckBytes = 16ll << 20;

// Whether stream `index` has any packet in the file. A QuickTime track may keep its
// samples in another file (an external data reference), which is never opened here:
// such a track yields no packet at all. The other streams are skipped for the check,
// which for QuickTime costs a walk of the sample tables and one packet's read. 1 when it
// has, 0 when not, a read error of the data otherwise.
int HasDataInFile(AVFormatContext* fmt, unsigned index, std::int64_t startTime) {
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
    if (const int err = demux::ReadError(fmt->pb); err < 0 && !found) return err;
    return found ? 1 : 0;
}

}  // namespace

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
    // The opening waits for the data on the thread of whoever opens (the window's, for
    // the probe of a chosen file), so no answer may take long; the streaming may wait,
    // as a stop can cancel it.
    Reader* source = reader.get();
    source->SetAnswerBound(OpenAnswerBound());
    HRESULT hr = d->OpenStreams(std::move(reader), name, probeOnly);
    source->SetAnswerBound(std::chrono::milliseconds(0));
    // libavformat passes over a failed read of its own (the look at a program stream's
    // end for its length), but data that stopped answering can be read no further.
    if (SUCCEEDED(hr) && d->impl_->in.unanswered) {
        win32::log::Error(Category::Demux, "\"%s\": the data stopped answering while it was opened",
                          name.c_str());
        hr = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    if (FAILED(hr)) return hr;
    source->Park();
    *out = std::move(d);
    return S_OK;
}

HRESULT Demuxer::OpenStreams(std::unique_ptr<Reader> reader, const std::string& name,
                             bool probeOnly) {
    HRESULT hr = demux::OpenInput(std::move(reader), &impl_->in);
    if (FAILED(hr)) return hr;
    AVFormatContext* fmt = impl_->in.fmt.get();
    if (const int err = avformat_find_stream_info(fmt, nullptr); err < 0) {
        if (impl_->in.cancelled) return E_ABORT;
        const int readError = demux::ReadError(fmt->pb);
        win32::log::Error(Category::Demux, "\"%s\" (%s): cannot read its streams: %s", name.c_str(),
                          fmt->iformat->name, ErrorText(readError ? readError : err).c_str());
        return readError ? ReadFailure(readError) : E_FAIL;
    }

    Impl& m = *impl_;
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
            const int has = HasDataInFile(fmt, i, m.startTime);
            if (has < 0) {
                if (m.in.cancelled) return E_ABORT;
                win32::log::Error(Category::Demux, "\"%s\" stream %u: cannot be read: %s",
                                  name.c_str(), i, ErrorText(has).c_str());
                return ReadFailure(has);
            }
            if (has == 0) {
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
            s.frameRate = demux::ChooseFrameRate(st);
            s.rotation = demux::Rotation(st);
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
    streams_ = std::move(video);
    streams_.insert(streams_.end(), audio.begin(), audio.end());
    duration_ = demux::ContentDuration(fmt, m.listed, m.startTime);
    name_ = name;
    if ((m.discont || bitRateLength) && !probeOnly) {
        hr = ScanDuration(bitRateLength);
        if (FAILED(hr)) return hr;
    }
    // The scan reads the counted times; the streaming goes without them.
    m.countedTimes = std::strcmp(fmt->iformat->name, "mpegvideo") == 0;
    std::string streams;
    for (const StreamInfo& s : streams_) {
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
                     fmt->iformat->name, duration_ / 1e7, streams.c_str());
    return S_OK;
}

const char* Demuxer::FormatName() const {
    return impl_->in.fmt->iformat->name;
}

std::unique_ptr<Reader> MakeMemoryReader(const std::uint8_t* data, std::size_t size) {
    return std::make_unique<MemoryReader>(data, size);
}

HRESULT ProbeFormat(const std::uint8_t* data, std::size_t size, std::string* name) {
    Input in;
    const HRESULT hr = demux::OpenInput(MakeMemoryReader(data, size), &in);
    if (FAILED(hr)) return hr;
    if (name) *name = in.fmt->iformat->name;
    in.fmt.reset();
    return S_OK;
}

}  // namespace dshow::ff
