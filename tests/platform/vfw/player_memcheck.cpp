// The player's decoding run under valgrind's memcheck (see CMakeLists.txt): each file is
// opened, played to its end on the player's threads with the sound taken by a recording
// output, and shut down. Frames are drawn while the player stands stopped as well, so
// that every frame passes the drawing even when memcheck makes playing slow. The files
// are made here, with the ffmpeg tool, in odd, tiny and portrait sizes.
//
//   player_memcheck
//
// The files go in a new folder of the run's own under TMPDIR (or /tmp), removed at the
// end when every file played. Exit status 0 when every file played to its end (or, for
// files that are no media, failed to open), 1 otherwise.
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/vfw/player_engine.h"

namespace {

struct Sample {
    const char* name;
    const char* args;  // ffmpeg arguments; null: the bytes below, no media
    const char* bytes;
};

constexpr const char* kTone = "-f lavfi -i sine=frequency=700:sample_rate=22050:duration=0.5 ";

const Sample kSamples[] = {
    {"odd.avi",
     "-f lavfi -i testsrc=size=97x71:rate=25:duration=0.5 %TONE -c:v mjpeg "
     "-pix_fmt yuvj420p -c:a pcm_s16le -shortest",
     nullptr},
    {"tiny.avi",
     "-f lavfi -i testsrc=size=2x2:rate=25:duration=0.5 %TONE -c:v mpeg4 "
     "-c:a libmp3lame -shortest",
     nullptr},
    {"one.mov", "-f lavfi -i testsrc=size=1x1:rate=25:duration=0.5 -c:v qtrle", nullptr},
    {"portrait.mp4",
     "-f lavfi -i testsrc=size=90x160:rate=25:duration=0.5 %TONE -c:v libx264 "
     "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest",
     nullptr},
    {"odd.mpg",
     "-f lavfi -i testsrc=size=33x17:rate=25:duration=0.5 %TONE -c:v mpeg1video "
     "-c:a mp2 -ar 44100 -shortest -f mpeg",
     nullptr},
    {"text.avi", nullptr, "This is a text file, not a video.\n"},
};

bool Make(const std::string& folder, const Sample& s, std::string* path) {
    *path = folder + "/" + s.name;
    if (!s.args) {
        FILE* f = std::fopen(path->c_str(), "wb");
        if (!f) return false;
        std::fputs(s.bytes, f);
        return std::fclose(f) == 0;
    }
    std::string args = s.args;
    const std::size_t at = args.find("%TONE");
    if (at != std::string::npos) args.replace(at, 5, kTone);
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " '" + *path + "'";
    return std::system(cmd.c_str()) == 0;
}

bool Play(const std::string& path, bool media) {
    std::unique_ptr<vfw::PlayerEngine> engine;
    if (FAILED(vfw::PlayerEngine::Open(path, &engine))) return !media;
    if (!media) return false;
    const int w = engine->HasVideo() ? engine->PictureWidth() : 16;
    const int h = engine->HasVideo() ? engine->PictureHeight() : 16;
    // Drawn at another size than the picture's too, as a window kept inside the screen is.
    engine->Start(w + 3, h + 1, nullptr, std::make_unique<vfw::RecordingAudioOutput>());
    // A tenth of a second of film at a time, then stopped until the picture waits for the
    // clock; the limits only bound a hang (memcheck makes every thread slow).
    const auto waitFor = [&](const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done() && !engine->AtEnd() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done() || engine->AtEnd();
    };
    while (!engine->AtEnd()) {
        const vfw::RefTime from = engine->Position();
        engine->Play();
        if (!waitFor([&] { return engine->Position() >= from + 1'000'000; })) break;
        engine->Pause();
        if (!waitFor([&] { return engine->Stats().waitingForClock; })) break;
    }
    const vfw::PlayerStats stats = engine->Stats();
    std::printf("%s: end %d, published %lld, dropped %lld, sound %lld\n", path.c_str(),
                engine->AtEnd() ? 1 : 0, static_cast<long long>(stats.framesPublished),
                static_cast<long long>(stats.framesDropped),
                static_cast<long long>(stats.audioFramesHanded));
    const bool ended = engine->AtEnd();
    engine->Shutdown();
    return ended && (!engine->HasVideo() || stats.framesPublished > 0);
}

}  // namespace

int main() {
    // A folder of its own: runs of two builds' tests, or two runs of one build, never
    // write over each other's files.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/player-memcheck-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "cannot make a folder at %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    bool ok = true;
    for (const Sample& s : kSamples) {
        std::string path;
        if (!Make(folder, s, &path)) {
            std::fprintf(stderr, "could not make %s\n", s.name);
            ok = false;
            continue;
        }
        if (!Play(path, s.args != nullptr)) {
            std::fprintf(stderr, "%s did not play to its end\n", s.name);
            ok = false;
        }
    }
    // Kept for a look when a file did not play.
    if (ok) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    } else {
        std::fprintf(stderr, "the files are in %s\n", folder.c_str());
    }
    return ok ? 0 : 1;
}
