// A playback the system gives no thread for fails, and the process goes on: the player's
// threads start as the media framework's do, so a thread that cannot start is a failed
// start (the window then shows that the file cannot be played), never an end of the
// process. Run in a forked copy of the test process whose task limit is lowered after
// the film was opened; root, exempt from that limit, first becomes a user of its own.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/vfw/player_audio.h"
#include "platform/vfw/player_engine.h"
#include "tests/support/test_folder.h"

namespace {

// In the child: 0 when Start failed and the engine shut down cleanly.
int StartUnderATaskLimit(const std::string& film) {
    std::unique_ptr<vfw::PlayerEngine> engine;
    if (FAILED(vfw::PlayerEngine::Open(film, &engine))) return 2;
    if (geteuid() == 0) {
        const uid_t fresh = 0x7fe00000u + static_cast<uid_t>(getpid() & 0xffff);
        if (setgroups(0, nullptr) != 0 || setresgid(fresh, fresh, fresh) != 0 ||
            setresuid(fresh, fresh, fresh) != 0)
            return 3;
    }
    const rlimit none{1, 1};  // no thread more, whatever runs
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return 4;
    const HRESULT hr =
        engine->Start(64, 48, nullptr, std::make_unique<vfw::RecordingAudioOutput>());
    if (SUCCEEDED(hr)) return 5;
    engine.reset();
    return 0;
}

TEST(PlayerLimits, APlaybackWithoutThreadsFailsToStartAndTheProcessGoesOn) {
    support::TestFolder folder;
    const std::string film = folder.File("clip.avi");
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc=size=64x48:rate=25:duration=1 -f lavfi -i "
        "sine=frequency=440:duration=1 -c:v mpeg4 -c:a pcm_s16le -shortest '" +
        film + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(StartUnderATaskLimit(film));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
