// The threads of a run: a graph that is built holds none, one that runs holds no more
// than the ffmpeg tool takes for the same job on the same cores, and one that has stopped
// holds none again, alive or released; on one, two and four cores and on all of them.
// The window's conversion (MPEG-4 and MP3 from H.264 and AAC) is built by the engine's
// own build and held at the source's first read, where every engine of the run is made.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/ffmpeg/thread_budget.h"
#include "tests/engine/conversion_host.h"
#include "tests/platform/dshow/engine_run.h"
#include "tests/platform/dshow/pinned_cores.h"
#include "tests/support/stalling_source.h"
#include "tests/support/thread_count.h"

extern char** environ;

namespace {

using namespace conversion_test;

// Waits until the process is back to `threads` threads: a thread just joined can stay
// listed for a moment.
bool BackTo(int threads) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ThreadCount() != threads) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

int ThreadsOf(pid_t pid) {
    int n = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error),
         end;
         !error && it != end; it.increment(error))
        ++n;
    return n;
}

// The ffmpeg tool's threads for the same conversion (compressor positions 1 and 2: MPEG-4
// with the XVID tag, MP3 at 128 kbit/s), on the cores the test runs on. The tool reads the
// source from a pipe that gets most of it, then waits for the rest: once its first
// progress report has come, its decoders, filters and encoders are all open, and it is
// counted then (its probe of the pipe is held to a second of it, not the five it would
// otherwise wait for). -1 when it cannot be run.
int ToolThreads(const std::string& source, const std::string& output) {
    std::ifstream in(source, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int toTool[2], fromTool[2];
    if (bytes.empty() || pipe(toTool) != 0) return -1;
    if (pipe(fromTool) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toTool[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromTool[1], 1);
    for (int fd : {toTool[0], toTool[1], fromTool[0], fromTool[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    // One argument a line, which the formatter would lay out as a table.
    // clang-format off
    const char* argv[] = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
        "-progress", "pipe:1", "-stats_period", "0.1",
        "-analyzeduration", "1000000", "-f", "mpegts", "-i", "pipe:0",
        "-c:v", "mpeg4", "-vtag", "XVID", "-b:v", "1M", "-g", "250", "-bf", "0",
        "-c:a", "libmp3lame", "-b:a", "128k", output.c_str(), nullptr};
    // clang-format on
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "ffmpeg", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toTool[0]);
    close(fromTool[1]);
    if (spawned != 0) {
        close(toTool[1]);
        close(fromTool[0]);
        return -1;
    }
    signal(SIGPIPE, SIG_IGN);
    const std::size_t first = bytes.size() * 3 / 4;
    auto write = [fd = toTool[1], &bytes](std::size_t from, std::size_t to) {
        while (from < to) {
            const ssize_t n = ::write(fd, bytes.data() + from, to - from);
            if (n <= 0) return;
            from += static_cast<std::size_t>(n);
        }
    };
    std::thread feeder([&] { write(0, first); });
    // Progress comes as key=value lines; a report ends with "progress=continue".
    std::string seen;
    int threads = -1;
    char buf[4096];
    for (ssize_t n; threads < 0 && (n = read(fromTool[0], buf, sizeof buf)) > 0;) {
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find("progress=continue") != std::string::npos) threads = ThreadsOf(pid);
    }
    feeder.join();
    write(first, bytes.size());
    close(toTool[1]);
    while (read(fromTool[0], buf, sizeof buf) > 0) {
    }
    close(fromTool[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? threads : -1;
}

struct Counts {
    int built = -1, running = -1, stopped = -1, released = -1;
    LONG event = 0;
};

// Builds the conversion of `source`, counts the threads the process has after the build,
// while it runs (held at the source's first read), after Stop with the graph alive and
// after its release, each beyond `before`.
Counts CountThreads(const std::string& source, const std::string& output, int before) {
    Counts c;
    {
        stalling::Source slow;
        RecordingHost host(1, 2);
        ConversionGraph g;
        EXPECT_EQ(BuildConversionGraph(Request(source, output, true), host, g), BuildFailure::None);
        c.built = ThreadCount() - before;
        slow.Hold();
        EXPECT_EQ(g.mediaControl->Run(), S_OK);
        slow.WaitForAStuckRead();
        c.running = ThreadCount() - before;
        slow.Open();
        for (int waits = 0; waits < 1200 && c.event == 0; ++waits)
            g.mediaEvent->WaitForCompletion(100, &c.event);
        g.mediaControl->Stop();
        c.stopped = BackTo(before) ? 0 : ThreadCount() - before;
    }
    c.released = BackTo(before) ? 0 : ThreadCount() - before;
    return c;
}

TEST(GraphRun, ThreadsLiveOnlyWhileTheGraphRunsAndNoMoreThanTheFfmpegToolTakes) {
    Apartment apt;
    support::TestFolder dir;
    const std::string source = dir.File("source.ts");
    ASSERT_TRUE(enginerun::MakeClip(
        source,
        "-f lavfi -i testsrc2=size=640x360:rate=30:duration=3 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000:duration=3 -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -b:a 128k -shortest -f mpegts"));
    const long frames = enginerun::CountFrames(source);
    ASSERT_GT(frames, 0);
    const int machine = dshow::ff::UsableCores();
    std::set<int> budgets;
    for (int cores : {1, 2, 4, machine}) budgets.insert(std::min(cores, machine));
    for (const int cores : budgets) {
        SCOPED_TRACE(std::to_string(cores) + " cores");
        PinnedCores pin(cores);
        ASSERT_TRUE(pin.ok());
        ASSERT_EQ(dshow::ff::UsableCores(), cores);
        const int before = ThreadCount();
        const std::string output = dir.File("out-" + std::to_string(cores) + ".avi");
        const Counts ours = CountThreads(source, output, before);
        EXPECT_EQ(ours.built, 0) << "threads of a graph that does not run";
        EXPECT_EQ(ours.stopped, 0) << "threads left after Stop";
        EXPECT_EQ(ours.released, 0) << "threads left after the release";
        EXPECT_EQ(ours.event, EC_COMPLETE);
        EXPECT_GE(enginerun::CountFrames(output), frames);  // the last one may be held longer
        // The graph's threads stream beside the controlling thread, which is the tool's
        // own thread's counterpart and counted in `before`.
        const int tool = ToolThreads(source, dir.File("tool-" + std::to_string(cores) + ".avi"));
        ASSERT_GT(tool, 0) << "the ffmpeg tool did not convert the source";
        if (cores > 1) {
            EXPECT_LE(ours.running + 1, tool)
                << "ours " << ours.running << " + 1, the tool's " << tool;
        } else {
            // One core: the tool does everything on its one thread. No engine of ours takes
            // a thread: the source has two (its loop, and the one that reads the file for
            // it so that a stop never waits on a read), each decoder one, and the stages
            // after the decoders run on the decoders' threads.
            EXPECT_EQ(ours.running, 4) << "the tool's " << tool;
        }
    }
}

}  // namespace
