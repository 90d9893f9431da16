// The system's limits are failures of a run, never the end of the process: a conversion
// that meets a task limit (a thread that cannot start) or an address-space limit (memory
// that cannot be had) half-way ends as an aborted run, says why in the log, and leaves a
// finished file of what it converted. Each conversion runs in a forked copy of the test
// process, which lowers its limit while the run waits for the source's second half (its
// reads held at a gate): from then on a new thread, or the room for its stack (the
// encoder's band pool, started when the second half needs converting), is more than the
// system gives. (What a stage throws for want of memory is tested where it can be made
// to happen at a known place: the streaming harness and the band pool.)
#include <grp.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/dshow/ffmpeg/thread_budget.h"
#include "platform/win32/log.h"
#include "tests/engine/conversion_host.h"
#include "tests/platform/dshow/engine_run.h"
#include "tests/platform/dshow/pinned_cores.h"
#include "tests/support/ffprobe.h"
#include "tests/support/stalling_source.h"
#include "tests/support/thread_count.h"

namespace {

using namespace conversion_test;

struct ChildResult {
    bool exited = false;  // ended by _exit, not by a signal
    int code = -1;
    std::string said;  // what the child wrote about its run
};

// Runs `body` in a forked copy of this process, which has no other thread at this point;
// its return value is the child's exit code, and what it writes into the string comes back.
ChildResult InChild(const std::function<int(std::string*)>& body) {
    ChildResult r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string said;
        const int code = body(&said);
        const char* p = said.data();
        for (std::size_t left = said.size(); left > 0;) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(code);
    }
    close(fds[1]);
    char buf[1024];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.said.append(buf, n);
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        r.exited = WIFEXITED(status);
        r.code = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    }
    return r;
}

long VmSizeBytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) * 1024;
    return -1;
}

enum class Limit { Tasks, AddressSpace };

// In the child: converts `source` to `output` and lowers `limit` while the reads from
// byte `second` on wait. 0 when the run aborted for want of a thread (E_OUTOFMEMORY) and
// the log says so; what happened otherwise goes into *said.
int ConvertUnderLimit(const std::string& source, std::int64_t second, const std::string& output,
                      Limit limit, std::string* said) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (limit == Limit::Tasks && geteuid() == 0) {
        // Root is exempt from the task limit: a user of no one else's own counts only the
        // threads of this process.
        const uid_t fresh = 0x7ff00000u + static_cast<uid_t>(getpid() & 0xffff);
        if (setgroups(0, nullptr) != 0 || setresgid(fresh, fresh, fresh) != 0 ||
            setresuid(fresh, fresh, fresh) != 0) {
            *said = "cannot leave root";
            return 2;
        }
    }
    // One heap for every thread (a thread's own arena would take 64 MiB of address space on
    // its first allocation, wherever that falls), and large blocks mapped each on its own,
    // so that a picture freed gives its room back and one made takes new room.
    if (limit == Limit::AddressSpace) {
        mallopt(M_ARENA_MAX, 1);
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    }
    stalling::Source gate;
    RecordingHost host(1, 2);
    ConversionGraph g;
    if (BuildConversionGraph(Request(source, output, true), host, g) != BuildFailure::None) {
        *said = "the build failed";
        return 3;
    }
    gate.Hold(second);
    if (FAILED(g.mediaControl->Run())) {
        *said = "the run did not start";
        return 4;
    }
    if (!gate.WaitForAStuckRead()) {
        *said = "the run never reached the second half";
        return 9;
    }
    // Every thread of the run is running now, the first half is read and its pictures
    // are small.
    rlimit lowered{};
    const int resource = limit == Limit::Tasks ? RLIMIT_NPROC : RLIMIT_AS;
    if (limit == Limit::Tasks) {
        lowered.rlim_cur = lowered.rlim_max = 1;  // no thread more, whatever runs
    } else {
        // Room for what the first half still takes, not for a thread's 8 MiB stack.
        lowered.rlim_cur = lowered.rlim_max = static_cast<rlim_t>(VmSizeBytes() + (6l << 20));
    }
    if (setrlimit(resource, &lowered) != 0) {
        *said = "cannot lower the limit";
        return 5;
    }
    gate.Open();
    LONG event = 0;
    for (int waits = 0; waits < 1200 && event == 0; ++waits)
        g.mediaEvent->WaitForCompletion(100, &event);
    LONG code = 0;
    LONG_PTR status = 0, unused = 0;
    while (event == EC_ERRORABORT && code != EC_ERRORABORT &&
           SUCCEEDED(g.mediaEvent->GetEvent(&code, &status, &unused, 0))) {
    }
    g.mediaControl->Stop();
    const std::string cause = win32::log::LastError();
    *said = "event " + std::to_string(event) + ", status " +
            std::to_string(static_cast<unsigned long>(status)) + ", last error: " + cause;
    if (event != EC_ERRORABORT) return 6;
    if (static_cast<HRESULT>(status) != E_OUTOFMEMORY) return 7;
    return cause.find("cannot start a thread") != std::string::npos ? 0 : 8;
}

struct LimitCase {
    const char* name;
    Limit limit;
    const char* first;   // the test pattern of the source's first half
    const char* second;  // and of its second half
    const char* range;   // the second half's range
};

const LimitCase kCases[] = {
    // The second half is full range: the MPEG-4 encoder converts it, in bands on its pool.
    {"a thread that cannot start", Limit::Tasks, "size=640x360:rate=25:duration=1",
     "size=640x360:rate=25:duration=1", "pc"},
    // The same, under an address space with a few MiB to spare: what the first half still
    // needs fits, a new thread's stack does not.
    {"an address space that is full", Limit::AddressSpace, "size=640x360:rate=25:duration=1",
     "size=640x360:rate=25:duration=1", "pc"},
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class RunLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(RunLimit, IsAFailedRunWithAFinishedFile) {
    const LimitCase& c = GetParam();
    support::TestFolder dir;
    // A source of two parts, the second one what the limit bites on, as one MPEG-TS stream.
    auto part = [](const std::string& path, const std::string& pattern, const std::string& range) {
        return enginerun::MakeClip(
            path, "-f lavfi -i testsrc2=" + pattern +
                      " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -map 0:v "
                      "-map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -color_range " +
                      range + " -c:a aac -shortest -f mpegts");
    };
    const std::string first = dir.File("first.ts"), second = dir.File("second.ts");
    ASSERT_TRUE(part(first, c.first, "tv"));
    ASSERT_TRUE(part(second, c.second, c.range));
    const std::string list = dir.File("list.txt"), source = dir.File("source.ts");
    std::ofstream(list) << "file '" << first << "'\nfile '" << second << "'\n";
    ASSERT_TRUE(enginerun::MakeClip(
        source, "-f concat -safe 0 -i " + enginerun::Quote(list) + " -c copy -f mpegts"));
    const long firstFrames = enginerun::CountFrames(first);
    const long frames = enginerun::CountFrames(source);
    ASSERT_GT(frames, firstFrames);
    // Where the second half starts in the file: its first picture's packet.
    std::int64_t secondAt = -1;
    {
        std::istringstream packets(ffprobe::RunProgram(
            {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
             "packet=pts_time,pos", "-of", "csv=p=0", source}));
        for (std::string line; secondAt < 0 && std::getline(packets, line);) {
            const auto comma = line.find(',');
            if (comma != std::string::npos && std::atof(line.c_str()) >= 1.0)
                secondAt = std::atoll(line.c_str() + comma + 1);
        }
    }
    ASSERT_GT(secondAt, 0);
    // The child may be another user: it reads the source and writes into the folder.
    chmod(std::filesystem::current_path().c_str(), 0711);
    chmod(dir.Path().c_str(), 0777);
    chmod(source.c_str(), 0644);

    // The encoder's band pool has threads to start on two cores or more.
    PinnedCores pin(2);
    ASSERT_TRUE(pin.ok());
    ASSERT_EQ(ThreadCount(), 1) << "the child is forked from a process of one thread";
    const std::string output = dir.File("out.avi");
    const ChildResult r = InChild([&](std::string* said) {
        return ConvertUnderLimit(source, secondAt, output, c.limit, said);
    });
    if (dshow::ff::UsableCores() < 2 && c.limit == Limit::Tasks) {
        // One core: the encoder converts on its own thread and needs none more.
        EXPECT_TRUE(r.exited && r.code == 6) << r.said;
        return;
    }
    ASSERT_TRUE(r.exited) << "the conversion ended by signal " << r.code;
    EXPECT_EQ(r.code, 0) << r.said;
    // What was written is a whole file: every picture of it decodes, and it holds the first
    // half, not the whole.
    const long written = enginerun::CountFrames(output);
    EXPECT_GE(written, 1) << r.said;
    EXPECT_LT(written, frames) << r.said;
}

INSTANTIATE_TEST_SUITE_P(Limits, RunLimit, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
