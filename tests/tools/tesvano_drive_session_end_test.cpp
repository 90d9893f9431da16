// The end of the session during a conversion, as a user's desktop brings it: SIGTERM,
// SIGHUP, SIGINT sent to a real converting process, and the X server it draws on going
// away. The run is held at a known point (the source on a file system whose reads stall
// past the middle of the file) when the end comes; the run then ends as a stop does:
// the AVI is finished, its chunks and index whole, the log says what ended it, and the
// process ends by that signal (status 1 for the display gone).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fault_fs.h"
#include "run_program.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/probe.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/test_folder.h"
#include "x_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program of the build started with an environment of the test's own, ended however
// it ends (waitpid tells a signal from a status).
class Child {
  public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, const std::string& folder) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The test's own environment, with `env` in place of what it names.
        std::vector<std::string> all(env);
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& mine : env) replaced = replaced || mine.rfind(key, 0) == 0;
            if (!replaced) all.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : all) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = folder + "/stdout", err = folder + "/stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            Wait(60s);
        }
    }
    bool Started() const { return pid_ > 0; }
    void Signal(int signal) { ::kill(pid_, signal); }
    // The wait status once the program has ended, nullopt if it did not within `deadline`.
    std::optional<int> Wait(std::chrono::milliseconds deadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (!status_) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) status_ = status;
            if (status_ || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(20ms);
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The log of the one program started with `stateHome`.
std::string Log(const std::string& stateHome) {
    const QDir logs(QString::fromStdString(stateHome + "/tesvano/logs"));
    const QStringList files = logs.entryList({"*_tesvano-drive.log"}, QDir::Files);
    return files.isEmpty() ? std::string() : ReadAll(logs.filePath(files.first()).toStdString());
}

// Waits until `done` holds, looking every 20 ms; the deadline only bounds a hang.
// A QuickTime film of `seconds` with its index at the start, so that opening it reads
// only the first bytes and the run alone reaches the middle of the file.
void MakeFilm(const std::string& path, int seconds) {
    const std::string d = std::to_string(seconds);
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc=size=160x128:rate=25:duration=" +
        d + " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + d +
        " -c:v mpeg4 -b:v 400k -c:a aac -b:a 128k -movflags +faststart '" + path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

template <class Done>
bool WaitUntil(Done done, std::chrono::seconds deadline = 60s) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct Case {
    const char* name;
    int signal;          // 0: the X server goes away
    const char* logged;  // what the log says ended the session
};

TEST(SessionEnd, ASignalOrTheDisplayGoneEndsTheRunAsAStopAndTheFileIsWhole) {
    std::string why;
    if (!faultfs::FaultFs::Available(&why)) GTEST_SKIP() << "no FUSE to hold the run: " << why;
    const Case cases[] = {
        {"SIGTERM", SIGTERM, "the session ends: SIGTERM"},
        {"SIGHUP", SIGHUP, "the session ends: SIGHUP"},
        {"SIGINT", SIGINT, "the session ends: SIGINT"},
        {"the X server gone", 0, "the session ends: the X server has gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TestFolder folder;
        fs::create_directories(folder.Path() / "backing");
        MakeFilm(folder.File("backing/film.mov"), 120);
        faultfs::FaultFs share(folder.File("backing"), folder.File("share"));
        ASSERT_TRUE(share.Mounted());
        // Held half-way through the film.
        share.StallReadsFrom("film.mov", static_cast<std::int64_t>(
                                             fs::file_size(folder.File("backing/film.mov")) / 2));
        std::optional<xserver::Xvfb> display;
        std::vector<std::string> env{"XDG_STATE_HOME=" + folder.File("state"),
                                     "TESVANO_WINDIR=" + folder.File("settings")};
        if (c.signal == 0) {
            display.emplace();
            ASSERT_FALSE(display->Display().isEmpty()) << "no X server";
            env.push_back("QT_QPA_PLATFORM=xcb");
            env.push_back("DISPLAY=" + display->Display().toStdString());
            env.push_back("XDG_RUNTIME_DIR=" + folder.Path().string());
        }
        const std::string output = folder.File("out.avi");
        Child drive(run::BuildDir().toStdString() + "/tesvano-drive",
                    {"--source", share.PathOf("film.mov"), "--output", output}, env,
                    folder.Path().string());
        ASSERT_TRUE(drive.Started());
        ASSERT_TRUE(share.WaitForStalledRead(60s)) << ReadAll(folder.File("stderr"));

        if (c.signal)
            drive.Signal(c.signal);
        else
            display.reset();
        // The stop waits for the held read where the source cannot leave it behind: the
        // read is let go once the program has taken the end in hand.
        ASSERT_TRUE(WaitUntil([&] {
            return Log(folder.File("state")).find(c.logged) != std::string::npos;
        })) << Log(folder.File("state"));
        share.ReleaseStalledReads();
        const std::optional<int> status = drive.Wait(60s);
        ASSERT_TRUE(status) << "the program did not end";
        if (c.signal) {
            ASSERT_TRUE(WIFSIGNALED(*status)) << "status " << *status;
            EXPECT_EQ(WTERMSIG(*status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(*status));
            EXPECT_EQ(WEXITSTATUS(*status), 1);
        }

        const std::string log = Log(folder.File("state"));
        EXPECT_NE(log.find("the program ends"), std::string::npos) << log;
        const avichunks::File f = avichunks::Read(output);
        ASSERT_TRUE(f.ok()) << f.error;
        EXPECT_GT(f.chunks.size(), 0u);
        EXPECT_EQ(f.idx1Entries, f.chunks.size());
        const int v = f.First(true), a = f.First(false);
        ASSERT_GE(v, 0);
        ASSERT_GE(a, 0);
        EXPECT_GT(f.ends[v], 1.0);
        EXPECT_LT(f.ends[v], 110.0);
        EXPECT_LE(std::abs(f.ends[v] - f.ends[a]), f.Longest(a) + 1e-3);
        const fixtures::Probe p = fixtures::ProbeFile(output);
        ASSERT_TRUE(p.ok);
        EXPECT_NEAR(p.duration, f.ends[v], 0.5);
    }
}

}  // namespace
