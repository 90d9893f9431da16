// "开始转换(&B)" on the real main window: the build's messages and texts, the three audio
// results, fresh compressors at every build, a second run after a stopped one, the
// handlers that stay usable while a run goes on inside the click, and a stop over a
// source that has stopped answering.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/com/runtime.h"
#include "platform/dshow/class_factories.h"
#include "platform/mfc/qt_bridge.h"
#include "settings_folder.h"
#include "source_hold.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/probe.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/stalling_source.h"
#include "tests/support/wait.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/about_dialog.h"
#include "ui/resource_ids.h"
#include "window_harness.h"

namespace {

namespace fs = std::filesystem;
using harness::G;
using Probe = ConverterDialogProbe;

std::string Shown(ConverterDialog& d, int id) {
    CString text;
    d.GetDlgItemText(id, text);
    return text.str();
}

std::string Status(ConverterDialog& d, int part) {
    return Probe::StatusBar(d).GetText(part).str();
}

// Recording seams, a settings folder and a work folder of the test's own; the current
// directory (which the file dialogs move) is put back afterwards.
class ConversionWindowTest : public ::testing::Test {
  protected:
    ConversionWindowTest() : cwd_(fs::current_path()), folder_(settings.Path() / "work") {
        fs::create_directories(folder_);
    }
    ~ConversionWindowTest() override { fs::current_path(cwd_); }

    // Runs a fresh main window, does `steps` inside it, then closes it.
    void WithWindow(const std::function<void(ConverterDialog&, HWND)>& steps) {
        ConverterDialog dialog;
        harness::RunModal(dialog, [&](HWND hwnd) {
            steps(dialog, hwnd);
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
    }
    // Opens `source` through the dialog and, when given, names `output`.
    void Choose(HWND hwnd, const std::string& source, const std::string& output = {}) {
        seams.fileAnswer = source;
        drive::ClickButton(hwnd, IDC_OPEN_SOURCE);
        if (!output.empty()) {
            seams.fileAnswer = output;
            drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
        }
    }
    void Start(HWND hwnd) {
        seams.record.messages.clear();
        seams.record.beeps.clear();
        drive::ClickButton(hwnd, IDC_START_CONVERSION);
    }
    std::string Copy(const std::string& fixture) {
        const fs::path to = folder_ / fixture;
        fs::copy_file(fixtures::Path(fixture), to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : seams.record.messages) out.push_back(m.text);
        return out;
    }

    codecstest::SettingsFolder settings;
    drive::Seams seams;
    fs::path cwd_;
    fs::path folder_;
};

TEST_F(ConversionWindowTest, EachRefusedBuildShowsItsMessageAndWritesNothing) {
    const std::string source = Copy("clip.avi");
    const std::string missing = (folder_ / "m").string() + std::string(300, 'x');
    const struct {
        const char* name;
        std::function<void(ConverterDialog&, HWND)> setUp;
        const char* message;
    } cases[] = {
        {"no source", [](ConverterDialog&, HWND) {},
         "指定输出文件不存在,\r\n\r\n请提供一个有效媒体文件名!"},
        {"a folder as source",
         [&](ConverterDialog& d, HWND) { d.SetDlgItemText(IDC_SOURCE_PATH, folder_.c_str()); },
         "指定输出文件不存在,\r\n\r\n请提供一个有效媒体文件名!"},
        {"a 259-byte source passes the length test",
         [&](ConverterDialog& d, HWND) {
             d.SetDlgItemText(IDC_SOURCE_PATH, missing.substr(0, 259).c_str());
         },
         "指定输出文件不存在,\r\n\r\n请提供一个有效媒体文件名!"},
        {"a 260-byte source does not",
         [&](ConverterDialog& d, HWND) {
             d.SetDlgItemText(IDC_SOURCE_PATH, missing.substr(0, 260).c_str());
         },
         "文件名太长!"},
        {"no video compressor chosen",
         [&](ConverterDialog& d, HWND hwnd) {
             Choose(hwnd, source);
             Probe::VideoList(d).SetCurSel(-1);
         },
         "不能解释视频编码格式,\r\n\r\n输出文件格式可能不相容选择的编码格式,"
         "\r\n请重新选择视频编码格式,"
         "\r\n也有可能没有颁发许可证的视频编码格式被使用."},
        {"no audio compressor chosen",
         [&](ConverterDialog& d, HWND hwnd) {
             Choose(hwnd, source);
             Probe::AudioList(d).SetCurSel(-1);
         },
         "不能把视频流连接到Mux.\r\n\r\n有选择的视频流可能和内容不相容.\r\n请选择别的Windows Media "
         "encoders!\r\n可能应用了没有颁发许可证的编码格式."},
        {"an output folder removed after it was chosen",
         [&](ConverterDialog&, HWND hwnd) {
             fs::create_directories(folder_ / "gone");
             Choose(hwnd, source, (folder_ / "gone" / "out.avi").string());
             fs::remove_all(folder_ / "gone");
         },
         "格式转换失败!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WithWindow([&](ConverterDialog& d, HWND hwnd) {
            c.setUp(d, hwnd);
            Start(hwnd);
            EXPECT_EQ(Texts(), std::vector<std::string>{G(c.message)});
            EXPECT_EQ(Status(d, 0), "");
            EXPECT_TRUE(seams.record.beeps.empty());
        });
        EXPECT_FALSE(fs::exists(folder_ / "clipNewFile.avi"));
    }
}

// A framework object that cannot be made, and a source that is no media, end the build
// with their messages; the window stays usable.
TEST_F(ConversionWindowTest, MissingFrameworkObjectsAndNonMediaSourcesAreTold) {
    const std::string source = Copy("clip.avi");
    const std::string text = Copy("text.avi");
    const struct {
        const char* name;
        const CLSID* clsid;  // unregistered for the case, or null
        com::Factory factory;
        const std::string* source;
        const char* message;
    } cases[] = {
        {"no filter graph", &CLSID_FilterGraph, dshow::CreateFilterGraph, &source,
         "不能建立一连接!"},
        {"no capture graph builder", &CLSID_CaptureGraphBuilder, dshow::CreateCaptureGraphBuilder,
         &source, "不能捕获连接!"},
        {"no sample grabber", &CLSID_SampleGrabber, dshow::CreateSampleGrabberObject, &source,
         "动态库创建错误!"},
        {"a text file named .avi", nullptr, nullptr, &text, "不能把视频流连接上"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes a new file: the one before it made the default output.
        fs::remove(folder_ / "clipNewFile.avi");
        WithWindow([&](ConverterDialog& d, HWND hwnd) {
            Choose(hwnd, source);
            d.SetDlgItemText(IDC_SOURCE_PATH, c.source->c_str());
            if (c.clsid) com::UnregisterClass(*c.clsid);
            Start(hwnd);
            if (c.clsid) com::RegisterClass(*c.clsid, c.factory);
            EXPECT_EQ(Texts(), std::vector<std::string>{G(c.message)});
            EXPECT_TRUE(d.GetDlgItem(IDC_START_CONVERSION)->IsWindowEnabled());
            // The same window converts once the object is back.
            d.SetDlgItemText(IDC_SOURCE_PATH, source.c_str());
            Start(hwnd);
            EXPECT_TRUE(Texts().empty());
            EXPECT_EQ(Status(d, 0), G("压缩完成"));
        });
    }
}

TEST_F(ConversionWindowTest, TheThreeAudioResults) {
    const struct {
        const char* fixture;
        bool saveAudio;
        const char* status1;
        bool audioInOutput;
    } cases[] = {
        {"clip.avi", true, "视频流与音频流正确!", true},
        {"clip.avi", false, "没有音频流!", false},
        {"clip_silent.avi", true, "音频流不正确!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + (c.saveAudio ? " with audio" : " without"));
        const std::string source = Copy(c.fixture);
        const std::string output = (folder_ / "out.avi").string();
        WithWindow([&](ConverterDialog& d, HWND hwnd) {
            Choose(hwnd, source, output);
            d.CheckDlgButton(IDC_SAVE_AUDIO, c.saveAudio ? BST_CHECKED : BST_UNCHECKED);
            Start(hwnd);
            EXPECT_TRUE(Texts().empty());
            EXPECT_EQ(Status(d, 0), G("压缩完成"));
            EXPECT_EQ(Status(d, 1), G(c.status1));
            EXPECT_EQ(Shown(d, IDC_RESOLUTION), "128 X 160 ");
            EXPECT_EQ(Shown(d, IDC_DURATION), "00:00:02");
            EXPECT_EQ(Probe::ElapsedSeconds(d), 2u);
            EXPECT_EQ(seams.record.beeps, std::vector<UINT>{MB_OK});
        });
        const fixtures::Probe p = fixtures::ProbeFile(output);
        ASSERT_TRUE(p.ok);
        EXPECT_NE(p.First("video"), nullptr);
        EXPECT_EQ(p.First("audio") != nullptr, c.audioInOutput);
        fs::remove(output);
    }
}

// Every build makes new compressor filters; a run stopped by the disk watch does not
// stop the next one, which runs to its end.
TEST_F(ConversionWindowTest, ASecondRunAfterAStopRunsToItsEndWithFreshCompressors) {
    const int seconds = 6;
    const std::string source = (folder_ / "long.mov").string();
    const std::int64_t middle = fixtures::MakeHoldableClip(source, seconds);
    const std::string output = (folder_ / "out.avi").string();
    WithWindow([&](ConverterDialog& d, HWND hwnd) {
        Choose(hwnd, source, output);
        // The first run is held in the middle of its source until the disk watch stops
        // it; the second one reads the whole source.
        drive::SourceHold hold(middle);
        seams.freeBytes = 1024;
        Start(hwnd);
        EXPECT_EQ(Texts(), std::vector<std::string>{G("保存视频文件的硬盘已无空间了!!")});
        EXPECT_EQ(Status(d, 0), G("压缩完成"));
        EXPECT_EQ(Probe::Progress(d).GetPos(), 0);
        EXPECT_TRUE(d.GetDlgItem(IDC_START_CONVERSION)->IsWindowEnabled());
        const com::Ptr<IBaseFilter> firstVideo = Probe::VideoCompressor(d);
        const com::Ptr<IBaseFilter> firstAudio = Probe::AudioCompressor(d);
        ASSERT_TRUE(firstVideo);
        const double stopped = fixtures::ProbeFile(output).duration;
        EXPECT_LT(stopped, seconds * 0.75);  // no more than what lies before the middle

        // The first run's read, left behind by the stop, goes on; the second run is held
        // in its turn until the disk watch has looked at the disk during it.
        hold.Open();
        drive::SourceHold second(middle);
        seams.freeBytes = 10ULL << 30;
        seams.onFreeSpaceQuery = [&second] { second.Open(); };
        Start(hwnd);
        seams.onFreeSpaceQuery = nullptr;
        // The stopped run's file is there: the user is asked before it is replaced.
        EXPECT_EQ(Texts(), std::vector<std::string>{output + G("\r\n\r\n文件已存在，是否覆盖?")});
        EXPECT_EQ(Status(d, 0), G("压缩完成"));
        EXPECT_NE(Probe::VideoCompressor(d), firstVideo);
        EXPECT_NE(Probe::AudioCompressor(d), firstAudio);
        EXPECT_EQ(Shown(d, IDC_FREE_SPACE), "10.000GB");
    });
    EXPECT_NEAR(fixtures::ProbeFile(output).duration, seconds, 0.2);
}

// While the run goes on inside the click (its source held in the middle): the shut-down
// box, a list change and the About box all work; the progress only rises, and stands
// still while the About box is open however far the graph gets meanwhile; the machine is
// kept awake; the graph keeps the compressor it was built with.
TEST_F(ConversionWindowTest, HandlersWorkNestedInARun) {
    const std::string source = (folder_ / "long.mov").string();
    const std::int64_t middle = fixtures::MakeHoldableClip(source, 6);
    const std::string output = (folder_ / "out.avi").string();
    bool aboutShown = false, readToTheEnd = false;
    int progressAtAbout = -1, progressAfterAbout = -2;
    DWORD elapsedAtAbout = 1, elapsedAfterAbout = 2;
    std::vector<int> progress;
    int heldDuringRun = -1;
    bool startEnabledDuringRun = true, listEnabledDuringRun = false;
    int uncompressedRgb = -1;
    WithWindow([&](ConverterDialog& d, HWND hwnd) {
        Choose(hwnd, source, output);
        CComboBox& videos = Probe::VideoList(d);
        for (int i = 0; i < videos.GetCount(); ++i) {
            CString entry;
            videos.GetLBText(i, entry);
            if (entry.str() == "Uncompressed RGB24") uncompressedRgb = i;
        }
        ASSERT_GE(uncompressedRgb, 0);
        drive::SourceHold hold(middle);
        QTimer sampler;
        sampler.setInterval(50);
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { progress.push_back(Probe::Progress(d).GetPos()); });
        sampler.start();
        // Once the run is held in the middle of its source, and its progress has been
        // seen a few times, the user's clicks come.
        QTimer nested;
        nested.setInterval(5);
        QObject::connect(&nested, &QTimer::timeout, [&] {
            if (!hold.Reached() || progress.size() < 4) return;
            nested.stop();
            heldDuringRun = seams.power->HeldInhibitors();
            startEnabledDuringRun = d.GetDlgItem(IDC_START_CONVERSION)->IsWindowEnabled();
            listEnabledDuringRun = d.GetDlgItem(IDC_VIDEO_COMPRESSORS)->IsWindowEnabled();
            drive::ClickCheckBox(hwnd, IDC_AUTO_SHUTDOWN);
            drive::ChooseListEntry(hwnd, IDC_VIDEO_COMPRESSORS, uncompressedRgb);
            drive::WhenShown(
                [](HWND w) { return dynamic_cast<AboutDialog*>(CWnd::FromHandlePermanent(w)); },
                [&](HWND about) {
                    aboutShown = true;
                    progressAtAbout = Probe::Progress(d).GetPos();
                    elapsedAtAbout = Probe::ElapsedSeconds(d);
                    // The graph reads on to the end of its source while the box is open;
                    // the run's loop, beneath the box's, shows nothing of it.
                    hold.Open();
                    auto* reading = new QTimer;
                    auto since = std::make_shared<QElapsedTimer>();
                    since->start();
                    QObject::connect(reading, &QTimer::timeout, [&, about, reading, since] {
                        readToTheEnd = hold.ReadToItsEnd();
                        if (!readToTheEnd && since->elapsed() < support::kGenerousDeadline.count())
                            return;
                        reading->stop();
                        reading->deleteLater();
                        progressAfterAbout = Probe::Progress(d).GetPos();
                        elapsedAfterAbout = Probe::ElapsedSeconds(d);
                        ::SendMessage(about, WM_COMMAND, IDOK, 0);
                    });
                    reading->start(5);
                });
            drive::ClickButton(hwnd, IDC_RELATED_HELP);
        });
        nested.start();
        Start(hwnd);
        sampler.stop();
        EXPECT_EQ(Status(d, 0), G("压缩完成"));
        EXPECT_EQ(Probe::VideoList(d).GetCurSel(), uncompressedRgb);
    });
    EXPECT_EQ(heldDuringRun, 1);
    EXPECT_EQ(seams.power->HeldInhibitors(), 0);
    EXPECT_FALSE(startEnabledDuringRun);
    EXPECT_TRUE(listEnabledDuringRun);
    EXPECT_TRUE(aboutShown);
    EXPECT_TRUE(readToTheEnd) << "the graph stood still while the About box was open";
    EXPECT_EQ(progressAtAbout, progressAfterAbout);
    EXPECT_EQ(elapsedAtAbout, elapsedAfterAbout);
    ASSERT_GT(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1)) << "progress fell back";
    EXPECT_GT(*std::max_element(progress.begin(), progress.end()), 0);
    EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 100);
    EXPECT_EQ(Texts(),
              std::vector<std::string>{G("视频转换完后,系统将自动关闭,请提前保存好你的资料!")});
    EXPECT_EQ(seams.power->powerOffRequests, 1);
    EXPECT_NE(
        settings.Read().value_or("").find("CompressorNumber=" + std::to_string(uncompressedRgb)),
        std::string::npos);
    const fixtures::Probe p = fixtures::ProbeFile(output);
    ASSERT_NE(p.First("video"), nullptr);
    EXPECT_EQ(p.First("video")->codec, "mpeg4");
    EXPECT_NEAR(p.duration, 6.0, 0.2);
}

// A source on a share that stops answering mid-run, stopped by the window (its disk
// watch, told of a full disk once the read is held): the click returns while the read is
// still held, the file is finished and indexed, and no read follows the stop.
TEST_F(ConversionWindowTest, AStopReturnsWhileTheSourcesReadIsHeld) {
    // The index in front, as cameras write it: the build reads only the file's start.
    const std::string source = (folder_ / "film.mov").string();
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc2=size=320x240:rate=25:duration=20 -c:v mpeg4 -q:v 2 -movflags +faststart '" +
        source + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string output = (folder_ / "out.avi").string();
    stalling::Source slow;
    WithWindow([&](ConverterDialog& d, HWND hwnd) {
        Choose(hwnd, source, output);
        slow.Hold(static_cast<std::int64_t>(fs::file_size(source) * 3 / 4));
        seams.freeBytes = 10ULL << 30;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (slow.StuckReads() > 0) seams.freeBytes = 1024;
        });
        watch.start();
        EXPECT_TRUE(slow.ReturnsWhileStuck([&] { Start(hwnd); })) << "the stop waited";
        EXPECT_EQ(slow.Cancels(), 1);
        EXPECT_TRUE(d.GetDlgItem(IDC_START_CONVERSION)->IsWindowEnabled());
    });
    const avichunks::File file = avichunks::Read(output);
    EXPECT_TRUE(file.ok()) << file.error;
    EXPECT_GT(file.idx1Entries, 0u);
    slow.Open();
    EXPECT_EQ(slow.ReadsAfterCancel(), 0);
}

}  // namespace
