// "开始转换(&B)" on the real main window: the build's messages and texts, the three audio
// results, fresh compressors at every build, a second run after a stopped one, the
// handlers that stay usable while a run goes on inside the click, and a stop over a
// source that has stopped answering.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "fault_fs.h"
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

// Chinese texts read this way are compared with literals passed through G, while plain ASCII ones
// such as "128 X 160 " are compared as they stand.
std::string Shown(ConverterDialog& d, int id) {
    CString text;
    d.GetDlgItemText(id, text);
    return text.str();
}

// Part 0 holds the outcome of the run and stays empty when the build is refused; part 1 holds the
// audio result.
std::string Status(ConverterDialog& d, int part) {
    return Probe::StatusBar(d).GetText(part).str();
}

// The middle byte of a file: a gate held there holds a run of it half-way through, once
// the opening (which may read the end) is over.
std::int64_t HalfOf(const std::string& path) {
    return static_cast<std::int64_t>(std::filesystem::file_size(path) / 2);
}

// The clock's text for a count of seconds, as the window writes it.
std::string ClockTextOf(DWORD seconds) {
    return std::to_string(seconds / 3600) + ":" + std::to_string(seconds % 3600 / 60) + ":" +
           std::to_string(seconds % 60);
}

// Recording seams, a settings folder and a work folder of the test's own; the current
// directory (which the file dialogs move) is put back afterwards.
class ConversionWindowTest : public ::testing::Test {
  protected:
    // Members are initialised in declaration order, and folder_ is built from settings.Path(), so
    // `settings` has to stay declared above it.
    ConversionWindowTest() : cwd_(fs::current_path()), folder_(settings.Path() / "work") {
        fs::create_directories(folder_);
    }
    // The body runs before the members are destroyed, so the directory is put back while
    // `settings` still exists.
    ~ConversionWindowTest() override { fs::current_path(cwd_); }

    // Runs a fresh main window, does `steps` inside it, then closes it.
    void WithWindow(const std::function<void(ConverterDialog&, HWND)>& steps) {
        ConverterDialog dialog;
        harness::RunModal(dialog, [&](HWND hwnd) {
            // A failing ASSERT inside `steps` returns from that lambda only, so WM_CLOSE is still
            // sent and the modal loop ends.
            steps(dialog, hwnd);
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
    }
    // Opens `source` through the dialog and, when given, names `output`.
    void Choose(HWND hwnd, const std::string& source, const std::string& output = {}) {
        // Both file dialogs answer from this one slot, so it is set just before each click and
        // overwritten for the second.
        seams.fileAnswer = source;
        drive::ClickButton(hwnd, IDC_OPEN_SOURCE);
        if (!output.empty()) {
            seams.fileAnswer = output;
            drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
        }
    }
    void Start(HWND hwnd) {
        // Clearing first makes Texts() and the beeps speak of this build alone. The click returns
        // only when the build is refused or the run is over, so callers may check results on the
        // next line.
        seams.record.messages.clear();
        seams.record.beeps.clear();
        drive::ClickButton(hwnd, IDC_START_CONVERSION);
    }
    std::string Copy(const std::string& fixture) {
        const fs::path to = folder_ / fixture;
        // Overwriting matters where one test copies the same fixture twice, as the first two audio
        // cases do with clip.avi.
        fs::copy_file(fixtures::Path(fixture), to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    // Keeps the order of the messages, so comparing with a one-element vector also proves that no
    // second message followed.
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

// Part 1 of the status bar tells wanted and found audio apart: clip.avi with the box ticked keeps
// its sound, unticked it loses it, and clip_silent.avi with the box ticked still converts to a
// file with video only.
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
            // The trailing space is part of the text the window shows.
            EXPECT_EQ(Shown(d, IDC_RESOLUTION), "128 X 160 ");
            EXPECT_EQ(Shown(d, IDC_DURATION), "00:00:02");
            EXPECT_EQ(Probe::ElapsedSeconds(d), 2u);
            // A finished run beeps exactly once, where a refused build does not beep at all.
            EXPECT_EQ(seams.record.beeps, std::vector<UINT>{MB_OK});
        });
        const fixtures::Probe p = fixtures::ProbeFile(output);
        // This ASSERT stands in the test body, so an unreadable output ends the whole test and not
        // just this case.
        ASSERT_TRUE(p.ok);
        EXPECT_NE(p.First("video"), nullptr);
        EXPECT_EQ(p.First("audio") != nullptr, c.audioInOutput);
        // All cases write to the same out.avi; removing it keeps a later case from probing an
        // earlier result.
        fs::remove(output);
    }
}

// Runs `step` once, inside the run's own pump, as soon as `ready` holds (looked at every
// 10 ms): a point of the run the test waits for instead of a time.
void When(std::function<bool()> ready, std::function<void()> step) {
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, step] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start();
}

// Every build makes new compressor filters; a run stopped by the stop button (the start
// button, relabelled while the run goes on) is finished and the window is ready for the
// next run, which runs to its end.
TEST_F(ConversionWindowTest, ASecondRunAfterAStopRunsToItsEndWithFreshCompressors) {
    const int seconds = 600;
    const std::string source = (folder_ / "long.mpg").string();
    fixtures::MakeLongClip(source, seconds);
    const std::string output = (folder_ / "out.avi").string();
    WithWindow([&](ConverterDialog& d, HWND hwnd) {
        Choose(hwnd, source, output);
        seams.freeBytes = 10ULL << 30;
        std::string labelDuringRun;
        // Held at a read once the run has begun: the stop comes while it still goes on.
        stalling::Source gate;
        When([&] { return Status(d, 0) == G("正在转换..."); },
             [&] {
                 gate.Hold(HalfOf(source));
                 EXPECT_TRUE(gate.WaitForAStuckRead());
                 labelDuringRun = Shown(d, IDC_START_CONVERSION);
                 // The stop returns while the read is still held, and finishes the file.
                 EXPECT_TRUE(gate.ReturnsWhileStuck(
                     [&] { drive::ClickButton(hwnd, IDC_START_CONVERSION); }));
                 gate.Open();
             });
        Start(hwnd);
        EXPECT_EQ(labelDuringRun, G("停止转换(&B)"));
        EXPECT_TRUE(Texts().empty());
        EXPECT_EQ(Status(d, 0), G("转换已停止"));
        EXPECT_EQ(Shown(d, IDC_START_CONVERSION), G("开始转换(&B)"));
        EXPECT_EQ(Probe::Progress(d).GetPos(), 0);
        EXPECT_TRUE(d.GetDlgItem(IDC_START_CONVERSION)->IsWindowEnabled());
        const com::Ptr<IBaseFilter> firstVideo = Probe::VideoCompressor(d);
        const com::Ptr<IBaseFilter> firstAudio = Probe::AudioCompressor(d);
        ASSERT_TRUE(firstVideo);
        const fixtures::Probe stopped = fixtures::ProbeFile(output);
        ASSERT_TRUE(stopped.ok);
        EXPECT_LT(stopped.duration, seconds - 10.0);
        // The clock ends where the file does.
        EXPECT_NEAR(Probe::ElapsedSeconds(d), stopped.duration, 1.5);

        seams.freeBytes = 5ULL << 30;
        Start(hwnd);
        // The stopped run's file is there: the user is asked before it is replaced.
        EXPECT_EQ(Texts(), std::vector<std::string>{output + G("\r\n\r\n文件已存在，是否覆盖?")});
        EXPECT_EQ(Status(d, 0), G("压缩完成"));
        EXPECT_NE(Probe::VideoCompressor(d), firstVideo);
        EXPECT_NE(Probe::AudioCompressor(d), firstAudio);
        EXPECT_EQ(Shown(d, IDC_FREE_SPACE), "5.000GB");
        EXPECT_EQ(Shown(d, IDC_ELAPSED), "0:10:0");
    });
    EXPECT_NEAR(fixtures::ProbeFile(output).duration, seconds, 0.5);
}

// The disk watch's stop reaches the writing before its box waits for the user: the file
// is finished, index and all, when the box comes, and nothing is written after it. A
// disk already low at the start is not written at all.
TEST_F(ConversionWindowTest, TheDiskWatchStopsTheWritingBeforeItsBoxWaits) {
    const std::string source = (folder_ / "long.mpg").string();
    fixtures::MakeLongClip(source, 600);
    const std::string output = (folder_ / "out.avi").string();
    WithWindow([&](ConverterDialog& d, HWND hwnd) {
        Choose(hwnd, source, output);
        seams.freeBytes = 10ULL << 30;
        std::uintmax_t sizeAtBox = 0;
        std::string statusAtBox;
        win32::seams::ScopedMessageBox box([&](const win32::seams::MessageBoxCall& call) {
            seams.record.messages.push_back(call);
            if ((call.type & 0xF) == MB_YESNO) return IDYES;
            sizeAtBox = fs::file_size(output);
            statusAtBox = Status(d, 0);
            return IDOK;
        });
        When([&] { return Probe::ElapsedSeconds(d) >= 1; }, [&] { seams.freeBytes = 1024; });
        Start(hwnd);
        EXPECT_EQ(Texts(), std::vector<std::string>{G("保存视频文件的硬盘已无空间了!!")});
        EXPECT_EQ(statusAtBox, G("正在转换..."));
        EXPECT_GT(sizeAtBox, 0u);
        EXPECT_EQ(fs::file_size(output), sizeAtBox) << "written after the box came";
        const avichunks::File f = avichunks::Read(output);
        ASSERT_TRUE(f.ok()) << f.error;
        EXPECT_EQ(f.idx1Entries, f.chunks.size());
        EXPECT_EQ(Status(d, 0), G("转换已停止"));
        EXPECT_TRUE(d.GetDlgItem(IDC_START_CONVERSION)->IsWindowEnabled());

        // Now low from the start: the box, and the file of the last run left as it was.
        const std::uintmax_t before = fs::file_size(output);
        seams.record.beeps.clear();
        seams.record.messages.clear();
        drive::ClickButton(hwnd, IDC_START_CONVERSION);
        // The question before the old file is replaced (answered yes), then the watch.
        ASSERT_EQ(Texts().size(), 2u);
        EXPECT_EQ(Texts().back(), G("保存视频文件的硬盘已无空间了!!"));
        EXPECT_EQ(fs::file_size(output), before);
        EXPECT_TRUE(seams.record.beeps.empty());
        EXPECT_EQ(Shown(d, IDC_START_CONVERSION), G("开始转换(&B)"));
        EXPECT_TRUE(d.GetDlgItem(IDC_START_CONVERSION)->IsWindowEnabled());
    });
}

// Closing the window during a run asks first: "no" lets the run go on to its end and
// keeps the window; "yes" stops the run, finishes the file and ends the window. The
// close box and the Cancel command (Escape) ask alike.
TEST_F(ConversionWindowTest, ClosingDuringARunAsksFirst) {
    const std::string source = (folder_ / "long.mpg").string();
    fixtures::MakeLongClip(source, 600);
    const std::string question = G("正在转换视频,是否停止转换并关闭窗口?");
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
        int answer;
    } cases[] = {
        {"close box, no", WM_CLOSE, 0, IDNO},
        {"close box, yes", WM_CLOSE, 0, IDYES},
        {"Escape, no", WM_COMMAND, IDCANCEL, IDNO},
        {"Escape, yes", WM_COMMAND, IDCANCEL, IDYES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = (folder_ / "out.avi").string();
        fs::remove(output);
        ConverterDialog dialog;
        std::string status;
        bool windowLeftAfterRun = false;
        std::vector<std::string> texts;
        UINT questionType = 0;
        // The run waits at a held read while the question is asked; the answer lets it
        // go on, to its end or to the stop.
        stalling::Source gate;
        win32::seams::ScopedMessageBox box([&](const win32::seams::MessageBoxCall& call) {
            texts.push_back(call.text);
            questionType = call.type;
            gate.Open();
            return c.answer;
        });
        const INT_PTR ended = harness::RunModal(dialog, [&](HWND hwnd) {
            Choose(hwnd, source, output);
            When([&] { return Status(dialog, 0) == G("正在转换..."); },
                 [&] {
                     gate.Hold(HalfOf(source));
                     EXPECT_TRUE(gate.WaitForAStuckRead());
                     ::SendMessage(hwnd, c.message, c.wParam, 0);
                 });
            drive::ClickButton(hwnd, IDC_START_CONVERSION);
            status = Status(dialog, 0);
            windowLeftAfterRun = ::IsWindow(hwnd) && harness::Widget(hwnd)->isVisible();
            if (c.answer == IDNO) ::SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(texts, std::vector<std::string>{question});
        EXPECT_EQ(questionType & 0xF, static_cast<UINT>(MB_YESNO));
        EXPECT_EQ(ended, IDCANCEL);
        const double written = fixtures::ProbeFile(output).duration;
        if (c.answer == IDNO) {
            EXPECT_EQ(status, G("压缩完成"));
            EXPECT_TRUE(windowLeftAfterRun);
            EXPECT_NEAR(written, 600.0, 0.5);
        } else {
            EXPECT_EQ(status, G("转换已停止"));
            EXPECT_LT(written, 590.0);
        }
    }
}

// What the fields show when a run ends: the position the file reached and the disk as
// the closed file leaves it, even for a run too short for the clock's first tick; the
// window's title tells the share done and the time left while the run goes on, and is
// its own again at the end.
TEST_F(ConversionWindowTest, TheFieldsAndTheTitleTellTheRunAsItGoesAndEnds) {
    const std::string longSource = (folder_ / "long.mpg").string();
    fixtures::MakeLongClip(longSource, 600);
    const std::string shortSource = Copy("clip.avi");
    WithWindow([&](ConverterDialog& d, HWND hwnd) {
        CString caption;
        d.GetWindowText(caption);
        std::vector<std::string> titles;
        const std::string left = G("剩余");
        bool timeLeftShown = false;
        QTimer sampler;
        sampler.setInterval(10);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            CString t;
            d.GetWindowText(t);
            if (titles.empty() || titles.back() != t.str()) titles.push_back(t.str());
            if (t.str().find(left) != std::string::npos) timeLeftShown = true;
        });
        Choose(hwnd, longSource, (folder_ / "long.avi").string());
        seams.freeBytes = 20ULL << 30;
        sampler.start();
        When([&] { return timeLeftShown; },
             [&] { drive::ClickButton(hwnd, IDC_START_CONVERSION); });
        Start(hwnd);
        sampler.stop();
        EXPECT_EQ(Status(d, 0), G("转换已停止"));
        EXPECT_EQ(Shown(d, IDC_FREE_SPACE), "20.000GB");
        EXPECT_GE(Probe::ElapsedSeconds(d), 1u);
        EXPECT_EQ(Shown(d, IDC_ELAPSED), ClockTextOf(Probe::ElapsedSeconds(d)));
        CString after;
        d.GetWindowText(after);
        EXPECT_EQ(after.str(), caption.str());
        // "share% [剩余h:mm:ss ]- caption", the share never going back.
        int lastShare = -1, withTimeLeft = 0;
        for (const std::string& t : titles) {
            if (t == caption.str()) continue;
            SCOPED_TRACE(t);
            const std::string tail = "- " + caption.str();
            ASSERT_GT(t.size(), tail.size());
            ASSERT_EQ(t.substr(t.size() - tail.size()), tail);
            std::smatch m;
            const std::string head = t.substr(0, t.size() - tail.size());
            ASSERT_TRUE(std::regex_match(head, m, std::regex("([0-9]+)% (.*)")));
            EXPECT_GE(std::stoi(m[1]), lastShare);
            lastShare = std::stoi(m[1]);
            if (m[2].length() == 0) continue;
            ++withTimeLeft;
            EXPECT_TRUE(
                std::regex_match(m[2].str(), std::regex(left + "[0-9]+:[0-9]{2}:[0-9]{2} ")));
        }
        EXPECT_GT(withTimeLeft, 0);
        EXPECT_LT(lastShare, 100);

        // A run over before the first tick: its own figures, not the last run's.
        Choose(hwnd, shortSource, (folder_ / "short.avi").string());
        seams.freeBytes = 5ULL << 30;
        Start(hwnd);
        EXPECT_EQ(Status(d, 0), G("压缩完成"));
        EXPECT_EQ(Shown(d, IDC_FREE_SPACE), "5.000GB");
        EXPECT_EQ(Shown(d, IDC_ELAPSED), "0:0:2");
    });
}

// A free-space query slower than the clock's period (a share whose statfs takes 0.7 s)
// makes every tick outlast the timer; the run's loop still gets control back after
// each pass, so the end of the graph is noticed at once rather than after hundreds of
// ticks. On the FUSE file system where the machine has one, and through the free-space
// seam as well.
TEST_F(ConversionWindowTest, ASlowFreeSpaceQueryStillLetsTheRunEndAtOnce) {
    const std::string source = (folder_ / "long.mpg").string();
    fixtures::MakeLongClip(source, 600);
    std::string why;
    const bool fuse = faultfs::FaultFs::Available(&why);
    if (!fuse) std::fprintf(stderr, "no FUSE here (%s): the seam's slow query only\n", why.c_str());
    for (const bool onFuse : {false, true}) {
        if (onFuse && !fuse) continue;
        SCOPED_TRACE(onFuse ? "statfs of a FUSE share" : "the free-space seam");
        std::optional<faultfs::FaultFs> share;
        fs::path outputFolder = folder_ / "local";
        fs::create_directories(outputFolder);
        if (onFuse) {
            fs::create_directories(folder_ / "backing");
            share.emplace((folder_ / "backing").string(), (folder_ / "share").string());
            ASSERT_TRUE(share->Mounted());
            share->SetStatfsDelay(std::chrono::milliseconds(700));
            outputFolder = folder_ / "share";
        }
        std::atomic<int> queries{0};
        win32::seams::ScopedFreeSpace slow([&](const std::string&) -> std::optional<ULONGLONG> {
            ++queries;
            if (onFuse) return std::nullopt;  // the disk answers, late
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            return 10ULL << 30;
        });
        int queriesWhenLetGo = 0;
        WithWindow([&](ConverterDialog& d, HWND hwnd) {
            Choose(hwnd, source, (outputFolder / "out.avi").string());
            // Held once it runs until the clock has ticked a few times, then let go to its
            // end.
            stalling::Source gate;
            When([&] { return Status(d, 0) == G("正在转换..."); },
                 [&] { gate.Hold(HalfOf(source)); });
            When([&] { return queries >= 4; },
                 [&] {
                     queriesWhenLetGo = queries;
                     gate.Open();
                 });
            Start(hwnd);
            EXPECT_EQ(Status(d, 0), G("压缩完成"));
        });
        EXPECT_GE(queriesWhenLetGo, 4);
        // A few ticks while the rest of the film converts and the end is noticed; a loop
        // that cannot get back would tick hundreds of times first.
        EXPECT_LT(queries - queriesWhenLetGo, 20);
        EXPECT_NEAR(fixtures::ProbeFile((outputFolder / "out.avi").string()).duration, 600.0, 0.5);
    }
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
    bool startEnabledDuringRun = false, listEnabledDuringRun = false;
    std::string startLabelDuringRun;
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
            startLabelDuringRun = Shown(d, IDC_START_CONVERSION);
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
    // The start button stops the run.
    EXPECT_TRUE(startEnabledDuringRun);
    EXPECT_EQ(startLabelDuringRun, G("停止转换(&B)"));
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
