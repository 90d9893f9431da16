// The MCI player window on real files: its shape, frames reaching it at the film's pace
// with the sound, stop and play, the end of the film, files it cannot play, and closing.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QMargins>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/display.h>
}

#include "tests/fixtures/fixtures.h"
#include "tests/platform/vfw/player_test_support.h"
#include "tests/support/stalling_source.h"
#include "tests/support/thread_count.h"

using namespace player_test;

namespace {

QSize ClientSize(HWND hwnd) {
    QWidget* w = mfc::bridge::WidgetFromHwnd(hwnd);
    return w ? w->size() : QSize();
}

// Pixels that differ noticeably between two pictures of the same size.
int DifferingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                    std::abs(qBlue(p) - qBlue(q)) >
                48)
                ++n;
        }
    return n;
}

int NonBlackPixels(const QImage& a) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qGray(a.pixel(x, y)) > 40) ++n;
    return n;
}

// The frames of a 25-frame film up to `seconds` are each shown or dropped as too late,
// within three: the film's pace over its own frames. A loaded machine may still be
// decoding the last of them when the position is taken, so they are waited for.
bool FramesAccountedFor(HWND player, double seconds) {
    const int due = static_cast<int>(seconds * 25) - 3;
    return RunUntil(
        [&] {
            const vfw::PlayerFacts f = Facts(player);
            return f.framesPublished + f.framesDropped >= due;
        },
        kPatience);
}

// Stopped, with every frame due published (or dropped) and the newest painted: from here
// nothing on the screen may change until the film plays again.
bool Settled(HWND player) {
    return RunUntil(
        [&] {
            const vfw::PlayerFacts f = Facts(player);
            return !f.playing && f.waitingForClock && f.latestShown;
        },
        kPatience);
}

// The recording output's thread has made two more whole steps, the event loop turning
// meanwhile: whatever the sound was to take by now, it has taken.
bool TwoMoreSoundSteps(const RecordedSound& sound) {
    const std::int64_t from = sound.log->steps.load();
    return RunUntil([&] { return sound.log->steps.load() >= from + 2; }, kPatience);
}

class MciWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(dir_.isValid());
    }
    std::string Dir() const { return dir_.path().toStdString(); }
    QTemporaryDir dir_;
};

TEST_F(MciWindow, IsATopLevelWindowSizedToThePictureWithTheFileNameAsCaption) {
    struct Case {
        const char* name;
        const char* make;  // ffmpeg arguments, or null for a shared fixture
        QSize client;
    };
    const Case cases[] = {
        {"clip.avi", nullptr, {160, 128}},
        {"odd.avi", nullptr, {97, 71}},
        {"portrait.mp4",
         "-f lavfi -i testsrc=size=90x160:rate=25:duration=1 -c:v libx264 -preset ultrafast "
         "-pix_fmt yuv420p",
         {90, 160}},
        // Anamorphic: 352 x 288 samples shown at 16:9 are 512 wide.
        {"wide.mpg",
         "-f lavfi -i testsrc=size=352x288:rate=25:duration=1 -c:v mpeg2video "
         "-aspect 16:9",
         {512, 288}},
        {"中文 片段.avi", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mpeg4", {64, 48}},
    };
    for (const Case& c : cases) {
        const std::string path = c.make ? MakeMedia(Dir(), c.name, c.make) : fixtures::Path(c.name);
        ASSERT_FALSE(path.empty()) << c.name;
        const HWND player = OpenPlayer(path);
        ASSERT_TRUE(IsWindow(player)) << c.name;
        QWidget* w = mfc::bridge::WidgetFromHwnd(player);
        EXPECT_TRUE(w->isWindow()) << c.name;
        EXPECT_EQ(w->parentWidget(), nullptr) << c.name;
        EXPECT_TRUE(w->isVisible()) << c.name;
        EXPECT_TRUE(w->windowFlags() & Qt::WindowSystemMenuHint) << c.name;
        // No play bar: the client area is the picture and nothing else.
        EXPECT_EQ(ClientSize(player), c.client) << c.name;
        EXPECT_EQ(WindowText(player), win32::Utf8ToGbk(c.name)) << c.name;
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.name)) << c.name;
        EXPECT_TRUE(Facts(player).opened) << c.name;
        MCIWndDestroy(player);
    }
}

// Writes a display matrix that turns the picture `clockwise` degrees into the track
// header of the (only) track of the QuickTime file at `path`, as a phone does.
bool TurnTrack(const std::string& path, int clockwise) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t at = bytes.find("tkhd");
    if (at == std::string::npos) return false;
    // Version 0 headers have 32-bit times, version 1 64-bit ones.
    const std::size_t matrix = at + 4 + (bytes[at + 4] == 1 ? 52 : 40);
    std::int32_t m[9];
    av_display_rotation_set(m, clockwise);
    f.clear();
    f.seekp(static_cast<std::streamoff>(matrix));
    for (std::int32_t v : m) {
        const auto u = static_cast<std::uint32_t>(v);
        const char be[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
        f.write(be, 4);
    }
    return static_cast<bool>(f);
}

// A phone's portrait clip is stored lying on its side with a display matrix that turns
// it: the window stands upright, and so does the picture (the left of the stored frame,
// red here, is the top of what is seen).
TEST_F(MciWindow, APhoneClipStoredTurnedIsShownUpright) {
    const std::string path = MakeMedia(Dir(), "phone.mp4",
                                       "-f lavfi -i color=c=blue:size=160x90:rate=25:duration=1,"
                                       "drawbox=x=0:y=0:w=40:h=90:color=red:t=fill -c:v libx264 "
                                       "-preset ultrafast -pix_fmt yuv420p");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(TurnTrack(path, 90));
    const HWND player = OpenPlayer(path);
    EXPECT_EQ(ClientSize(player), QSize(90, 160));
    ASSERT_TRUE(RunUntil([&] { return Facts(player).framesShown >= 1; }, kPatience));
    const QImage picture = Grab(player);
    EXPECT_GT(qRed(picture.pixel(45, 15)), 180);
    EXPECT_LT(qBlue(picture.pixel(45, 15)), 80);
    EXPECT_GT(qBlue(picture.pixel(45, 140)), 180);
    EXPECT_LT(qRed(picture.pixel(45, 140)), 80);
    MCIWndDestroy(player);
}

TEST_F(MciWindow, ALargePictureIsShrunkToFitTheScreenKeepingItsShape) {
    const std::string path = MakeMedia(
        Dir(), "big.avi", "-f lavfi -i testsrc=size=4000x1000:rate=5:duration=0.4 -c:v mpeg4");
    ASSERT_FALSE(path.empty());
    const HWND player = OpenPlayer(path);
    const QSize size = ClientSize(player);
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(mfc::bridge::WidgetFromHwnd(player)->geometry()));
    EXPECT_NEAR(static_cast<double>(size.width()) / size.height(), 4.0, 0.05);
    MCIWndDestroy(player);
}

// The picture's full size is told even when the window was shrunk to the screen; the
// owner may then size the window anew, and it stays a window the user can resize.
TEST_F(MciWindow, TellsThePicturesFullSizeAndTakesTheSizeItsOwnerGivesIt) {
    const std::string path = MakeMedia(
        Dir(), "big.avi", "-f lavfi -i testsrc=size=4000x1000:rate=5:duration=0.4 -c:v mpeg4");
    ASSERT_FALSE(path.empty());
    const HWND player = OpenPlayer(path);
    RECT source{};
    ASSERT_EQ(MCIWndGetSource(player, &source), 0);
    EXPECT_EQ(source.right - source.left, 4000);
    EXPECT_EQ(source.bottom - source.top, 1000);
    QWidget* w = mfc::bridge::WidgetFromHwnd(player);
    const QMargins frame(w->geometry().left() - w->frameGeometry().left(),
                         w->geometry().top() - w->frameGeometry().top(),
                         w->frameGeometry().right() - w->geometry().right(),
                         w->frameGeometry().bottom() - w->geometry().bottom());
    ASSERT_TRUE(SetWindowPos(player, nullptr, 10, 20, 400 + frame.left() + frame.right(),
                             100 + frame.top() + frame.bottom(), SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_EQ(ClientSize(player), QSize(400, 100));
    EXPECT_NE(w->minimumSize(), w->maximumSize());
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(player, &outer));
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
    MCIWndDestroy(player);

    const HWND nothing = OpenPlayer(fixtures::Path("text.avi"));
    EXPECT_NE(MCIWndGetSource(nothing, &source), 0);
    MCIWndDestroy(nothing);
}

// The user sizes the player as they like, or maximises it: the picture fills as much
// of it as its shape allows, centred, and keeps that shape.
TEST_F(MciWindow, TheUserCanResizeAndMaximiseItAndThePictureKeepsItsShape) {
    const std::string path =
        MakeMedia(Dir(), "band.avi",
                  "-f lavfi -i color=c=red:size=320x80:rate=25:duration=1 -c:v mpeg4 "
                  "-q:v 2");
    ASSERT_FALSE(path.empty());
    const HWND player = OpenPlayer(path);
    QWidget* w = mfc::bridge::WidgetFromHwnd(player);
    ASSERT_TRUE(RunUntil([&] { return Facts(player).framesShown >= 1; }, 3000));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_LT(w->minimumSize().width(), 320);
    EXPECT_GT(w->maximumSize().width(), 320);
    const struct {
        const char* name;
        std::function<void()> size;
    } cases[] = {
        {"taller than the film", [&] { w->resize(200, 300); }},
        {"wider than the film", [&] { w->resize(600, 90); }},
        {"maximised", [&] { w->showMaximized(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.size();
        ASSERT_TRUE(RunUntil([&] { return w->size() != QSize(320, 80); }, 3000));
        if (std::string(c.name) == "maximised") {
            EXPECT_TRUE(w->isMaximized());
        }
        const QImage picture = Grab(player);
        // The red band: its rows and columns, in the middle of the window.
        int top = -1, bottom = -1, left = -1, right = -1;
        for (int y = 0; y < picture.height(); ++y)
            if (qRed(picture.pixel(picture.width() / 2, y)) > 150) {
                if (top < 0) top = y;
                bottom = y;
            }
        for (int x = 0; x < picture.width(); ++x)
            if (qRed(picture.pixel(x, picture.height() / 2)) > 150) {
                if (left < 0) left = x;
                right = x;
            }
        ASSERT_GE(top, 0);
        ASSERT_GE(left, 0);
        const int width = right - left + 1, height = bottom - top + 1;
        EXPECT_NEAR(static_cast<double>(width) / height, 4.0, 0.15) << width << "x" << height;
        // As large as the window allows, and centred.
        EXPECT_TRUE(width >= picture.width() - 1 || height >= picture.height() - 1);
        EXPECT_LE(std::abs(top - (picture.height() - 1 - bottom)), 1);
        EXPECT_LE(std::abs(left - (picture.width() - 1 - right)), 1);
    }
    MCIWndDestroy(player);
}

// The first frame is there before play; playing, new frames reach the window at the
// film's pace, the sound reaches the output at the same pace, and the picture follows
// the sound within one frame.
TEST_F(MciWindow, FramesReachTheWindowAtTheFilmsPaceWithTheSound) {
    RecordedSound sound;
    const HWND player = OpenPlayer(fixtures::Path("clip.avi"));
    ASSERT_TRUE(RunUntil([&] { return Facts(player).framesShown >= 1; }, kPatience));
    const QImage first = Grab(player);
    EXPECT_GT(NonBlackPixels(first), first.width() * first.height() / 2);
    EXPECT_FALSE(Facts(player).playing);
    EXPECT_EQ(Facts(player).positionSeconds, 0.0);

    QElapsedTimer wall;
    wall.start();
    MCIWndPlay(player);
    ASSERT_TRUE(RunUntil(
        [&] {
            const vfw::PlayerFacts f = Facts(player);
            return f.positionSeconds >= 1.0 && f.framesShown >= 5;
        },
        kPatience));
    ASSERT_TRUE(sound.log);
    // The sound heard just before and just after the facts brackets what it was when they
    // were taken, however long a loaded machine keeps this thread between the two.
    const std::int64_t heardBefore = sound.log->frames.load();
    const vfw::PlayerFacts f = Facts(player);
    const std::int64_t heardAfter = sound.log->frames.load();
    const double elapsed = wall.elapsed() / 1000.0;
    const QImage later = Grab(player);
    EXPECT_TRUE(f.playing);
    EXPECT_TRUE(f.sound);
    // Never ahead of the time that has passed (a loaded machine may keep it behind).
    EXPECT_LE(f.positionSeconds, elapsed + 0.105);
    // 25 frames a second, each shown or, on a loaded machine, dropped as too late.
    EXPECT_TRUE(FramesAccountedFor(player, f.positionSeconds));
    EXPECT_GT(DifferingPixels(first, later), 100);
    EXPECT_EQ(sound.log->sampleRate.load(), 44100);
    // The clock is the sound heard, run on by at most a tenth of a second between the
    // output's steps.
    EXPECT_GE(f.positionSeconds, heardBefore / 44100.0 - 0.005);
    EXPECT_LE(f.positionSeconds, heardAfter / 44100.0 + 0.105);
    EXPECT_GT(sound.log->audibleFrames.load(), sound.log->frames.load() / 2);
    EXPECT_GT(sound.log->peak.load(), 1000);
    EXPECT_GE(f.audioFramesHanded, heardBefore);
    EXPECT_LE(f.audioFramesHanded, heardAfter);
    // Frames are published on the sound's time: a thread kept waiting by a loaded machine
    // publishes one late now and then, a picture trailing the sound publishes all late.
    EXPECT_LT(f.framesLate * 2, f.framesPublished);
    MCIWndDestroy(player);
}

// A sound output that never starts, as on a machine without an audio device.
class NoDevice final : public vfw::AudioOutput {
  public:
    bool Start(const vfw::PcmFormat&, vfw::PcmRing*) override { return false; }
    void SetPaused(bool) override {}
    std::int64_t PlayedFrames() override { return 0; }
    std::int64_t HandedFrames() override { return 0; }
    bool Failed() override { return true; }
};

TEST_F(MciWindow, WithoutADeviceOrWithoutSoundThePictureRunsOnTheSystemClock) {
    for (const char* name : {"clip.avi", "clip_silent.avi"}) {
        auto previous = vfw::SetAudioOutputFactory([] { return std::make_unique<NoDevice>(); });
        const HWND player = OpenPlayer(fixtures::Path(name));
        // The system clock is the time since the play: it lies between the times taken
        // around the call and around the look at it.
        QElapsedTimer beforePlay;
        beforePlay.start();
        MCIWndPlay(player);
        QElapsedTimer afterPlay;
        afterPlay.start();
        ASSERT_TRUE(RunUntil(
            [&] {
                const vfw::PlayerFacts f = Facts(player);
                return f.positionSeconds >= 0.6 && f.framesShown >= 3;
            },
            kPatience))
            << name;
        const double least = afterPlay.nsecsElapsed() / 1e9;
        const vfw::PlayerFacts f = Facts(player);
        const double most = beforePlay.nsecsElapsed() / 1e9;
        EXPECT_FALSE(f.sound) << name;
        EXPECT_GE(f.positionSeconds, least - 0.001) << name;
        EXPECT_LE(f.positionSeconds, most + 0.001) << name;
        EXPECT_TRUE(FramesAccountedFor(player, f.positionSeconds)) << name;
        EXPECT_EQ(f.audioFramesHanded, 0) << name;
        MCIWndDestroy(player);
        vfw::SetAudioOutputFactory(std::move(previous));
    }
}

// The real output: the default device where there is one (its clock then leads), the
// system clock where there is none; the film keeps its pace either way.
TEST_F(MciWindow, TheDefaultSoundDeviceOrTheSystemClockKeepsTheFilmsPace) {
    auto previous = vfw::SetAudioOutputFactory(nullptr);
    const HWND player = OpenPlayer(fixtures::Path("clip.avi"));
    MCIWndPlay(player);
    // A sound server may take a moment to start playing; the picture waits for it.
    ASSERT_TRUE(RunUntil([&] { return Facts(player).positionSeconds > 0.2; }, kPatience));
    QElapsedTimer beforeFrom;
    beforeFrom.start();
    const double from = Facts(player).positionSeconds;
    QElapsedTimer afterFrom;
    afterFrom.start();
    ASSERT_TRUE(RunUntil(
        [&] {
            const vfw::PlayerFacts f = Facts(player);
            return f.positionSeconds >= from + 0.8 && f.framesShown >= 3;
        },
        kPatience));
    const double least = afterFrom.nsecsElapsed() / 1e9;
    const vfw::PlayerFacts f = Facts(player);
    const double most = beforeFrom.nsecsElapsed() / 1e9;
    // Never ahead of the time that passed; on the system clock, exactly that time (a
    // device's clock may fall behind on a loaded machine).
    EXPECT_LE(f.positionSeconds - from, most + (f.sound ? 0.105 : 0.001))
        << (f.sound ? "device" : "none");
    EXPECT_TRUE(FramesAccountedFor(player, f.positionSeconds));
    if (!f.sound) {
        EXPECT_GE(f.positionSeconds - from, least - 0.001);
        EXPECT_EQ(f.audioFramesHanded, 0);
    }
    MCIWndDestroy(player);
    vfw::SetAudioOutputFactory(std::move(previous));
}

// Sound that begins long after the picture (further into the file than the player reads
// ahead) does not hold the picture back: the system clock takes over.
TEST_F(MciWindow, SoundThatBeginsLateDoesNotStopThePicture) {
    RecordedSound sound;
    const std::string path = MakeMedia(
        Dir(), "late.mov",
        "-f lavfi -i testsrc=size=64x48:rate=25:duration=30 -itsoffset 600 -f lavfi -i "
        "sine=frequency=440:sample_rate=22050:duration=2 -map 0:v -map 1:a -c:v mpeg4 -c:a aac");
    ASSERT_FALSE(path.empty());
    const HWND player = OpenPlayer(path);
    MCIWndPlay(player);
    // Held back, the picture would stand still until the sound came, ten minutes in; the
    // limit is well short of that and only bounds a loaded machine's slowness.
    EXPECT_TRUE(RunUntil(
        [&] {
            const vfw::PlayerFacts f = Facts(player);
            return f.positionSeconds > 0.7 && f.framesShown >= 5;
        },
        kPatience));
    const vfw::PlayerFacts f = Facts(player);
    EXPECT_TRUE(f.playing);
    EXPECT_GT(f.positionSeconds, 0.7);
    EXPECT_GE(f.framesShown, 5);
    MCIWndDestroy(player);
}

// Every source format of the open dialog plays with its sound to its end, two seconds
// of film, a DVD's cells whose timestamps start again included.
class EveryFormat : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryFormat, PlaysWithItsSoundToItsEnd) {
    App();
    RecordedSound sound;
    const HWND player = OpenPlayer(fixtures::Path(GetParam()));
    ASSERT_TRUE(Facts(player).opened);
    MCIWndPlay(player);
    ASSERT_TRUE(RunUntil([&] { return Facts(player).atEnd; }, kPatience));
    const vfw::PlayerFacts f = Facts(player);
    EXPECT_NEAR(f.positionSeconds, 2.0, 0.25);
    EXPECT_GE(f.framesPublished + f.framesDropped, 38);  // 50, or 40 with the hole of vfr.mov
    EXPECT_GE(f.framesShown, 5);
    ASSERT_TRUE(sound.log);
    EXPECT_NEAR(static_cast<double>(sound.log->frames) / sound.log->sampleRate, 2.0, 0.25);
    EXPECT_GT(sound.log->audibleFrames.load(), sound.log->frames.load() * 3 / 4);
    MCIWndDestroy(player);
}

INSTANTIATE_TEST_SUITE_P(MciWindow, EveryFormat,
                         ::testing::Values("mpeg1.mpg", "clip.mpeg", "mpeg2.mpg", "clip.avi",
                                           "clip.mov", "clip.qt", "clip.m2t", "clip.rm",
                                           "clip.rmvb", "clip.vob", "vfr.mov"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(MciWindow, StopHoldsTheFrameAndPlayGoesOnFromThere) {
    RecordedSound sound;
    const HWND player = OpenPlayer(fixtures::Path("clip.avi"));
    MCIWndPlay(player);
    ASSERT_TRUE(RunUntil([&] { return Facts(player).positionSeconds > 0.3; }, kPatience));
    MCIWndStop(player);
    // A frame that came due before the stop may still be on its way to the window, and
    // the sound output may still take what was played up to the stop.
    ASSERT_TRUE(Settled(player));
    ASSERT_TRUE(TwoMoreSoundSteps(sound));
    const vfw::PlayerFacts stopped = Facts(player);
    const QImage held = Grab(player);
    EXPECT_FALSE(stopped.playing);
    EXPECT_GT(stopped.positionSeconds, 0.3);
    ASSERT_TRUE(TwoMoreSoundSteps(sound));
    const vfw::PlayerFacts still = Facts(player);
    EXPECT_EQ(still.positionSeconds, stopped.positionSeconds);
    EXPECT_EQ(still.framesShown, stopped.framesShown);
    EXPECT_EQ(DifferingPixels(held, Grab(player)), 0);
    const std::int64_t heard = sound.log->frames.load();
    EXPECT_EQ(still.audioFramesHanded, heard);

    // Play goes on from the held frame: at once it stands there, and from there it
    // moves on with the sound, never faster than the time that has passed.
    QElapsedTimer wall;
    MCIWndPlay(player);
    wall.start();
    const double atPlay = Facts(player).positionSeconds;
    EXPECT_GE(atPlay, stopped.positionSeconds);
    EXPECT_LT(atPlay, stopped.positionSeconds + 0.15);
    EXPECT_TRUE(RunUntil([&] { return Facts(player).positionSeconds > atPlay + 0.4; }, kPatience));
    const vfw::PlayerFacts resumed = Facts(player);
    EXPECT_TRUE(resumed.playing);
    EXPECT_GT(resumed.framesShown, still.framesShown);
    EXPECT_LE(resumed.positionSeconds - stopped.positionSeconds, wall.elapsed() / 1000.0 + 0.15);
    EXPECT_GT(sound.log->frames.load(), heard);
    MCIWndDestroy(player);
}

TEST_F(MciWindow, AtTheEndTheLastFrameStaysAndPlayHasNothingMoreToPlay) {
    RecordedSound sound;
    const std::string path = MakeMedia(
        Dir(), "short.avi",
        "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.6 -f lavfi -i "
        "sine=frequency=800:sample_rate=22050:duration=0.6 -c:v mpeg4 -c:a pcm_s16le -shortest");
    ASSERT_FALSE(path.empty());
    const HWND player = OpenPlayer(path);
    MCIWndPlay(player);
    ASSERT_TRUE(RunUntil([&] { return Facts(player).atEnd; }, kPatience));
    ASSERT_TRUE(Settled(player));
    const vfw::PlayerFacts end = Facts(player);
    EXPECT_FALSE(end.playing);
    EXPECT_NEAR(end.positionSeconds, 0.6, 0.1);
    const QImage last = Grab(player);
    EXPECT_GT(NonBlackPixels(last), last.width() * last.height() / 2);
    MCIWndPlay(player);
    ASSERT_TRUE(TwoMoreSoundSteps(sound));
    EXPECT_EQ(Facts(player).positionSeconds, end.positionSeconds);
    EXPECT_EQ(DifferingPixels(last, Grab(player)), 0);
    MCIWndDestroy(player);
}

// Watches one file for being opened or read.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { close(fd_); }
    int Events() {
        alignas(inotify_event) char buf[4096];
        int n = 0;
        for (ssize_t r; (r = read(fd_, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + r;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++n;
        return n;
    }

  private:
    int fd_ = -1;
};

// The window opens all the same and says, inside itself, that the file cannot be
// played; a crafted file that names another file never makes it read that file.
TEST_F(MciWindow, AFileThatCannotBePlayedGivesTheWindowWithItsText) {
    const std::string target = Dir() + "/target.mpg";
    std::filesystem::copy_file(fixtures::Path("mpeg1.mpg"), target);
    const std::string playlist = Dir() + "/list.mpg";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n"
                            << target << "\n#EXT-X-ENDLIST\n";
    const std::string concat = Dir() + "/concat.avi";
    std::ofstream(concat) << "ffconcat version 1.0\nfile '" << target << "'\n";
    for (const std::string& path : {Dir() + "/missing.avi", fixtures::Path("text.avi"),
                                    fixtures::Path("empty.avi"), playlist, concat}) {
        OpenWatch watch(target);
        const HWND player = OpenPlayer(path);
        ASSERT_TRUE(IsWindow(player)) << path;
        EXPECT_FALSE(Facts(player).opened) << path;
        EXPECT_EQ(WindowText(player), std::filesystem::path(path).filename().string()) << path;
        MCIWndPlay(player);
        Turn();
        const QImage picture = Grab(player);
        // White text on black, in the middle of the window.
        const int lit = NonBlackPixels(picture);
        EXPECT_GT(lit, 20) << path;
        EXPECT_LT(lit, picture.width() * picture.height() / 4) << path;
        EXPECT_EQ(watch.Events(), 0) << path;
        MCIWndStop(player);
        MCIWndDestroy(player);
        EXPECT_FALSE(IsWindow(player));
    }
}

TEST_F(MciWindow, DamagedFilesPlayWhatTheyHoldAndEnd) {
    RecordedSound sound;
    for (const char* name : {"truncated.avi", "corrupt.mpg"}) {
        const HWND player = OpenPlayer(fixtures::Path(name));
        ASSERT_TRUE(Facts(player).opened) << name;
        MCIWndPlay(player);
        EXPECT_TRUE(RunUntil([&] { return Facts(player).atEnd; }, kPatience)) << name;
        // The end can come before the window has painted what was published last.
        EXPECT_TRUE(RunUntil([&] { return Facts(player).framesShown >= 1; }, kPatience)) << name;
        MCIWndDestroy(player);
    }
}

// Closed by the user through the window's own close box or system menu, the window and
// its threads are gone; its handle then names nothing, now or after other windows come.
TEST_F(MciWindow, AWindowClosedByItsUserIsGoneAndItsHandleNamesNothing) {
    RecordedSound sound;
    const int threadsBefore = ThreadCount();
    for (bool closeBox : {true, false}) {
        const HWND player = OpenPlayer(fixtures::Path("clip.avi"));
        MCIWndPlay(player);
        ASSERT_TRUE(RunUntil([&] { return Facts(player).positionSeconds > 0.1; }, kPatience));
        EXPECT_GT(ThreadCount(), threadsBefore);
        if (closeBox)
            mfc::bridge::WidgetFromHwnd(player)->close();
        else
            SendMessage(player, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_FALSE(IsWindow(player));
        EXPECT_EQ(ThreadCount(), threadsBefore);
        Turn();  // the widget itself goes on the next turn of the loop
        EXPECT_EQ(MCIWndPlay(player), 0);
        EXPECT_EQ(MCIWndStop(player), 0);
        MCIWndDestroy(player);
        // Later windows never carry the closed window's handle.
        std::vector<HWND> later;
        for (int i = 0; i < 20; ++i) {
            later.push_back(OpenPlayer(Dir() + "/none.avi"));
            later.push_back(mfc::bridge::HwndFromWidget(new QWidget()));
        }
        for (HWND h : later) EXPECT_NE(h, player);
        for (HWND h : later) {
            if (vfw::GetPlayerFacts(h, nullptr) || IsWindow(h)) DestroyWindow(h);
        }
        Turn();
    }
}

// A sound device that is slow to start: it starts only when the test lets it.
class SlowSoundDevice {
  public:
    SlowSoundDevice() : previous_(vfw::SetAudioOutputFactory(nullptr)) {
        vfw::SetSoundDeviceStartHook([this] {
            std::unique_lock lock(mutex_);
            starting_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
    }
    ~SlowSoundDevice() {
        Release();
        vfw::SetSoundDeviceStartHook(nullptr);
        vfw::SetAudioOutputFactory(std::move(previous_));
    }
    void WaitUntilStarting() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return starting_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    vfw::AudioOutputFactory previous_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool starting_ = false, released_ = false;
};

// The window does not wait for the sound device: it opens and plays while the device is
// still starting; once the device is there (or found missing) the film goes on.
TEST_F(MciWindow, OpensAndPlaysWhileTheSoundDeviceIsStillStarting) {
    SlowSoundDevice device;
    const HWND player = OpenPlayer(fixtures::Path("clip.avi"));
    ASSERT_TRUE(IsWindow(player));
    device.WaitUntilStarting();
    MCIWndPlay(player);
    EXPECT_TRUE(Facts(player).playing);
    device.Release();
    EXPECT_TRUE(RunUntil([&] { return Facts(player).positionSeconds > 0.2; }, kPatience));
    MCIWndDestroy(player);
}

// Closed while its sound device is still starting, the window goes at once; the sound's
// thread ends by itself once the device answers.
TEST_F(MciWindow, ClosesWhileTheSoundDeviceIsStillStarting) {
    // A first player with the real output, closed once its device was found (or found
    // missing), leaves whatever threads the sound system keeps for the process.
    {
        auto previous = vfw::SetAudioOutputFactory(nullptr);
        const HWND first = OpenPlayer(fixtures::Path("clip.avi"));
        MCIWndPlay(first);
        RunUntil([&] { return Facts(first).positionSeconds > 0.1; }, kPatience);
        MCIWndDestroy(first);
        vfw::SetAudioOutputFactory(std::move(previous));
    }
    const int threadsBefore = ThreadCount();
    SlowSoundDevice device;
    const HWND player = OpenPlayer(fixtures::Path("clip.avi"));
    ASSERT_TRUE(IsWindow(player));
    device.WaitUntilStarting();
    MCIWndPlay(player);
    MCIWndDestroy(player);
    EXPECT_FALSE(IsWindow(player));
    device.Release();
    EXPECT_TRUE(RunUntil([&] { return ThreadCount() <= threadsBefore; }, kPatience))
        << ThreadCount() << " threads, " << threadsBefore << " before";
}

// A file on a share that stops answering while it plays: closing the window returns
// while the read is still held, no read is made after that, and the thread the read was
// left on ends once the read comes back.
TEST_F(MciWindow, ClosingLeavesAReadThatNeverComesBackBehind) {
    RecordedSound sound;
    const std::string path = Dir() + "/held.mov";
    const std::int64_t middle = fixtures::MakeHoldableClip(path, 6);
    const int threads = ThreadCount();
    stalling::Source slow;
    // Held before the player opens: the open reads only the head of the file, and the
    // reading ahead that begins with the first picture stops at the middle, however
    // long this thread is kept from the next line. The first half is fewer packets than
    // the player's queues take, so its demux thread then waits for the held read itself.
    slow.Hold(middle);
    const HWND player = OpenPlayer(path);
    ASSERT_TRUE(IsWindow(player));
    MCIWndPlay(player);
    ASSERT_TRUE(slow.WaitForAStuckRead());
    EXPECT_TRUE(slow.ReturnsWhileStuck([&] { MCIWndDestroy(player); }))
        << "the close waited for the read";
    EXPECT_FALSE(IsWindow(player));
    EXPECT_EQ(slow.Cancels(), 1);
    slow.Open();
    EXPECT_TRUE(RunUntil([&] { return ThreadCount() <= threads; }, 60000))
        << ThreadCount() << " threads, " << threads << " before";
    EXPECT_EQ(slow.ReadsAfterCancel(), 0);
}

// A caption read into a buffer too small for it ends before a double-byte character
// that does not fit, never inside it: the player's window as every other window.
TEST_F(MciWindow, ACaptionCutShortNeverEndsInsideADoubleByteCharacter) {
    const std::string caption = win32::Utf8ToGbk("中文 片段.avi");
    ASSERT_EQ(caption.size(), 13u);
    // Where the characters of the caption start, and its end.
    const std::vector<std::size_t> bounds = {0, 2, 4, 5, 7, 9, 10, 11, 12, 13};
    QWidget plain;
    const HWND framework = mfc::bridge::HwndFromWidget(&plain);
    ASSERT_TRUE(SetWindowText(framework, caption.c_str()));
    const HWND player = OpenPlayer(Dir() + "/中文 片段.avi");
    ASSERT_TRUE(IsWindow(player));
    for (const HWND window : {framework, player}) {
        const char* which = window == player ? "player" : "framework window";
        for (int size = 1; size <= 15; ++size) {
            std::size_t want = 0;
            for (std::size_t b : bounds)
                if (b + 1 <= static_cast<std::size_t>(size)) want = b;
            std::vector<char> buffer(static_cast<std::size_t>(size) + 4, '#');
            const int got = GetWindowText(window, buffer.data(), size);
            EXPECT_EQ(got, static_cast<int>(want)) << which << ", room " << size;
            EXPECT_EQ(std::string(buffer.data()), caption.substr(0, want))
                << which << ", room " << size;
            EXPECT_EQ(buffer[static_cast<std::size_t>(size)], '#')
                << which << ": written past the room";
        }
    }
    MCIWndDestroy(player);
}

}  // namespace
