// AVI writer engine: libavformat's AVI muxer on a local file, with our own interleaver
// in front of it so that the file's chunk order follows the period and preroll.
#include "platform/dshow/ffmpeg/avi_writer.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <atomic>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/dshow/ffmpeg/output_file.h"
#include "platform/dshow/ffmpeg/ref_time.h"

#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/win32/log.h"

namespace dshow::ff {
namespace {

// How far one stream may run ahead of a stalled one before held packets go out anyway.
constexpr RefTime kMaxHeldSpan = 10 * kRefTimePerSecond;
constexpr int64_t kMaxHeldBytes = 64ll << 20;

// Room kept for the index: an idx1 entry (16 bytes) and an OpenDML ix entry (8) per
// packet, rounded up; and for the trailer and the headers it rewrites.
constexpr int64_t kIndexBytesPerPacket = 32;
constexpr int64_t kTrailerRoom = 4 * 1024;
// A chunk's header and padding.
constexpr int64_t kChunkOverhead = 16;

HRESULT WriteStatus(int averr) {
    return averr < 0 ? FileStatus(AVUNERROR(averr)) : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}

struct Held {
    RefTime time;
    Packet packet;
};

struct StreamState {
    AVRational timeBase{1, 1};
    bool audio = false;
    bool ended = false;
    RefTime newest = kNoTime;  // dts of the newest packet handed in
    RefTime written = 0;       // end of the last packet that went to the file
    std::deque<Held> held;
};

}  // namespace

class AviWriter::Impl {
  public:
    std::string path;
    std::vector<FileIdentity> keep;
    std::unique_ptr<OutputFile> file;
    FormatOutput fmt;
    int64_t packets = 0;              // packets that went to the file
    bool outOfRoom = false;           // a packet was refused for room: the file is still whole
    std::deque<StreamState> streams;  // deque: StreamState is move-only
    bool full = false;
    RefTime period = 0, preroll = 0;
    RefTime blockEnd = 0;
    int64_t heldBytes = 0;
    bool begun = false, finished = false;
    HRESULT error = S_OK;
    HRESULT finishResult = S_OK;
    std::atomic<int64_t> bytes{0};
    std::mutex mutex;

    bool Interleaving() const { return full && period > 0 && streams.size() > 1; }

    HRESULT CheckIo() {
        AVIOContext* pb = fmt->pb;
        if (!pb) return error;
        if (pb && pb->error < 0 && SUCCEEDED(error)) error = WriteStatus(pb->error);
        if (pb) bytes.store(avio_tell(pb), std::memory_order_relaxed);
        return error;
    }

    HRESULT Emit(int index, Packet packet) {
        if (FAILED(error)) return error;
        AVStream* st = fmt->streams[index];
        StreamState& s = streams[index];
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const RefTime end =
            ts == AV_NOPTS_VALUE
                ? kNoTime
                : ToRefTime(ts + std::max<int64_t>(1, packet->duration), s.timeBase);
        // The packet goes to the file only with room for it and, after it, for the
        // index of every packet so far: a full disk then ends a whole, indexed file.
        HRESULT room = file->MakeRoom(packet->size + kChunkOverhead,
                                      (packets + 1) * kIndexBytesPerPacket + kTrailerRoom);
        if (FAILED(room)) {
            outOfRoom = true;
            return error = room;
        }
        av_packet_rescale_ts(packet.get(), s.timeBase, st->time_base);
        packet->stream_index = index;
        ++packets;
        int ret = av_write_frame(fmt.get(), packet.get());
        if (ret < 0 && SUCCEEDED(error)) {
            win32::log::Error(win32::log::Category::Mux,
                              "\"%s\": writing packet %lld of stream %d failed: %s", path.c_str(),
                              static_cast<long long>(packets), index, ErrorText(ret).c_str());
            error = WriteStatus(ret);
        }
        HRESULT hr = CheckIo();
        if (SUCCEEDED(hr) && end != kNoTime) s.written = std::max(s.written, end);
        return hr;
    }

    // Writes whole blocks for as long as every stream has passed the current one (or
    // the held buffer has grown past its bounds).
    HRESULT WriteReadyBlocks(bool drainAll) {
        for (;;) {
            bool anyHeld = false, ready = true;
            RefTime oldest = kNoTime, newest = kNoTime;
            for (StreamState& s : streams) {
                if (!s.held.empty()) {
                    anyHeld = true;
                    if (oldest == kNoTime || s.held.front().time < oldest)
                        oldest = s.held.front().time;
                }
                if (s.newest != kNoTime && (newest == kNoTime || s.newest > newest))
                    newest = s.newest;
                RefTime limit = blockEnd + (s.audio ? preroll : 0);
                if (!s.ended && (s.newest == kNoTime || s.newest < limit)) ready = false;
            }
            if (!anyHeld) return error;
            bool overfull =
                heldBytes > kMaxHeldBytes || (oldest != kNoTime && newest - oldest > kMaxHeldSpan);
            if (!ready && !drainAll && !overfull) return error;

            // Skip empty stretches at once rather than period by period.
            if (oldest != kNoTime && oldest >= blockEnd + preroll)
                blockEnd = oldest - oldest % period + period;
            // Audio of the block plus the preroll first, then the block's video.
            for (int pass = 0; pass < 2; ++pass) {
                for (size_t i = 0; i < streams.size(); ++i) {
                    StreamState& s = streams[i];
                    if (s.audio != (pass == 0)) continue;
                    RefTime limit = blockEnd + (s.audio ? preroll : 0);
                    while (!s.held.empty() && s.held.front().time < limit) {
                        heldBytes -= s.held.front().packet->size;
                        Packet p = std::move(s.held.front().packet);
                        s.held.pop_front();
                        HRESULT hr = Emit(static_cast<int>(i), std::move(p));
                        if (FAILED(hr)) return hr;
                    }
                }
            }
            blockEnd += period;
        }
    }
};

AviWriter::AviWriter() : impl_(std::make_unique<Impl>()) {}

AviWriter::~AviWriter() {
    if (impl_->begun) Finish();
}

HRESULT AviWriter::Create(const std::string& pathUtf8, std::unique_ptr<AviWriter>* out) {
    if (out == nullptr) return E_POINTER;
    out->reset();
    if (pathUtf8.empty() || pathUtf8.find('\0') != std::string::npos) return E_INVALIDARG;
    std::unique_ptr<AviWriter> w(new AviWriter());
    AVFormatContext* ctx = nullptr;
    RouteFfmpegLog();
    if (avformat_alloc_output_context2(&ctx, nullptr, "avi", nullptr) < 0 || !ctx) {
        win32::log::Error(win32::log::Category::Mux, "no AVI muxer in this libavformat");
        return E_OUTOFMEMORY;
    }
    w->impl_->fmt.reset(ctx);
    w->impl_->path = pathUtf8;
    *out = std::move(w);
    return S_OK;
}

void AviWriter::KeepFile(const FileIdentity& file) {
    impl_->keep.push_back(file);
}

HRESULT AviWriter::AddStream(const AVCodecParameters* params, AVRational timeBase, int* index) {
    Impl& im = *impl_;
    if (params == nullptr || index == nullptr) return E_POINTER;
    if (im.begun) return E_UNEXPECTED;
    if (timeBase.num <= 0 || timeBase.den <= 0 ||
        (params->codec_type != AVMEDIA_TYPE_VIDEO && params->codec_type != AVMEDIA_TYPE_AUDIO)) {
        win32::log::Error(win32::log::Category::Mux, "\"%s\": an AVI takes no %s stream in %d/%d",
                          im.path.c_str(), avcodec_get_name(params->codec_id), timeBase.num,
                          timeBase.den);
        return E_INVALIDARG;
    }
    AVStream* st = avformat_new_stream(im.fmt.get(), nullptr);
    if (!st) return E_OUTOFMEMORY;
    if (avcodec_parameters_copy(st->codecpar, params) < 0) return E_OUTOFMEMORY;
    st->time_base = timeBase;
    if (params->codec_type == AVMEDIA_TYPE_VIDEO) {
        st->avg_frame_rate = st->r_frame_rate = av_inv_q(timeBase);
        // The muxer writes the video properties header ('vprp', the display shape) from
        // the stream's pixel shape; square pixels need none.
        const AVRational sar = params->sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) st->sample_aspect_ratio = sar;
        if (params->codec_id == AV_CODEC_ID_RAWVIDEO) {
            st->codecpar->codec_tag = 0;  // BI_RGB
            st->codecpar->bits_per_coded_sample = 24;
        }
    }
    StreamState s;
    s.timeBase = timeBase;
    s.audio = params->codec_type == AVMEDIA_TYPE_AUDIO;
    im.streams.push_back(std::move(s));
    *index = st->index;
    return S_OK;
}

HRESULT AviWriter::SetInterleaving(bool full, int64_t period100ns, int64_t preroll100ns) {
    Impl& im = *impl_;
    if (period100ns < 0 || preroll100ns < 0) return E_INVALIDARG;
    std::lock_guard lock(im.mutex);
    im.full = full && period100ns > 0;
    im.period = period100ns;
    im.preroll = preroll100ns;
    if (!im.begun) im.blockEnd = period100ns;
    return S_OK;
}

HRESULT AviWriter::Begin() {
    Impl& im = *impl_;
    std::lock_guard lock(im.mutex);
    if (im.begun) return E_UNEXPECTED;
    if (im.streams.empty()) return E_UNEXPECTED;

    // Our own descriptor on the local path (never a URL), which refuses the files to
    // keep before anything is written.
    HRESULT hr = OutputFile::Open(im.path, im.keep, &im.file);
    if (FAILED(hr)) return hr;
    im.fmt->pb = im.file->Io();
    im.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    im.begun = true;
    hr = im.file->MakeRoom(0, kTrailerRoom);
    if (FAILED(hr)) return im.error = hr;

    AVDictionary* opts = nullptr;
    // Raw RGB goes in as bottom-up DIB rows, the way Windows readers expect them.
    av_dict_set(&opts, "flipped_raw_rgb", "1", 0);
    int ret = avformat_write_header(im.fmt.get(), &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        win32::log::Error(win32::log::Category::Mux, "\"%s\": cannot write the AVI header: %s",
                          im.path.c_str(), ErrorText(ret).c_str());
        im.error = (ret == AVERROR(EINVAL)) ? E_INVALIDARG : WriteStatus(ret);
        return im.error;
    }
    return im.CheckIo();
}

HRESULT AviWriter::WritePacket(int index, Packet packet) {
    Impl& im = *impl_;
    std::lock_guard lock(im.mutex);
    if (!im.begun || im.finished) return E_UNEXPECTED;
    if (index < 0 || index >= static_cast<int>(im.streams.size()) || !packet) return E_INVALIDARG;
    if (FAILED(im.error)) return im.error;
    StreamState& s = im.streams[index];
    if (s.ended) return E_UNEXPECTED;
    if (!im.Interleaving()) return im.Emit(index, std::move(packet));

    int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    RefTime t = ts == AV_NOPTS_VALUE ? s.newest : ToRefTime(ts, s.timeBase);
    if (t == kNoTime) t = 0;
    if (s.newest != kNoTime && t < s.newest) t = s.newest;  // keep the stream's own order
    s.newest = t;
    im.heldBytes += packet->size;
    s.held.push_back(Held{t, std::move(packet)});
    return im.WriteReadyBlocks(false);
}

HRESULT AviWriter::EndOfStream(int index) {
    Impl& im = *impl_;
    std::lock_guard lock(im.mutex);
    if (index < 0 || index >= static_cast<int>(im.streams.size())) return E_INVALIDARG;
    im.streams[index].ended = true;
    if (!im.begun || im.finished || !im.Interleaving()) return im.error;
    return im.WriteReadyBlocks(false);
}

HRESULT AviWriter::Finish() {
    Impl& im = *impl_;
    std::lock_guard lock(im.mutex);
    if (im.finished) return im.finishResult;
    im.finished = true;
    if (!im.begun) return im.finishResult = E_UNEXPECTED;
    if (im.Interleaving()) im.WriteReadyBlocks(true);
    // A packet refused for room left the file whole, with room for its index.
    if (SUCCEEDED(im.error) || im.outOfRoom) {
        int ret = av_write_trailer(im.fmt.get());
        if (ret < 0 && SUCCEEDED(im.error)) {
            win32::log::Error(win32::log::Category::Mux, "\"%s\": cannot write the index: %s",
                              im.path.c_str(), ErrorText(ret).c_str());
            im.error = WriteStatus(ret);
        }
        im.CheckIo();
    }
    if (im.file) {
        HRESULT hr = im.file->Close();
        if (FAILED(hr) && SUCCEEDED(im.error)) im.error = hr;
        im.fmt->pb = nullptr;
    }
    std::error_code ec;
    const auto size = static_cast<long long>(std::filesystem::file_size(im.path, ec));
    std::error_code ignored;
    const std::string name = std::filesystem::absolute(im.path, ignored).string();
    if (SUCCEEDED(im.error))
        win32::log::Note(win32::log::Category::Mux, "\"%s\" written: %lld packets, %lld bytes",
                         name.c_str(), static_cast<long long>(im.packets), ec ? -1 : size);
    else
        win32::log::Note(win32::log::Category::Mux, "\"%s\" ended after %lld packets, %lld bytes%s",
                         name.c_str(), static_cast<long long>(im.packets), ec ? -1 : size,
                         im.outOfRoom ? ", indexed in the room kept for it" : "");
    return im.finishResult = im.error;
}

int64_t AviWriter::WrittenEnd(int index) const {
    Impl& im = *impl_;
    std::lock_guard lock(im.mutex);
    if (index < 0 || index >= static_cast<int>(im.streams.size())) return 0;
    return im.streams[index].written;
}

int64_t AviWriter::BytesWritten() const {
    return impl_->bytes.load(std::memory_order_relaxed);
}

}  // namespace dshow::ff
