// Reads an AVI file's chunks as a streaming reader meets them: the RIFF 'AVI ' and
// 'AVIX' parts, the stream headers, the data chunks of every 'movi' list in file order
// with each chunk's stream time (counted from the chunks before it, as readers without
// an index count them), and the two indexes (idx1 and the OpenDML ix## chunks), each
// checked against the chunks it names. For tests of how a file is laid out, which
// ffprobe's stream figures do not show.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace avichunks {

struct Stream {
    bool video = false, audio = false;
    uint32_t scale = 0, rate = 0, sampleSize = 0;
    uint32_t avgBytesPerSec = 0;
    double Seconds(uint64_t units) const { return rate ? double(units) * scale / rate : 0; }
};

struct Chunk {
    int64_t offset = 0;  // of the chunk's header in the file
    uint32_t size = 0;
    int stream = -1;
    double start = 0, end = 0;  // stream time in seconds
};

struct File {
    std::string error;  // empty when the file reads as a whole AVI
    std::vector<Stream> streams;
    std::vector<Chunk> chunks;  // data chunks in file order
    size_t idx1Entries = 0, ixEntries = 0;
    std::vector<double> ends;  // each stream's end (seconds)

    bool ok() const { return error.empty(); }
    // The first stream of a kind, or -1.
    int First(bool video) const {
        for (size_t i = 0; i < streams.size(); ++i)
            if (video ? streams[i].video : streams[i].audio) return static_cast<int>(i);
        return -1;
    }
    // The longest chunk of a stream, in seconds: one frame of it.
    double Longest(int stream) const {
        double d = 0;
        for (const Chunk& c : chunks)
            if (c.stream == stream) d = std::max(d, c.end - c.start);
        return d;
    }
    // The largest difference in stream time between a chunk of stream `a` or `b` and the
    // nearest chunks of the other stream on either side of it in the file.
    double WorstSkew(int a, int b) const {
        double worst = 0;
        const Chunk* last[2] = {nullptr, nullptr};
        std::vector<const Chunk*> seq;
        for (const Chunk& c : chunks)
            if (c.stream == a || c.stream == b) seq.push_back(&c);
        // Before: the last chunk of the other stream so far; after: the next one.
        std::vector<const Chunk*> next(seq.size(), nullptr);
        const Chunk* upcoming[2] = {nullptr, nullptr};
        for (size_t i = seq.size(); i-- > 0;) {
            const int side = seq[i]->stream == a ? 0 : 1;
            next[i] = upcoming[1 - side];
            upcoming[side] = seq[i];
        }
        for (size_t i = 0; i < seq.size(); ++i) {
            const int side = seq[i]->stream == a ? 0 : 1;
            if (const Chunk* before = last[1 - side])
                worst = std::max(worst, std::abs(seq[i]->start - before->start));
            if (next[i]) worst = std::max(worst, std::abs(seq[i]->start - next[i]->start));
            last[side] = seq[i];
        }
        return worst;
    }
};

namespace detail {

inline uint32_t U32(const std::string& d, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}
inline uint16_t U16(const std::string& d, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, d.data() + at, 2);
    return v;
}
inline uint64_t U64(const std::string& d, size_t at) {
    uint64_t v = 0;
    std::memcpy(&v, d.data() + at, 8);
    return v;
}
inline bool Is(const std::string& d, size_t at, const char* fourcc) {
    return at + 4 <= d.size() && std::memcmp(d.data() + at, fourcc, 4) == 0;
}
// The stream number of a data chunk id ("00dc", "01wb"), or -1.
inline int StreamOf(const std::string& d, size_t at) {
    const char c0 = d[at], c1 = d[at + 1];
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return -1;
    return (c0 - '0') * 10 + (c1 - '0');
}

struct Reader {
    const std::string& d;
    File& f;
    std::vector<uint64_t> units;  // per stream: frames or bytes counted so far
    std::vector<std::pair<int64_t, size_t>> idx1Lists;  // (movi fourcc offset, idx1 offset)
    std::vector<size_t> ixChunks;

    bool Fail(const std::string& why) {
        if (f.error.empty()) f.error = why;
        return false;
    }

    void Header(size_t at, size_t end) {
        // hdrl: strl lists, each with strh then strf.
        for (size_t p = at; p + 8 <= end;) {
            const uint32_t size = U32(d, p + 4);
            if (Is(d, p, "LIST") && Is(d, p + 8, "strl")) {
                Stream s;
                for (size_t q = p + 12; q + 8 <= p + 8 + size;) {
                    const uint32_t n = U32(d, q + 4);
                    if (Is(d, q, "strh") && n >= 48) {
                        s.video = Is(d, q + 8, "vids");
                        s.audio = Is(d, q + 8, "auds");
                        s.scale = U32(d, q + 8 + 20);
                        s.rate = U32(d, q + 8 + 24);
                        s.sampleSize = U32(d, q + 8 + 44);
                    } else if (Is(d, q, "strf") && s.audio && n >= 16) {
                        s.avgBytesPerSec = U32(d, q + 8 + 8);
                    }
                    q += 8 + n + (n & 1);
                }
                f.streams.push_back(s);
            } else if (Is(d, p, "LIST")) {
                Header(p + 12, std::min<size_t>(end, p + 8 + size));
            }
            p += 8 + size + (size & 1);
        }
    }

    bool Movi(size_t at, size_t end) {
        for (size_t p = at; p + 8 <= end;) {
            const uint32_t size = U32(d, p + 4);
            if (p + 8 + size > d.size()) return Fail("a chunk runs past the file's end");
            if (Is(d, p, "LIST")) {
                if (!Movi(p + 12, p + 8 + size)) return false;  // 'rec ' lists
            } else if (d[p] == 'i' && d[p + 1] == 'x') {
                ixChunks.push_back(p);
            } else if (!Is(d, p, "JUNK")) {
                const int s = StreamOf(d, p);
                if (s < 0 || s >= static_cast<int>(f.streams.size()))
                    return Fail("a chunk of no stream in 'movi'");
                const Stream& st = f.streams[s];
                Chunk c;
                c.offset = static_cast<int64_t>(p);
                c.size = size;
                c.stream = s;
                // Fixed-size samples (the sound of most formats) count by bytes,
                // everything else one chunk a frame.
                uint64_t before = units[s], after;
                if (st.sampleSize > 0) {
                    after = before + size;
                    c.start = st.Seconds(before / st.sampleSize);
                    c.end = st.Seconds(after / st.sampleSize);
                } else {
                    after = before + 1;
                    c.start = st.Seconds(before);
                    c.end = st.Seconds(after);
                }
                units[s] = after;
                f.chunks.push_back(c);
            }
            p += 8 + size + (size & 1);
        }
        return true;
    }

    bool Riff(size_t at, size_t end, bool first) {
        int64_t moviFourcc = -1;
        for (size_t p = at; p + 8 <= end;) {
            const uint32_t size = U32(d, p + 4);
            if (p + 8 + size > d.size()) return Fail("a list runs past the file's end");
            if (Is(d, p, "LIST") && Is(d, p + 8, "hdrl")) {
                if (first) Header(p + 12, p + 8 + size);
                units.assign(f.streams.size(), 0);
            } else if (Is(d, p, "LIST") && Is(d, p + 8, "movi")) {
                moviFourcc = static_cast<int64_t>(p + 8);
                if (!Movi(p + 12, p + 8 + size)) return false;
            } else if (Is(d, p, "idx1")) {
                if (moviFourcc < 0) return Fail("idx1 before 'movi'");
                idx1Lists.emplace_back(moviFourcc, p);
            }
            p += 8 + size + (size & 1);
        }
        return true;
    }

    bool CheckIndexes() {
        std::map<int64_t, const Chunk*> byHeader;
        for (const Chunk& c : f.chunks) byHeader[c.offset] = &c;
        for (auto [movi, at] : idx1Lists) {
            const uint32_t size = U32(d, at + 4);
            for (size_t e = at + 8; e + 16 <= at + 8 + size; e += 16) {
                const int64_t header = movi + U32(d, e + 8);
                auto it = byHeader.find(header);
                if (it == byHeader.end() || it->second->size != U32(d, e + 12) ||
                    it->second->stream != StreamOf(d, e))
                    return Fail("an idx1 entry names no chunk of its stream");
                ++f.idx1Entries;
            }
        }
        for (size_t at : ixChunks) {
            const uint32_t entries = U32(d, at + 8 + 4);
            const int stream = StreamOf(d, at + 8 + 8);
            const uint64_t base = U64(d, at + 8 + 12);
            for (uint32_t i = 0; i < entries; ++i) {
                const size_t e = at + 8 + 24 + 8 * size_t(i);
                if (e + 8 > d.size()) return Fail("an ix index runs past the file's end");
                const int64_t header = static_cast<int64_t>(base + U32(d, e)) - 8;
                auto it = byHeader.find(header);
                if (it == byHeader.end() || it->second->stream != stream ||
                    it->second->size != (U32(d, e + 4) & 0x7fffffffu))
                    return Fail("an ix entry names no chunk of its stream");
                ++f.ixEntries;
            }
        }
        if (f.idx1Entries == 0 && f.ixEntries == 0) return Fail("no index");
        return true;
    }
};

}  // namespace detail

inline File Read(const std::string& path) {
    File f;
    std::ifstream in(path, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(in)), {});
    detail::Reader r{d, f, {}, {}, {}};
    if (!detail::Is(d, 0, "RIFF") || !detail::Is(d, 8, "AVI ")) {
        f.error = "not an AVI file";
        return f;
    }
    bool first = true;
    for (size_t p = 0; p + 12 <= d.size();) {
        const uint32_t size = detail::U32(d, p + 4);
        if (!detail::Is(d, p, "RIFF")) break;
        if (!r.Riff(p + 12, std::min<size_t>(d.size(), p + 8 + size), first)) return f;
        first = false;
        p += 8 + size + (size & 1);
    }
    if (f.streams.empty()) {
        f.error = "no stream headers";
        return f;
    }
    r.CheckIndexes();
    f.ends.assign(f.streams.size(), 0);
    for (const Chunk& c : f.chunks) f.ends[c.stream] = std::max(f.ends[c.stream], c.end);
    return f;
}

}  // namespace avichunks
