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

#include "platform/dshow/ffmpeg/ffmpeg_log.h"
#include "platform/dshow/ffmpeg/output_file.h"
#include "platform/dshow/ffmpeg/ref_time.h"
#include "platform/win32/log.h"

namespace dshow::ff {
namespace {

// How much the interleaver may hold while one stream waits for another that has stalled
// (a source whose streams lie far apart in its own file); past it the earliest held
// packets go out anyway.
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

// A packet waiting for its place in the file. start and end are its stream time (from
// its decoding time: one chunk after another, as a reader counts them); key is its
// place in the file's order.
struct Held {
    RefTime start;
    RefTime end;
    RefTime key;
    Packet packet;
};

struct StreamState {
    AVRational timeBase{1, 1};
    bool audio = false;
    bool ended = false;
    RefTime newestStart = kNoTime;  // of the newest packet handed in
    RefTime newestKey = kNoTime;
    RefTime written = 0;  // end of the last packet that went to the file
    RefTime longest = 0;  // the longest packet seen: one frame of this stream
    std::deque<Held> held;
};

}  // namespace

class AviWriter::Impl {
  public:
    std::string path;
    std::vector<FileIdentity> keep;
    std::uint64_t freeSpaceFloor = 0;
    std::unique_ptr<OutputFile> file;
    FormatOutput fmt;
    int64_t packets = 0;              // packets that went to the file
    bool outOfRoom = false;           // a packet was refused for room: the file is still whole
    std::deque<StreamState> streams;  // deque: StreamState is move-only
    bool full = false;
    RefTime period = 0, preroll = 0;
    RefTime frame = 0;  // the longest frame of the video streams, from their time bases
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

    // Where a packet goes in the file: a picture at its time, a piece of sound where the
    // picture stands one frame before the sound's time less the preroll. So the sound in
    // the file leads the picture by the preroll (a reader has the sound of a picture
    // before it needs it) and, next to any chunk, the other stream's chunks are no
    // further than that from it. The frame is the video's own (1 / frame rate), known
    // before the first packet, so every packet's place is fixed when it arrives.
    RefTime KeyOf(const StreamState& s, RefTime start) const {
        return s.audio ? start + frame - preroll : start;
    }
    // The file's order: by key, a tie by stream number. Fixed, so that the same packets
    // give the same file whatever order the streaming threads hand them in.
    static bool Before(RefTime keyA, size_t a, RefTime keyB, size_t b) {
        return keyA != keyB ? keyA < keyB : a < b;
    }

    // The longest picture of the video streams: how far a cut picture may overshoot.
    RefTime LongestPicture() const {
        RefTime d = 0;
        for (const StreamState& s : streams)
            if (!s.audio) d = std::max(d, s.longest);
        return d;
    }

    // Room the file must keep, beside the index, so that after any packet it can still
    // bring the other streams up to where the file's furthest stream reaches: the held
    // packets of every stream that start before that point (for sound, one picture past
    // it). A full disk then still ends the file with its streams together.
    void CatchUpRoom(size_t self, RefTime selfEnd, int64_t* bytesOut, int64_t* countOut) const {
        RefTime reach = selfEnd;
        for (const StreamState& s : streams) reach = std::max(reach, s.written);
        const RefTime picture = LongestPicture();
        int64_t bytes = 0, count = 0;
        for (size_t i = 0; i < streams.size(); ++i) {
            const StreamState& s = streams[i];
            const RefTime limit = reach + (s.audio ? picture : 0);
            for (size_t k = i == self ? 1 : 0; k < s.held.size(); ++k) {
                if (s.held[k].start >= limit) break;
                bytes += s.held[k].packet->size + kChunkOverhead;
                ++count;
            }
        }
        *bytesOut = bytes;
        *countOut = count;
    }

    // Writes the first held packet of stream `index`. `keepCatchUp`: the room asked for
    // includes what CatchUpRoom says. A packet refused for room stays held.
    HRESULT EmitFront(size_t index, bool keepCatchUp) {
        if (FAILED(error)) return error;
        StreamState& s = streams[index];
        Held& h = s.held.front();
        int64_t extraBytes = 0, extraCount = 0;
        if (keepCatchUp) CatchUpRoom(index, h.end, &extraBytes, &extraCount);
        // The packet goes to the file only with room for it and, after it, for the
        // index of every packet so far: a full disk then ends a whole, indexed file.
        HRESULT room = file->MakeRoom(
            h.packet->size + kChunkOverhead,
            extraBytes + (packets + 1 + extraCount) * kIndexBytesPerPacket + kTrailerRoom);
        if (FAILED(room)) return room;
        const RefTime end = h.end;
        Packet packet = std::move(h.packet);
        heldBytes -= packet->size;
        s.held.pop_front();
        return Write(index, std::move(packet), end);
    }

    HRESULT Write(size_t index, Packet packet, RefTime end) {
        if (!file->Started()) {
            const HRESULT started = file->Start();
            if (FAILED(started)) return error = started;
        }
        AVStream* st = fmt->streams[index];
        StreamState& s = streams[index];
        av_packet_rescale_ts(packet.get(), s.timeBase, st->time_base);
        packet->stream_index = static_cast<int>(index);
        ++packets;
        int ret = av_write_frame(fmt.get(), packet.get());
        if (ret < 0 && SUCCEEDED(error)) {
            win32::log::Error(win32::log::Category::Mux,
                              "\"%s\": writing packet %lld of stream %zu failed: %s", path.c_str(),
                              static_cast<long long>(packets), index, ErrorText(ret).c_str());
            error = WriteStatus(ret);
        }
        HRESULT hr = CheckIo();
        if (SUCCEEDED(hr) && end != kNoTime) s.written = std::max(s.written, end);
        return hr;
    }

    // Writes a packet without interleaving, as it comes.
    HRESULT EmitDirect(int index, Packet packet) {
        if (FAILED(error)) return error;
        StreamState& s = streams[index];
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const RefTime end =
            ts == AV_NOPTS_VALUE
                ? kNoTime
                : ToRefTime(ts + std::max<int64_t>(1, packet->duration), s.timeBase);
        HRESULT room = file->MakeRoom(packet->size + kChunkOverhead,
                                      (packets + 1) * kIndexBytesPerPacket + kTrailerRoom);
        if (FAILED(room)) {
            outOfRoom = true;
            return error = room;
        }
        return Write(index, std::move(packet), end);
    }

    // The stream whose first held packet comes first in the file, or -1.
    int Earliest() const {
        int best = -1;
        for (size_t i = 0; i < streams.size(); ++i) {
            const StreamState& s = streams[i];
            if (s.held.empty()) continue;
            if (best < 0 || Before(s.held.front().key, i, streams[best].held.front().key, best))
                best = static_cast<int>(i);
        }
        return best;
    }

    // Whether the first held packet of stream `i` (the earliest of all) may go: no other
    // stream can still hand in a packet that comes before it, and what would bring the
    // others up to its end, were the file cut after it, has come in.
    bool MayGo(size_t i) const {
        const Held& h = streams[i].held.front();
        const RefTime picture = LongestPicture();
        for (size_t j = 0; j < streams.size(); ++j) {
            const StreamState& o = streams[j];
            if (o.ended) continue;
            if (j == i) {
                // Sound goes only once the sound a cut picture after it would need is in.
                if (o.audio && o.newestStart < h.end + picture) return false;
                continue;
            }
            if (o.newestKey == kNoTime) return false;
            if (o.held.empty() && !Before(h.key, i, o.newestKey, j)) return false;
            if (!o.audio && streams[i].audio && o.newestStart < h.end) return false;
        }
        return true;
    }

    // Writes, in the file's order, every packet whose place is settled (or, `drainAll`,
    // every packet held).
    HRESULT WriteReady(bool drainAll) {
        for (;;) {
            const int i = Earliest();
            if (i < 0) return error;
            if (!drainAll && heldBytes <= kMaxHeldBytes && !MayGo(i)) return error;
            HRESULT hr = EmitFront(i, true);
            if (FAILED(hr)) {
                if (!FAILED(error)) {
                    // Refused for room: end the streams together within the room kept.
                    outOfRoom = true;
                    EndTogether(true);
                    error = hr;
                }
                return hr;
            }
        }
    }

    // The file is cut here (the run stopped, or the disk is full): write just enough of
    // what is held that the picture and the sound end together (within one frame of the
    // sound), and drop the rest. `leastBytes`: the disk is full, so take the earliest
    // such ending; otherwise the latest the held packets allow.
    void EndTogether(bool leastBytes) {
        int v = -1, a = -1;
        for (size_t i = 0; i < streams.size(); ++i) {
            // A stream that has ended but still waits in the interleaver (the picture
            // that ran ahead of its sound) has its end to meet like a running one.
            if (streams[i].ended && streams[i].held.empty()) continue;
            if (streams[i].audio) {
                if (a >= 0) return;
                a = static_cast<int>(i);
            } else {
                if (v >= 0) return;
                v = static_cast<int>(i);
            }
        }
        if (v < 0 || a < 0) {
            // One stream runs alone by the source's own make-up: it keeps what came.
            if (!leastBytes) WriteReady(true);
            return;
        }
        StreamState& vs = streams[v];
        StreamState& as = streams[a];
        // The ends each stream can reach: what is written, then each held packet's end.
        std::vector<RefTime> vEnds{vs.written}, aEnds{as.written};
        for (const Held& h : vs.held) vEnds.push_back(std::max(vEnds.back(), h.end));
        for (const Held& h : as.held) aEnds.push_back(std::max(aEnds.back(), h.end));
        const RefTime frame = std::max<RefTime>(as.longest, 1);
        size_t bestV = 0, bestA = 0;
        RefTime bestGap = -1;
        for (size_t k = 0; k < vEnds.size(); ++k) {
            // The sound that reaches this picture's end, or all of it.
            size_t m = std::lower_bound(aEnds.begin(), aEnds.end(), vEnds[k]) - aEnds.begin();
            if (m == aEnds.size()) --m;
            const RefTime gap = std::abs(aEnds[m] - vEnds[k]);
            const bool together = gap < frame;
            const bool bestTogether = bestGap >= 0 && bestGap < frame;
            bool better;
            if (bestGap < 0)
                better = true;
            else if (together != bestTogether)
                better = together;
            else if (together)
                better = !leastBytes;  // later, unless the disk is full
            else
                better = gap < bestGap;
            if (better) {
                bestGap = gap;
                bestV = k;
                bestA = m;
            }
        }
        // Those packets in the file's order; the rest is dropped.
        size_t leftV = bestV, leftA = bestA;
        while (leftV > 0 || leftA > 0) {
            const bool takeVideo =
                leftA == 0 || (leftV > 0 && Before(vs.held.front().key, v, as.held.front().key, a));
            const size_t i = takeVideo ? v : a;
            --(takeVideo ? leftV : leftA);
            if (FAILED(EmitFront(i, false))) break;
        }
        for (StreamState& s : streams) {
            for (const Held& h : s.held) heldBytes -= h.packet ? h.packet->size : 0;
            s.held.clear();
        }
    }
};

AviWriter::AviWriter() : impl_(std::make_unique<Impl>()) {}

AviWriter::~AviWriter() {
    if (impl_->begun) Finish(Ending::Stopped);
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
    if (!s.audio) im.frame = std::max(im.frame, ToRefTime(1, timeBase));
    im.streams.push_back(std::move(s));
    *index = st->index;
    return S_OK;
}

void AviWriter::KeepFreeSpace(std::uint64_t bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->freeSpaceFloor = bytes;
}

HRESULT AviWriter::SetInterleaving(bool full, int64_t period100ns, int64_t preroll100ns) {
    Impl& im = *impl_;
    if (period100ns < 0 || preroll100ns < 0) return E_INVALIDARG;
    std::lock_guard lock(im.mutex);
    im.full = full && period100ns > 0;
    im.period = period100ns;
    im.preroll = preroll100ns;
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
    im.file->KeepFreeSpace(im.freeSpaceFloor);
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
    if (!im.Interleaving()) return im.EmitDirect(index, std::move(packet));

    int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    RefTime t = ts == AV_NOPTS_VALUE ? s.newestStart : ToRefTime(ts, s.timeBase);
    if (t == kNoTime) t = 0;
    if (s.newestStart != kNoTime && t < s.newestStart) t = s.newestStart;  // the stream's own order
    const RefTime end =
        ts == AV_NOPTS_VALUE
            ? t
            : std::max(t, ToRefTime(ts + std::max<int64_t>(1, packet->duration), s.timeBase));
    s.longest = std::max(s.longest, end - t);
    // Never before the stream's previous packet (kNoTime is the least of all times).
    const RefTime key = std::max(im.KeyOf(s, t), s.newestKey);
    s.newestStart = t;
    s.newestKey = key;
    im.heldBytes += packet->size;
    s.held.push_back(Held{t, end, key, std::move(packet)});
    return im.WriteReady(false);
}

HRESULT AviWriter::EndOfStream(int index) {
    Impl& im = *impl_;
    std::lock_guard lock(im.mutex);
    if (index < 0 || index >= static_cast<int>(im.streams.size())) return E_INVALIDARG;
    im.streams[index].ended = true;
    if (!im.begun || im.finished || !im.Interleaving()) return im.error;
    return im.WriteReady(false);
}

HRESULT AviWriter::Finish(Ending how) {
    Impl& im = *impl_;
    std::lock_guard lock(im.mutex);
    if (im.finished) return im.finishResult;
    im.finished = true;
    if (!im.begun) return im.finishResult = E_UNEXPECTED;
    if (im.Interleaving() && SUCCEEDED(im.error)) {
        if (how == Ending::Stopped)
            im.EndTogether(false);
        else
            im.WriteReady(true);
    }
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
    if (im.file && !im.file->Started())
        win32::log::Note(win32::log::Category::Mux, "\"%s\": no packet came, %s", name.c_str(),
                         im.file->Created() ? "so the file is not kept"
                                            : "so the file that was there is left as it was");
    else if (SUCCEEDED(im.error))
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
