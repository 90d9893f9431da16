// A film on a file system that stops answering or fails in the middle, as the programs
// meet it through the kernel: the fault file system serves the film from a thread of
// this test, and tesvano-drive or graph-convert read it in a process of their own.
//
// A read the file system holds keeps the thread that made it in the kernel until it is
// answered or the process ends (the share answers the kill, as one that can be
// interrupted does): a program has ended when it has written its report, finished its
// output and gone, which the tests see while the read is still held.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "run_program.h"
#include "tests/fixtures/probe.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/fault_fs.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDeadline = 120s;

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

class SourceFault : public testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!faultfs::FaultFs::Available(&why))
            GTEST_SKIP() << "no fault file system on this machine (" << why
                         << "); the in-process tests fail and hold the same reads";
        fs::create_directories(folder_.Path() / "backing");
        fs_.emplace(folder_.File("backing"), folder_.File("share"));
        ASSERT_TRUE(fs_->Mounted());
    }

    // Makes `name` on the share from the ffmpeg arguments `args`.
    void Make(const std::string& name, const std::string& args) {
        const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " '" +
                                folder_.File("backing/" + name) + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // A QuickTime film of six seconds that keeps its index in front, as cameras write
    // it: the open reads only its start, and a fault past its middle is met by the run.
    void MakeFilm() {
        Make("film.mov",
             "-f lavfi -i testsrc2=size=640x360:rate=25:duration=6 -f lavfi -i "
             "sine=frequency=440:sample_rate=44100:duration=6 -c:v mpeg4 -q:v 2 -c:a aac "
             "-b:a 96k -movflags +faststart");
    }
    std::int64_t Size(const std::string& name) {
        return static_cast<std::int64_t>(fs::file_size(folder_.File("backing/" + name)));
    }

    // Runs a program of the build on the share's film while the file system holds a read
    // of it: waits for the report it prints at its end and for the process to end, and
    // checks that the read was still held then; only then lets the read go.
    struct Held {
        bool reached = false;       // a read was held while the program worked
        bool heldAtTheEnd = false;  // and still when it had ended its work
        bool endedWhileHeld = false;
        QJsonObject report;
        int exitCode = -1;
    };
    Held RunWhileHeld(const QString& program, const QStringList& args) {
        Held h;
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(folder_.Path().string()));
        p.start(program, args);
        if (!p.waitForStarted()) return h;
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs_->StalledReads() > 0) h.reached = true;
            p.waitForReadyRead(20);
            out += p.readAllStandardOutput();
            const QJsonDocument doc = QJsonDocument::fromJson(out.trimmed());
            if (doc.isObject()) {
                h.report = doc.object();
                break;
            }
            if (p.state() == QProcess::NotRunning) break;
        }
        h.heldAtTheEnd = fs_->StalledReads() > 0;
        const bool ended = p.state() == QProcess::NotRunning ||
                           p.waitForFinished(static_cast<int>(kDeadline / 1ms));
        // The program ends as soon as its report is out, and its end, begun before it has
        // quite gone, answers the held read as an interrupted one: a busy machine may let
        // that happen before this thread looks. A read gone with the program was held to
        // its end all the same (nothing else answers it before the release below).
        if (!h.heldAtTheEnd) h.heldAtTheEnd = ended;
        h.endedWhileHeld = ended && h.heldAtTheEnd;
        fs_->ReleaseStalledReads();
        h.exitCode =
            ended || p.waitForFinished(static_cast<int>(kDeadline / 1ms)) ? p.exitCode() : -1;
        if (p.state() != QProcess::NotRunning) p.kill(), p.waitForFinished();
        return h;
    }

    support::TestFolder folder_;
    std::optional<faultfs::FaultFs> fs_;
};

QString Drive() {
    return run::BuildDir() + "/tesvano-drive";
}

// The output of a run ended by a held read plays: a finished, indexed AVI whose
// picture holds what came before the held stretch.
void ExpectFinishedFile(const std::string& path) {
    const avichunks::File f = avichunks::Read(path);
    ASSERT_TRUE(f.ok()) << f.error;
    EXPECT_GT(f.idx1Entries, 0u);
    const int video = f.First(true);
    ASSERT_GE(video, 0);
    EXPECT_GT(f.ends[video], 0.0);
    const fixtures::Probe p = fixtures::ProbeFile(path);
    ASSERT_TRUE(p.ok) << path;
    EXPECT_GT(p.duration, 0.0);
}

// Closing the window during a run whose source has stopped answering: the run stops,
// the file is finished and the program ends its work with the read still held. The
// window is closed some time after the start; should that come before the run reached
// the held read (a very slow machine), it is tried again later.
TEST_F(SourceFault, ClosingTheWindowEndsTheProgramWhileAReadIsHeld) {
    MakeFilm();
    fs_->StallReadsFrom("film.mov", Size("film.mov") * 3 / 4);
    const std::string output = folder_.File("out.avi");
    Held h;
    for (const char* after : {"1", "4", "16"}) {
        SCOPED_TRACE(std::string("closed after ") + after + " s");
        fs::remove(output);
        h = RunWhileHeld(Drive(),
                         {"--source", QString::fromStdString(fs_->PathOf("film.mov")), "--output",
                          QString::fromStdString(output), "--close-after", after});
        if (h.reached) break;
    }
    ASSERT_TRUE(h.reached) << "no read was ever held";
    EXPECT_TRUE(h.heldAtTheEnd) << "the program waited for the held read";
    EXPECT_TRUE(h.endedWhileHeld) << "the process did not end while its read was held";
    EXPECT_EQ(h.exitCode, 0);
    ExpectFinishedFile(output);
}

// The player on that film closes as the window does: the stop button ends the playback
// with the read still held.
TEST_F(SourceFault, ThePlayerClosesWhileAReadIsHeld) {
    MakeFilm();
    fs_->StallReadsFrom("film.mov", Size("film.mov") * 3 / 4);
    Held h;
    for (const char* seconds : {"1", "4", "16"}) {
        SCOPED_TRACE(std::string("played for ") + seconds + " s");
        h = RunWhileHeld(Drive(), {"--source", QString::fromStdString(fs_->PathOf("film.mov")),
                                   "--play", "source", "--play-seconds", seconds});
        if (h.reached) break;
    }
    ASSERT_TRUE(h.reached) << "no read was ever held";
    EXPECT_TRUE(h.heldAtTheEnd) << "the player's close waited for the held read";
    EXPECT_TRUE(h.endedWhileHeld) << "the process did not end while its read was held";
    EXPECT_EQ(h.exitCode, 0);
    const QJsonObject player = h.report["player"].toObject();
    EXPECT_TRUE(player["closedByStop"].toBool());
    EXPECT_GT(player["framesShown"].toInt(), 0);
}

// A read error in the middle of the film is a failed conversion in the window and in
// graph-convert, never a complete one; the file keeps what came before, finished.
TEST_F(SourceFault, AReadErrorFailsTheConversionAndKeepsWhatCameBefore) {
    MakeFilm();
    fs_->FailReadsFrom("film.mov", Size("film.mov") / 2);
    const QString film = QString::fromStdString(fs_->PathOf("film.mov"));
    const QString folder = QString::fromStdString(folder_.Path().string());

    const std::string windowOut = folder_.File("window.avi");
    const run::Result window = run::Run(
        Drive(), {"--source", film, "--output", QString::fromStdString(windowOut)}, folder);
    ASSERT_EQ(window.exitCode, 0) << window.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(window.out).object();
    EXPECT_EQ(j["status0"].toString(), U("格式转换失败!"));
    ExpectFinishedFile(windowOut);

    const std::string toolOut = folder_.File("tool.avi");
    const run::Result tool =
        run::Run(run::BuildDir() + "/graph-convert",
                 {"--source", film, "--output", QString::fromStdString(toolOut), "--video", "1",
                  "--audio", "2"},
                 folder);
    EXPECT_EQ(tool.exitCode, 1) << tool.out.toStdString();
    const QJsonObject t = QJsonDocument::fromJson(tool.out).object();
    EXPECT_EQ(t["event"].toString(), "abort");
    EXPECT_LT(t["positionSeconds"].toDouble(), t["durationSeconds"].toDouble());
    ExpectFinishedFile(toolOut);
}

}  // namespace
