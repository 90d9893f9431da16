// The output file as the user's files meet it, through the real window driven by
// tesvano-drive: an output whose folder is removed during the run, an output path that
// is a pipe or a socket, and two copies of the program converting to one file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/probe.h"
#include "tests/support/source_gate.h"

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

namespace fs = std::filesystem;

QString Drive() {
    return run::BuildDir() + "/tesvano-drive";
}

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QStringList Messages(const QJsonObject& j) {
    QStringList out;
    for (const QJsonValue& v : j["messages"].toArray()) out << v.toString();
    return out;
}

QJsonObject Json(const QByteArray& out) {
    return QJsonDocument::fromJson(out).object();
}

// What `ffmpeg -v error` says while decoding the whole file: nothing for a clean file.
std::string DecodingErrors(const QString& path) {
    const std::string cmd =
        "ffmpeg -nostdin -v error -i '" + path.toStdString() + "' -f null - 2>&1; echo rc=$?";
    std::string out;
    if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        ::pclose(pipe);
    }
    return out;
}

// tesvano-drive started and left running.
class RunningDrive : public run::Started {
  public:
    RunningDrive(const QStringList& args, const QString& folder,
                 const std::vector<std::pair<std::string, std::string>>& environment = {})
        : Started(Drive(), args, folder, environment) {}
};

// What the window shows after a run whose output could not be finished: a failure in the
// status bar after the boxes `messages`, one beep, the window idle again, and no file.
void ExpectAFailedRunWithoutItsFile(const run::Result& r, const QString& output,
                                    const QStringList& messages) {
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject j = Json(r.out);
    EXPECT_EQ(j["status0"].toString(), U("格式转换失败!"));
    EXPECT_EQ(Messages(j), messages);
    EXPECT_EQ(j["beeps"].toInt(), 1);
    EXPECT_EQ(j["progress"].toInt(-1), 0);
    EXPECT_TRUE(j["enabled"].toObject()["1007"].toBool());
    EXPECT_FALSE(QFile::exists(output));
}

// The output's folder removed, with the file in it, while the conversion writes (held
// in the middle of its source): the run ends as a failure, not with "压缩完成" and no file
// anywhere; so does one stopped after that by closing the window while the read is still
// held (a stop finishes the file, and there is none to finish; the graph's own tests hold
// the stop to the moment, this one takes the window through it).
TEST(OutputFile, ItsFolderRemovedDuringTheRunFailsTheRun) {
    const struct {
        const char* name;
        void (support::SourceGate::*then)();
        QStringList messages;
    } cases[] = {
        {"run to its end", &support::SourceGate::Open, {}},
        // Closing during the run asks first; tesvano-drive answers yes.
        {"stopped by closing the window",
         &support::SourceGate::CloseTheWindow,
         {U("正在转换视频,是否停止转换并关闭窗口?")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString source = dir.filePath("long.mov");
        const std::int64_t middle = fixtures::MakeHoldableClip(source.toStdString(), 6);
        const QString folder = dir.filePath(U("输出"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString output = folder + "/out.avi";
        support::SourceGate gate(source.toStdString(), middle, dir.filePath("gate").toStdString());
        std::printf("the run is held by %s\n", gate.Way().c_str());
        RunningDrive drive({"--source", QString::fromStdString(gate.Path()), "--output", output},
                           dir.path(), gate.Environment());
        ASSERT_TRUE(gate.WaitUntilHeld([&] { return drive.StillRunning(); }))
            << "the conversion never reached the middle of its source";
        ASSERT_TRUE(QFile::exists(output));
        fs::remove_all(folder.toStdString());
        (gate.*c.then)();
        ExpectAFailedRunWithoutItsFile(drive.Finish(), output, c.messages);
    }
}

// A pipe or a socket at the output path is refused at the start like a folder named
// ".avi", and the window does not wait on it (run::Run ends a program that hangs, and
// the test then fails); the pipe is still a pipe.
TEST(OutputFile, APipeOrSocketIsRefusedAtTheStartWithoutWaiting) {
    QTemporaryDir dir;
    const QString source = dir.filePath("clip.avi");
    fs::copy_file(fixtures::Path("clip.avi"), source.toStdString());
    const QString pipe = dir.filePath("pipe.avi");
    ASSERT_EQ(::mkfifo(pipe.toUtf8().constData(), 0644), 0);
    const QString socketPath = dir.filePath("socket.avi");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = socketPath.toUtf8();
    ASSERT_LT(static_cast<std::size_t>(socketName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), socketName.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const QString folder = dir.filePath("folder.avi");
    ASSERT_TRUE(QDir().mkpath(folder));

    for (const QString& output : {pipe, socketPath, folder}) {
        SCOPED_TRACE(output.toStdString());
        const run::Result r =
            run::Run(Drive(), {"--source", source, "--output", output}, dir.path());
        ASSERT_TRUE(r.finished) << "the window waited on the output";
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject j = Json(r.out);
        EXPECT_EQ(Messages(j), QStringList{U("格式转换失败!")});
        EXPECT_EQ(j["beeps"].toInt(), 0);
    }
    ::close(sock);
    struct stat st {};
    ASSERT_EQ(::stat(pipe.toUtf8().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Two copies of the program converting to one output: the second fails at its start
// and the first's file is whole, decoding without a single error.
TEST(OutputFile, ASecondCopyConvertingToTheSameFileFailsAtItsStart) {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.mov");
    const std::int64_t middle = fixtures::MakeHoldableClip(first.toStdString(), 6);
    const QString second = dir.filePath("second.avi");
    fs::copy_file(fixtures::Path("clip.avi"), second.toStdString());
    const QString output = dir.filePath("shared.avi");

    // The first copy is held in the middle of its source while the second one tries, so
    // the second always meets a conversion under way, its file open.
    support::SourceGate gate(first.toStdString(), middle, dir.filePath("gate").toStdString());
    std::printf("the first copy is held by %s\n", gate.Way().c_str());
    RunningDrive running({"--source", QString::fromStdString(gate.Path()), "--output", output},
                         dir.path(), gate.Environment());
    ASSERT_TRUE(gate.WaitUntilHeld([&] { return running.StillRunning(); }))
        << "the first conversion never reached the middle of its source";
    const run::Result refused =
        run::Run(Drive(), {"--source", second, "--output", output}, dir.path());
    gate.Open();
    ASSERT_TRUE(refused.finished);
    ASSERT_EQ(refused.exitCode, 0) << refused.err.toStdString();
    const QJsonObject j2 = Json(refused.out);
    // The first copy's file is there: the save dialog asks, and the start still fails.
    EXPECT_EQ(Messages(j2),
              (QStringList{output + U("\n\n文件已存在，是否覆盖?"), U("格式转换失败!")}));
    EXPECT_EQ(j2["beeps"].toInt(), 0);

    const run::Result r = running.Finish();
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject j1 = Json(r.out);
    EXPECT_TRUE(Messages(j1).isEmpty()) << Messages(j1).join('|').toStdString();
    EXPECT_EQ(j1["status0"].toString(), U("压缩完成"));
    EXPECT_EQ(DecodingErrors(output), "rc=0\n");
    const fixtures::Probe p = fixtures::ProbeFile(output.toStdString());
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.First("video"), nullptr);
    EXPECT_EQ(p.First("video")->width, 160);
    EXPECT_NEAR(p.duration, 6.0, 0.2) << "the file is the first copy's, whole";
}

}  // namespace

namespace {

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window's state, without what tells only of the boxes shown and the time taken.
QJsonObject WindowState(QJsonObject j) {
    for (const char* key : {"messages", "caption", "seconds"}) j.remove(key);
    return j;
}

// A file that an earlier conversion wrote, or that the user picks in "保存(&S)"'s dialog,
// is replaced only after the user said yes, and asked about once; "no" keeps the file
// and the window as they were.
TEST(OutputFile, AnExistingFileIsReplacedOnlyAfterTheUserSaidYes) {
    QTemporaryDir dir;
    const QString source = dir.filePath("clip.avi");
    fs::copy_file(fixtures::Path("clip.avi"), source.toStdString());
    const QString earlier = dir.filePath("clipNewFile.avi");  // the default output
    const QString picked = dir.filePath("picked.avi");
    const QByteArray kept = "an earlier conversion";
    const QString askedAtStart = U("\r\n\r\n文件已存在，是否覆盖?");
    const QString askedByDialog = U("\n\n文件已存在，是否覆盖?");
    const struct {
        const char* name;
        QStringList args;
        QStringList messages;
        QString replaced;  // the file written, or empty
    } cases[] = {
        {"the default, no", {"--answer", "no"}, {earlier + askedAtStart}, {}},
        {"the default, yes", {"--answer", "yes"}, {earlier + askedAtStart}, earlier},
        // "No" to the dialog's question cancels the dialog; the window keeps the
        // default, which is asked about at the start.
        {"picked, no",
         {"--output", picked, "--answer", "no"},
         {picked + askedByDialog, earlier + askedAtStart},
         {}},
        {"picked, yes", {"--output", picked, "--answer", "yes"}, {picked + askedByDialog}, picked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& file : {earlier, picked}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(kept);
        }
        const QStringList open{"--source", source};
        const run::Result before = run::Run(Drive(), open + QStringList{"--no-start"}, dir.path());
        const run::Result r = run::Run(Drive(), open + c.args, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject j = Json(r.out);
        EXPECT_EQ(Messages(j), c.messages);
        for (const QString& file : {earlier, picked}) {
            if (file != c.replaced) {
                EXPECT_EQ(Contents(file), kept) << file.toStdString();
                continue;
            }
            EXPECT_EQ(j["status0"].toString(), U("压缩完成"));
            const fixtures::Probe p = fixtures::ProbeFile(file.toStdString());
            EXPECT_TRUE(p.ok && p.First("video")) << file.toStdString();
        }
        if (c.replaced.isEmpty()) {
            // Nothing ran: the window is as the source left it.
            EXPECT_EQ(WindowState(j), WindowState(Json(before.out)));
            EXPECT_EQ(j["beeps"].toInt(), 0);
        }
    }
}

// A save dialog takes no name in a folder that is not there: it says so, and the output
// stays what it was.
TEST(OutputFile, TheSaveDialogRefusesAFolderThatIsNotThere) {
    QTemporaryDir dir;
    const QString source = dir.filePath("clip.avi");
    fs::copy_file(fixtures::Path("clip.avi"), source.toStdString());
    const QString missing = dir.filePath("no such folder");
    const run::Result r = run::Run(
        Drive(), {"--source", source, "--output", missing + "/out.avi", "--no-start"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject j = Json(r.out);
    ASSERT_EQ(Messages(j).size(), 1);
    EXPECT_TRUE(Messages(j)[0].startsWith(U("路径不存在："))) << Messages(j)[0].toStdString();
    EXPECT_TRUE(Messages(j)[0].contains(missing)) << Messages(j)[0].toStdString();
    EXPECT_EQ(j["caption"].toString(), U("另存为"));
    EXPECT_EQ(j["outputPath"].toString(), dir.filePath("clipNewFile.avi"));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

}  // namespace
