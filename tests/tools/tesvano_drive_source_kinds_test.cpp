// Sources whose own headers mislead, converted through the real window by tesvano-drive:
// an MPEG video elementary stream whose header gives no length, clips faster than the
// usual frame rates, and QuickTime files whose tracks keep their samples in other files.
// What the window shows is read from the tool's JSON and the AVI files with ffprobe.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

#include "run_program.h"
#include "tests/fixtures/probe.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct Driven {
    run::Result result;
    QJsonObject json;
};

Driven Drive(const QString& folder, const QStringList& args) {
    Driven d;
    d.result = run::Run(run::BuildDir() + "/tesvano-drive", args, folder);
    d.json = QJsonDocument::fromJson(d.result.out).object();
    return d;
}

QStringList Messages(const QJsonObject& j) {
    QStringList out;
    for (const QJsonValue& v : j["messages"].toArray()) out << v.toString();
    return out;
}

bool Ffmpeg(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One entry ("stream=r_frame_rate") of the first video stream, as ffprobe reads it.
QString ProbeVideo(const QString& path, const QString& entry) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", entry, "-of",
                        "default=nw=1:nk=1", path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// An MPEG-1 video elementary stream of 40 s under the name users give it: its sequence
// header holds the variable-rate marker where a bit rate would be, so a length
// estimated from it is a fraction of a second.
TEST(SourceKinds, MpegVideoElementaryStreamShowsAndConvertsItsRealLength) {
    QTemporaryDir dir;
    const QString source = dir.filePath("film.mpg");
    const QString output = dir.filePath("film.avi");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=40", "-c:v",
                        "mpeg1video", "-f", "mpeg1video", source}));
    const Driven d = Drive(dir.path(), {"--source", source, "--output", output});
    ASSERT_EQ(d.result.exitCode, 0) << d.result.err.toStdString();
    // No warning of a missing length: the length is there.
    EXPECT_TRUE(Messages(d.json).isEmpty()) << Messages(d.json).join('|').toStdString();
    EXPECT_EQ(d.json["duration"].toString(), "00:00:40");
    EXPECT_EQ(d.json["resolution"].toString(), "120 X 160 ");
    EXPECT_EQ(d.json["status0"].toString(), U("压缩完成"));
    const fixtures::Probe p = fixtures::ProbeFile(output.toStdString());
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.First("video"), nullptr);
    // Every picture once, in its own slot: none repeated at the start, none lost.
    EXPECT_EQ(p.First("video")->frames, 1000);
    EXPECT_NEAR(p.duration, 40.0, 0.05);
    EXPECT_EQ(ProbeVideo(output, "stream=r_frame_rate"), "25/1");
}

struct RateCase {
    int fps;
    const char* container;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.fps << " fps " << c.container;
}

class HighFrameRate : public ::testing::TestWithParam<RateCase> {};

// High-speed clips: their frames really come at 250, 300 or 1000 a second, and the AVI
// keeps each of them at that rate.
TEST_P(HighFrameRate, EveryFrameIsKeptAtTheClipsOwnRate) {
    const RateCase c = GetParam();
    QTemporaryDir dir;
    const QString rate = QString::number(c.fps);
    const QString source = dir.filePath("clip." + QString(c.container));
    const QString output = dir.filePath("fast.avi");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=" + rate + ":duration=2",
                        "-c:v", "mpeg4", "-r", rate, source}));
    const Driven d = Drive(dir.path(), {"--source", source, "--output", output});
    ASSERT_EQ(d.result.exitCode, 0) << d.result.err.toStdString();
    EXPECT_TRUE(Messages(d.json).isEmpty()) << Messages(d.json).join('|').toStdString();
    EXPECT_EQ(d.json["duration"].toString(), "00:00:02");
    EXPECT_EQ(d.json["status0"].toString(), U("压缩完成"));
    EXPECT_EQ(ProbeVideo(output, "stream=r_frame_rate"), rate + "/1");
    const fixtures::Probe p = fixtures::ProbeFile(output.toStdString());
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.First("video"), nullptr);
    EXPECT_EQ(p.First("video")->frames, 2 * c.fps);
    EXPECT_NEAR(p.duration, 2.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Clips, HighFrameRate,
                         ::testing::Values(RateCase{250, "mov"}, RateCase{300, "avi"},
                                           RateCase{300, "mov"}, RateCase{1000, "mov"}),
                         [](const auto& info) {
                             return std::to_string(info.param.fps) + info.param.container;
                         });

// QuickTime boxes, as far as the data references need them.
std::uint32_t Be32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void PutBe32(QByteArray& b, qsizetype at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

QByteArray Be32Bytes(std::uint32_t v) {
    QByteArray b(4, '\0');
    PutBe32(b, 0, v);
    return b;
}

struct Box {
    qsizetype at = -1;
    std::uint32_t size = 0;
};

// The child boxes of type `type` between `from` and `to`.
std::vector<Box> Children(const QByteArray& b, qsizetype from, qsizetype to, const char* type) {
    std::vector<Box> out;
    for (qsizetype p = from; p + 8 <= to;) {
        const std::uint32_t size = Be32(b, p);
        if (size < 8 || p + size > to) break;
        if (b.mid(p + 4, 4) == type) out.push_back({p, size});
        p += size;
    }
    return out;
}

// A data reference entry of the Macintosh alias kind that names a file elsewhere: the
// record's fixed part, then an absolute path item (type 2) and the end item.
QByteArray ExternalAlias() {
    const QByteArray path = "/Volumes/Media/elsewhere.mov";
    QByteArray record(150, '\0');
    record += QByteArray("\x00\x02", 2) + QByteArray(1, '\0') +
              QByteArray(1, static_cast<char>(path.size())) + path;
    if (path.size() % 2) record += '\0';
    record += QByteArray("\xff\xff\x00\x00", 4);
    const QByteArray body = Be32Bytes(0) + record;  // version and flags 0: not in this file
    return Be32Bytes(8 + body.size()) + "alis" + body;
}

// Rewrites the QuickTime file `in` so that the tracks of the handler types named
// ("vide", "soun") keep their samples in another file: their 'dref' self-reference
// becomes an alias to a file elsewhere. The movie box follows the media data, so the
// sample offsets stay as they are.
bool MakeTracksExternal(const QString& in, const QString& out, const QByteArrayList& handlers) {
    QFile f(in);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray b = f.readAll();
    const std::vector<Box> moov = Children(b, 0, b.size(), "moov");
    if (moov.size() != 1) return false;
    int changed = 0;
    std::vector<Box> traks = Children(b, moov[0].at + 8, moov[0].at + moov[0].size, "trak");
    // From the last track back, so that growing one leaves the earlier ones in place.
    for (auto t = traks.rbegin(); t != traks.rend(); ++t) {
        const qsizetype hdlr = b.indexOf("hdlr", t->at);
        if (hdlr < 0 || !handlers.contains(b.mid(hdlr + 12, 4))) continue;
        std::vector<qsizetype> parents{moov[0].at, t->at};
        Box box = *t;
        for (const char* type : {"mdia", "minf", "dinf"}) {
            std::vector<Box> c = Children(b, box.at + 8, box.at + box.size, type);
            if (c.size() != 1) return false;
            box = c[0];
            parents.push_back(box.at);
        }
        std::vector<Box> dref = Children(b, box.at + 8, box.at + box.size, "dref");
        if (dref.size() != 1) return false;
        const QByteArray entry = ExternalAlias();
        const QByteArray replacement =
            Be32Bytes(16 + entry.size()) + "dref" + Be32Bytes(0) + Be32Bytes(1) + entry;
        const qsizetype grow = replacement.size() - dref[0].size;
        b.replace(dref[0].at, dref[0].size, replacement);
        for (qsizetype p : parents) PutBe32(b, p, Be32(b, p) + static_cast<std::uint32_t>(grow));
        ++changed;
    }
    QFile o(out);
    return changed == handlers.size() && o.open(QIODevice::WriteOnly) && o.write(b) == b.size();
}

struct ExternalCase {
    const char* name;
    QByteArrayList external;
    const char* message;  // the build's failure, "" when it converts
    bool audioInFile;
};

void PrintTo(const ExternalCase& c, std::ostream* os) {
    *os << c.name;
}

class ExternalTracks : public ::testing::TestWithParam<ExternalCase> {};

// A track whose data is in another file (never opened) is no track: the probe and the
// build both see the file without it. Without video nothing is written; without sound
// the AVI holds the picture alone.
TEST_P(ExternalTracks, ATrackWithoutDataInTheFileIsNoTrack) {
    const ExternalCase& c = GetParam();
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.mov");
    const QString source = dir.filePath("clip.mov");
    const QString output = dir.filePath("clip.avi");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=8", "-f", "lavfi",
                        "-i", "sine=duration=8", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-c:a",
                        "aac", "-f", "mov", whole}));
    ASSERT_TRUE(MakeTracksExternal(whole, source, c.external));
    const Driven d = Drive(dir.path(), {"--source", source, "--output", output});
    ASSERT_EQ(d.result.exitCode, 0) << d.result.err.toStdString();
    // The probe: sound only when the sound is in the file.
    EXPECT_EQ(d.json["saveAudio"].toBool(), c.audioInFile);
    if (*c.message) {
        EXPECT_EQ(Messages(d.json), QStringList{U(c.message)});
        EXPECT_NE(d.json["status0"].toString(), U("压缩完成"));
        EXPECT_FALSE(QFileInfo::exists(output) && QFileInfo(output).size() > 0 &&
                     fixtures::ProbeFile(output.toStdString()).First("video"));
        return;
    }
    EXPECT_TRUE(Messages(d.json).isEmpty()) << Messages(d.json).join('|').toStdString();
    EXPECT_EQ(d.json["status0"].toString(), U("压缩完成"));
    EXPECT_EQ(d.json["status1"].toString(), U("没有音频流!"));
    const fixtures::Probe p = fixtures::ProbeFile(output.toStdString());
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.First("video"), nullptr);
    EXPECT_EQ(p.First("video")->frames, 200);
    EXPECT_EQ(p.First("audio"), nullptr);

    // Asked for sound all the same, the build finds none and goes on with the picture.
    QFile::remove(output);
    const Driven again =
        Drive(dir.path(), {"--source", source, "--output", output, "--save-audio", "yes"});
    ASSERT_EQ(again.result.exitCode, 0) << again.result.err.toStdString();
    EXPECT_TRUE(Messages(again.json).isEmpty());
    EXPECT_EQ(again.json["status1"].toString(), U("音频流不正确!"));
    EXPECT_EQ(fixtures::ProbeFile(output.toStdString()).First("audio"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Movies, ExternalTracks,
    ::testing::Values(ExternalCase{"Both", {"vide", "soun"}, "不能把视频流连接上", false},
                      ExternalCase{"Picture", {"vide"}, "不能把视频流连接上", true},
                      ExternalCase{"Sound", {"soun"}, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
