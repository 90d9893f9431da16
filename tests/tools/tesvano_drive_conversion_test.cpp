// Whole conversions through the real window, driven by tesvano-drive as a user would:
// every source format of the open dialog, stops by the disk watch, the stop button and
// closing the window (all reaching the power-off), a failed write, and refusals before
// anything is written. The AVI files are read back with ffprobe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/probe.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/small_disk.h"
#include "tests/support/source_gate.h"

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

QString Drive() {
    return run::BuildDir() + "/tesvano-drive";
}

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct Driven {
    run::Result result;
    QJsonObject json;
};

Driven DriveIn(const QString& folder, const QStringList& args,
               const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    Driven d;
    d.result = run::Run(Drive(), args, folder, run::Environment(environment));
    d.json = QJsonDocument::fromJson(d.result.out).object();
    return d;
}

QStringList Messages(const QJsonObject& j) {
    QStringList out;
    for (const QJsonValue& v : j["messages"].toArray()) out << v.toString();
    return out;
}

// A copy of fixture `name` at `path` (folders made as needed).
QString CopyFixture(const std::string& name, const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    std::filesystem::copy_file(fixtures::Path(name), path.toStdString(),
                               std::filesystem::copy_options::overwrite_existing);
    return path;
}

void ExpectIdleWindowAfterRun(const QJsonObject& j) {
    EXPECT_EQ(j["progress"].toInt(-1), 0);
    EXPECT_EQ(j["beeps"].toInt(), 1);
    const QJsonObject enabled = j["enabled"].toObject();
    for (const char* id : {"1007", "1011", "1012", "1014", "1000", "1016", "1022"})
        EXPECT_TRUE(enabled[id].toBool()) << "control " << id;
}

struct KindCase {
    const char* fixture;
    const char* outputName;  // the default beside it
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.fixture;
}

// Whether the open dialog's first filter, as tesvano-drive saw it, lists `name`: the
// dialog matches its patterns ignoring case.
bool FirstFilterLists(const QJsonObject& j, const QString& name) {
    const QJsonArray filters = j["openFilters"].toArray();
    if (filters.isEmpty()) return false;
    for (const QJsonValue& p : filters[0].toObject()["patterns"].toArray()) {
        const QRegularExpression e(QRegularExpression::wildcardToRegularExpression(p.toString()),
                                   QRegularExpression::CaseInsensitiveOption);
        if (e.match(name).hasMatch()) return true;
    }
    return false;
}

class EveryKind : public ::testing::TestWithParam<KindCase> {};

// One source of each kind the open dialog's first filter offers, in a folder with a
// Chinese name, converted with the default output name and the default compressors.
TEST_P(EveryKind, OfTheOpenDialogBecomesAnAviWithPictureAndSound) {
    const KindCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = QString::fromUtf8(c.fixture);
    const QString folder = dir.filePath(U("我的视频 ") + name);
    const QString source = CopyFixture(c.fixture, folder + "/" + name);
    const Driven d = DriveIn(dir.path(), {"--source", source});
    ASSERT_EQ(d.result.exitCode, 0) << d.result.err.toStdString();
    const QJsonObject& j = d.json;
    EXPECT_TRUE(FirstFilterLists(j, name)) << "the first filter hides it";
    EXPECT_TRUE(Messages(j).isEmpty()) << Messages(j).join('|').toStdString();
    EXPECT_EQ(j["status0"].toString(), U("压缩完成"));
    EXPECT_EQ(j["status1"].toString(), U("视频流与音频流正确!"));
    EXPECT_EQ(j["resolution"].toString(), "128 X 160 ");
    EXPECT_EQ(j["duration"].toString(), "00:00:02");
    EXPECT_TRUE(j["saveAudio"].toBool());
    const QString output = folder + "/" + c.outputName;
    EXPECT_EQ(j["outputPath"].toString(), output);
    ExpectIdleWindowAfterRun(j);

    const fixtures::Probe p = fixtures::ProbeFile(output.toStdString());
    ASSERT_TRUE(p.ok);
    const fixtures::ProbedStream* video = p.First("video");
    const fixtures::ProbedStream* audio = p.First("audio");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(video->width, 160);
    EXPECT_EQ(video->height, 128);
    EXPECT_EQ(video->codec, "mpeg4");
    EXPECT_EQ(audio->codec, "mp3");
    EXPECT_NEAR(p.duration, 2.0, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    OpenDialog, EveryKind,
    ::testing::Values(
        KindCase{"mpeg1.mpg", "mpeg1NewFile.avi"}, KindCase{"clip.mpeg", "clip.NewFile.avi"},
        KindCase{"clip.avi", "clipNewFile.avi"}, KindCase{"clip.qt", "cliNewFile.avi"},
        KindCase{"clip.mov", "clipNewFile.avi"}, KindCase{"clip.m2t", "clipNewFile.avi"},
        KindCase{"clip.vob", "clipNewFile.avi"}, KindCase{"clip.rm", "cliNewFile.avi"},
        KindCase{"clip.rmvb", "clip.NewFile.avi"},
        // The kinds phones, cameras and the web make.
        KindCase{"clip.mp4", "clipNewFile.avi"}, KindCase{"clip.m4v", "clipNewFile.avi"},
        KindCase{"clip.3gp", "clipNewFile.avi"}, KindCase{"clip.mkv", "clipNewFile.avi"},
        KindCase{"clip.webm", "clip.NewFile.avi"}, KindCase{"clip.ts", "cliNewFile.avi"},
        KindCase{"clip.mts", "clipNewFile.avi"}, KindCase{"clip.m2ts", "clip.NewFile.avi"},
        KindCase{"clip.flv", "clipNewFile.avi"}, KindCase{"clip.wmv", "clipNewFile.avi"},
        KindCase{"clip.asf", "clipNewFile.avi"}),
    [](const auto& info) {
        std::string n = info.param.fixture;
        for (char& ch : n)
            if (ch == '.') ch = '_';
        return n;
    });

// The clock and the free space show during a run (held in the middle of its source
// until the disk watch has looked twice); 52428800 free bytes are enough.
TEST(WindowConversion, ClockAndFreeSpaceShowWhileTheRunGoesOnAtTheLimit) {
    QTemporaryDir dir;
    const QString source = dir.filePath("long.mov");
    const std::int64_t middle = fixtures::MakeHoldableClip(source.toStdString(), 6);
    support::SourceGate gate(source.toStdString(), middle, dir.filePath("gate").toStdString());
    std::printf("the run is held by %s\n", gate.Way().c_str());
    const QString output = dir.filePath("out.avi");
    run::Started drive(Drive(),
                       {"--source", QString::fromStdString(gate.Path()), "--output", output,
                        "--free-bytes", "52428800"},
                       dir.path(), gate.Environment());
    const auto running = [&] { return drive.StillRunning(); };
    ASSERT_TRUE(gate.WaitUntilHeld(running)) << "the run never reached the middle of its source";
    ASSERT_TRUE(gate.WaitForFreeSpaceQueries(1, running)) << "the disk watch did not look twice";
    gate.Open();
    const run::Result r = drive.Finish();
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.out).object();
    EXPECT_TRUE(Messages(j).isEmpty()) << Messages(j).join('|').toStdString();
    EXPECT_EQ(j["status0"].toString(), U("压缩完成"));
    EXPECT_EQ(j["duration"].toString(), "00:00:06");
    EXPECT_EQ(j["freeSpace"].toString(), "0.049GB");
    EXPECT_TRUE(QRegularExpression("^0:[0-9]+:[0-9]+$").match(j["elapsed"].toString()).hasMatch())
        << j["elapsed"].toString().toStdString();
    ExpectIdleWindowAfterRun(j);
    EXPECT_FALSE(j["shutdownRequested"].toBool());
    const fixtures::Probe p = fixtures::ProbeFile(output.toStdString());
    EXPECT_NEAR(p.duration, 6.0, 0.2);
}

// The disk watch on a disk that fills up, the stop button and closing the window (the
// question answered yes) each stop the run: the file is finished and readable, its
// picture and sound ending together, the status says the run was stopped, and with the
// shut-down box ticked each still powers off. The full disk never goes below the watch's
// limit, and the window shows what is left of it after the file was closed. The button
// and the close come while the run is held in the middle of a short source, never let
// go; the disk watch's run fills the disk long before its longer source ends.
TEST(WindowConversion, StopsByDiskWatchButtonAndClosingFinishTheFileAndReachThePowerOff) {
    QTemporaryDir dir;
    const int longSeconds = 600, heldSeconds = 6;
    const QString longSource = dir.filePath("long.mpg");
    fixtures::MakeLongClip(longSource.toStdString(), longSeconds);
    support::SmallDisk disk(std::filesystem::path(dir.path().toStdString()) / "disk", 100 << 20);
    ASSERT_TRUE(disk.Ready()) << disk.Why();
    const QString shutdownNote = U("视频转换完后,系统将自动关闭,请提前保存好你的资料!");
    const struct {
        const char* name;
        QString output;
        bool held;
        QStringList args;
        QStringList messages;
    } cases[] = {
        // Uncompressed pictures fill the 50 MiB above the limit within a minute of film.
        {"disk watch",
         QString::fromStdString(disk.File("out.avi")),
         false,
         {"--video", "9"},
         {shutdownNote, U("保存视频文件的硬盘已无空间了!!")}},
        {"stop button", dir.filePath("stopped.avi"), true, {"--stop-after", "0.7"}, {shutdownNote}},
        {"closing",
         dir.filePath("closed.avi"),
         true,
         {"--close-after", "0.7", "--answer", "yes"},
         {shutdownNote, U("正在转换视频,是否停止转换并关闭窗口?")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString source = longSource;
        int seconds = longSeconds;
        std::optional<support::SourceGate> gate;
        if (c.held) {
            const std::string clip = dir.filePath(QString("%1.mov").arg(c.name)).toStdString();
            const std::int64_t middle = fixtures::MakeHoldableClip(clip, heldSeconds);
            gate.emplace(clip, middle, dir.filePath(QString("gate %1").arg(c.name)).toStdString());
            std::printf("the run is held by %s\n", gate->Way().c_str());
            source = QString::fromStdString(gate->Path());
            seconds = heldSeconds;
        }
        const Driven d = DriveIn(
            dir.path(),
            QStringList{"--source", source, "--output", c.output, "--shutdown", "yes"} + c.args,
            gate ? gate->Environment() : std::vector<std::pair<std::string, std::string>>{});
        ASSERT_EQ(d.result.exitCode, 0) << d.result.err.toStdString();
        const QJsonObject& j = d.json;
        EXPECT_EQ(Messages(j), c.messages);
        EXPECT_EQ(j["status0"].toString(), U("转换已停止"));
        EXPECT_EQ(j["startText"].toString(), U("开始转换(&B)"));
        ExpectIdleWindowAfterRun(j);
        EXPECT_TRUE(j["shutdownRequested"].toBool());
        const fixtures::Probe p = fixtures::ProbeFile(c.output.toStdString());
        ASSERT_TRUE(p.ok);
        EXPECT_GT(p.duration, 0.0);
        // No more than what lies before the held middle, or well short of the long source.
        EXPECT_LT(p.duration, c.held ? seconds * 0.75 : seconds - 10.0);
        const avichunks::File f = avichunks::Read(c.output.toStdString());
        ASSERT_TRUE(f.ok()) << f.error;
        EXPECT_EQ(f.idx1Entries, f.chunks.size());
        const int v = f.First(true), a = f.First(false);
        ASSERT_GE(v, 0);
        ASSERT_GE(a, 0);
        EXPECT_GT(f.ends[v], 0.0);
        EXPECT_LE(std::abs(f.ends[v] - f.ends[a]), f.Longest(a) + 1e-3)
            << "picture " << f.ends[v] << " s, sound " << f.ends[a] << " s";
        if (c.output.startsWith(QString::fromStdString(disk.Path().string()))) {
            SCOPED_TRACE(disk.Kind());
            const std::uint64_t left = disk.FreeBytes();
            EXPECT_GE(left, 52428800u);
            char shown[32];
            std::snprintf(shown, sizeof shown, "%0.3fGB", static_cast<double>(left) / (1 << 30));
            EXPECT_EQ(j["freeSpace"].toString(), QString(shown));
        }
    }
}

// A disk already below the limit is not written at all: the box, no file, no beep, and
// the window ready as before the click, showing what is left of the disk it speaks of.
TEST(WindowConversion, ADiskLowAtTheStartIsNotWritten) {
    QTemporaryDir dir;
    const QString source = CopyFixture("clip.avi", dir.filePath("clip.avi"));
    const Driven d = DriveIn(dir.path(), {"--source", source, "--free-bytes", "52428799"});
    ASSERT_EQ(d.result.exitCode, 0) << d.result.err.toStdString();
    EXPECT_EQ(Messages(d.json), QStringList{U("保存视频文件的硬盘已无空间了!!")});
    EXPECT_EQ(d.json["freeSpace"].toString(), "0.049GB");
    EXPECT_EQ(d.json["beeps"].toInt(), 0);
    EXPECT_TRUE(d.json["enabled"].toObject()["1007"].toBool());
    EXPECT_EQ(d.json["startText"].toString(), U("开始转换(&B)"));
    EXPECT_FALSE(QFile::exists(dir.filePath("clipNewFile.avi")));
}

// A write that fails half-way (the file size limit of the process) ends the run as a
// failure in the status bar, without a box, and still beeps.
TEST(WindowConversion, AWriteFailureIsNoSuccess) {
    QTemporaryDir dir;
    const QString source = CopyFixture("clip.avi", dir.filePath("clip.avi"));
    const QString script =
        QString("trap '' XFSZ; ulimit -f 20; exec '%1' --source '%2' --shutdown yes")
            .arg(Drive(), source);
    const run::Result r = run::Run("/bin/sh", {"-c", script}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(j["status0"].toString(), U("格式转换失败!"));
    EXPECT_EQ(Messages(j), QStringList{U("视频转换完后,系统将自动关闭,请提前保存好你的资料!")});
    ExpectIdleWindowAfterRun(j);
    EXPECT_TRUE(j["shutdownRequested"].toBool());
}

QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// An output that names the source itself, however spelt, is refused before anything is
// written; so is an output path longer than 259 bytes.
TEST(WindowConversion, OutputOntoTheSourceOrTooLongIsRefusedAndNothingIsWritten) {
    QTemporaryDir dir;
    const QString source = CopyFixture("clip.avi", dir.filePath("clip.avi"));
    const QByteArray before = Digest(source);
    ASSERT_EQ(::symlink(source.toUtf8().constData(), dir.filePath("link.avi").toUtf8().constData()),
              0);
    ASSERT_EQ(::link(source.toUtf8().constData(), dir.filePath("hard.avi").toUtf8().constData()),
              0);
    QDir().mkpath(dir.filePath("sub"));
    const QString refusal = U("输出文件不能是来源文件,\r\n\r\n请另选一个输出文件名!");
    const struct {
        QString output;
        QString message;
    } cases[] = {
        {source, refusal},
        {dir.filePath("sub/../clip.avi"), refusal},
        {dir.filePath("link.avi"), refusal},
        {dir.filePath("hard.avi"), refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        const Driven d = DriveIn(dir.path(), {"--source", source, "--output", c.output});
        ASSERT_EQ(d.result.exitCode, 0) << d.result.err.toStdString();
        // The save dialog cannot know the source: it asks before the existing file is
        // chosen, and the start refuses it.
        EXPECT_EQ(
            Messages(d.json),
            (QStringList{QDir::cleanPath(c.output) + U("\n\n文件已存在，是否覆盖?"), c.message}));
        EXPECT_EQ(d.json["beeps"].toInt(), 0);
        EXPECT_EQ(Digest(source), before);
    }

    // The default name is 7 bytes longer than the source: a 253-byte source gives a
    // 260-byte output, which the build refuses before the copy.
    QString folder = dir.path();
    const int room = 253 - static_cast<int>(folder.toUtf8().size()) - 1 - 4;
    ASSERT_GT(room, 10);
    const QString longSource = folder + "/" + QString(room, 'a') + ".avi";
    ASSERT_EQ(longSource.toUtf8().size(), 253);
    CopyFixture("clip.avi", longSource);
    const Driven d = DriveIn(dir.path(), {"--source", longSource});
    ASSERT_EQ(d.result.exitCode, 0) << d.result.err.toStdString();
    EXPECT_EQ(Messages(d.json), QStringList{U("文件名太长!")});
    EXPECT_FALSE(QFile::exists(folder + "/" + QString(room, 'a') + "NewFile.avi"));
}

// --no-start opens and probes only: the default output, the save-audio box from the
// probe, the action buttons enabled, and no file written.
TEST(WindowConversion, NoStartOpensAndProbesOnly) {
    QTemporaryDir dir;
    const struct {
        const char* fixture;
        bool audio;
    } cases[] = {{"clip.m2t", true}, {"clip_silent.m2t", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString source = CopyFixture(c.fixture, dir.filePath(c.fixture));
        const Driven d = DriveIn(dir.path(), {"--source", source, "--no-start"});
        ASSERT_EQ(d.result.exitCode, 0) << d.result.err.toStdString();
        EXPECT_TRUE(Messages(d.json).isEmpty());
        EXPECT_EQ(d.json["saveAudio"].toBool(), c.audio);
        EXPECT_TRUE(d.json["enabled"].toObject()["1007"].toBool());
        EXPECT_TRUE(d.json["seconds"].isNull());
        EXPECT_EQ(d.json["beeps"].toInt(), 0);
        EXPECT_EQ(d.json["status0"].toString(), U("请正确选择编码解码格式"));
        QString output = source;
        output.chop(4);
        EXPECT_EQ(d.json["outputPath"].toString(), output + "NewFile.avi");
        EXPECT_FALSE(QFile::exists(output + "NewFile.avi"));
    }
}

}  // namespace
