// The log a user finds after graph-convert: one file per start under the state folder,
// whose last lines name the cause of a failure (FFmpeg's text, the path, the media types
// a connection refused, the disk that filled up), and which holds no debug or info line
// when nothing asked for them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// Every ffmpeg call here starts with this. The trailing space matters because Make() appends the
// arguments directly; -y lets a rerun overwrite the clips left by the last one.
const std::string kFf = "ffmpeg -hide_banner -loglevel error -nostdin -y ";

// What one call of Convert() leaves to check. `log` stays empty unless exactly one log file was
// found, so the searches in it then find nothing.
struct Conversion {
    run::Result run;
    QJsonObject json;
    std::vector<std::string> log;  // the lines of the one file this start wrote
    std::string Log() const {
        std::string all;
        for (const auto& l : log) all += l + "\n";
        return all;
    }
    // The lines at `level` ("error", "debug", ...).
    std::vector<std::string> At(const std::string& level) const {
        // The level name starts at column 24 of a line. The space compared with it makes the whole
        // word match, and the length test comes first because compare() throws when its start lies
        // past the end of the string.
        std::vector<std::string> found;
        for (const auto& l : log)
            if (l.size() > 24 && l.compare(24, level.size() + 1, level + " ") == 0)
                found.push_back(l);
        return found;
    }
};

class GraphConvertLog : public testing::Test {
  protected:
    // Clips and outputs go into the working directory and are not removed afterwards.
    // XDG_STATE_HOME must be set, since a path cannot be built from a null pointer.
    fs::path folder_ = fs::current_path();
    fs::path logs_ = fs::path(std::getenv("XDG_STATE_HOME")) / "tesvano" / "logs";

    std::string At(const std::string& name) const { return (folder_ / name).string(); }

    // ASSERT_EQ leaves only this helper: after a failed ffmpeg call the test is marked failed but
    // still runs on. `file` is put between single quotes for the shell, so it may not contain one.
    void Make(const std::string& args, const std::string& file) {
        ASSERT_EQ(std::system((kFf + args + " '" + At(file) + "'").c_str()), 0) << args;
    }

    // Runs graph-convert with `debug` as TESVANO_DEBUG (unset when empty); a positive
    // `fileSizeLimit` makes every write past it fail as on a full disk.
    Conversion Convert(const std::string& source, const std::string& output, int video,
                       const std::string& debug = {}, rlim_t fileSizeLimit = 0) {
        // Logs of earlier starts must go first, or the count of one file below would include them.
        fs::remove_all(logs_);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value inherited from the caller's shell would add log lines that the test did not ask
        // for.
        env.remove("TESVANO_DEBUG");
        if (!debug.empty()) env.insert("TESVANO_DEBUG", QString::fromStdString(debug));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(folder_.string()));
        // The modifier runs in the child between fork and exec, so the limit never touches the
        // test process. An ignored signal stays ignored across exec; without that, SIGXFSZ would
        // kill the program instead of letting write() fail with EFBIG.
        if (fileSizeLimit > 0)
            p.setChildProcessModifier([fileSizeLimit] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        p.start(
            run::BuildDir() + "/graph-convert",
            {"--source", QString::fromStdString(source), "--output", QString::fromStdString(output),
             "--video", QString::number(video), "--audio", "2"});
        Conversion c;
        c.run.finished = p.waitForFinished(120000);
        // After two minutes the program is killed, and the second wait lets QProcess collect it. A
        // killed or crashed run gets exit code -1.
        if (!c.run.finished) p.kill(), p.waitForFinished();
        c.run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        c.run.out = p.readAllStandardOutput();
        // Output that is not a JSON object gives an empty one, whose fields read as empty strings
        // and so fail the tests' comparisons.
        c.json = QJsonDocument::fromJson(c.run.out).object();
        std::vector<fs::path> files;
        // directory_iterator throws on a missing folder; with this check, a start that logged
        // nothing fails the count below instead.
        if (fs::is_directory(logs_))
            for (const auto& e : fs::directory_iterator(logs_)) files.push_back(e.path());
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        EXPECT_EQ(files.size(), 1u) << "one log file per start";
        if (files.size() == 1) {
            std::ifstream in(files[0]);
            for (std::string line; std::getline(in, line);) c.log.push_back(line);
        }
        return c;
    }
};

// Whether one of the last `n` lines holds every one of `texts`.
bool EndsWith(const Conversion& c, std::size_t n, const std::vector<std::string>& texts) {
    // The test on the size keeps the unsigned subtraction from wrapping: with 10 lines and n = 3
    // the search covers 7 to 9, with 2 lines it starts at 0.
    for (std::size_t i = c.log.size() > n ? c.log.size() - n : 0; i < c.log.size(); ++i) {
        bool all = true;
        for (const auto& t : texts) all = all && c.log[i].find(t) != std::string::npos;
        if (all) return true;
    }
    return false;
}

TEST_F(GraphConvertLog, ASourceThatCannotBeReadNamesTheFileAndFfmpegsText) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // conversion starts.
    std::ofstream(At("holiday.mpg")) << "this is a letter, not a film\n";
    const Conversion c = Convert(At("holiday.mpg"), At("out.avi"), 1);
    EXPECT_EQ(c.json["event"].toString(), "build-failed") << c.run.out.constData();
    const std::string quoted = "\"" + At("holiday.mpg") + "\"";
    const std::string ffmpeg = "Invalid data found when processing input";
    // The spaces are part of the match: the level is padded to eight columns and the category
    // follows.
    EXPECT_TRUE(EndsWith(c, 3, {"error   demux", quoted, ffmpeg})) << c.Log();
    // The tool's JSON carries the same cause.
    const std::string cause = c.json["cause"].toString().toStdString();
    EXPECT_NE(cause.find(quoted), std::string::npos) << cause;
    EXPECT_NE(cause.find(ffmpeg), std::string::npos) << cause;
}

TEST_F(GraphConvertLog, ARefusedConnectionNamesTheTypesOfferedAndWhyEachWasRefused) {
    Make("-f lavfi -i testsrc=size=320x240:rate=25:duration=1 -c:v mpeg2video", "small.mpg");
    // DV takes only 720x576 and 720x480 pictures.
    const Conversion c = Convert(At("small.mpg"), At("out.avi"), 6);
    EXPECT_EQ(c.json["event"].toString(), "build-failed") << c.run.out.constData();
    // All five texts must stand on the same line, so the refusal is readable without its
    // neighbours.
    EXPECT_TRUE(EndsWith(c, 3,
                         {"error   connect", "cannot connect", "Compressor.Input",
                          "video RGB24 320x240 24 bit 25.000 fps",
                          "DV Video cannot encode pictures of 320x240 (only 720x576 and "
                          "720x480)"}))
        << c.Log();
    EXPECT_NE(c.json["cause"].toString().indexOf("cannot connect"), -1);
}

TEST_F(GraphConvertLog, AFullDiskNamesTheOutputAndTheRoomMissing) {
    Make(
        "-f lavfi -i testsrc=size=640x480:rate=25:duration=10 -f lavfi -i "
        "sine=frequency=1000:sample_rate=44100:duration=10 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -shortest -f mov",
        "long.mov");
    // 200 << 10 is 204800 bytes, too few for ten seconds at this picture size, so the run starts
    // normally and fails midway.
    const Conversion c = Convert(At("long.mov"), At("full.avi"), 1, {}, 200 << 10);
    EXPECT_EQ(c.json["event"].toString(), "abort") << c.run.out.constData();
    const std::string quoted = "\"" + At("full.avi") + "\"";
    // The writer's error may have up to five lines after it, while the abort note must be among
    // the last three.
    EXPECT_TRUE(EndsWith(c, 6, {"error   writer", quoted, "File too large"})) << c.Log();
    EXPECT_TRUE(EndsWith(c, 3, {"note    graph", "run aborted", "ERROR_DISK_FULL"})) << c.Log();
    EXPECT_NE(c.json["cause"].toString().toStdString().find(quoted), std::string::npos);
}

TEST_F(GraphConvertLog, ARunThatSucceedsLogsItsStoryAndOnlyWhatWasAskedFor) {
    Make(
        "-f lavfi -i testsrc=size=176x144:rate=25:duration=1 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100:duration=1 -c:v mpeg2video -c:a mp2",
        "clip.mpg");
    const struct {
        const char* debug;
        const char* detailed;  // the only category whose debug lines may appear
    } cases[] = {{"", nullptr}, {"connect:4", "connect"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.debug);
        // Both cases write the same output, but Convert() clears the logs, so the first run's
        // lines cannot count for the second.
        const Conversion c = Convert(At("clip.mpg"), At("out.avi"), 1, k.debug);
        EXPECT_EQ(c.json["event"].toString(), "complete") << c.run.out.constData();
        EXPECT_TRUE(c.At("error").empty()) << c.Log();
        EXPECT_TRUE(EndsWith(c, 3, {"note    graph", "run complete"})) << c.Log();
        EXPECT_TRUE(EndsWith(c, 20, {"note    demux", "opened", "clip.mpg", "mpeg2video"}))
            << c.Log();
        // Info lines are forbidden only when no category was asked for.
        EXPECT_TRUE(c.At("info").empty() || k.detailed) << c.Log();
        const auto debug = c.At("debug");
        if (!k.detailed) {
            EXPECT_TRUE(debug.empty()) << c.Log();
            EXPECT_TRUE(c.At("trace").empty()) << c.Log();
            continue;
        }
        // Without this the loop below would pass on an empty list and prove nothing.
        EXPECT_FALSE(debug.empty()) << c.Log();
        for (const auto& line : debug)
            EXPECT_NE(line.find(std::string("debug   ") + k.detailed), std::string::npos) << line;
    }
}

}  // namespace
