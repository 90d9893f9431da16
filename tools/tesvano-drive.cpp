// tesvano-drive: runs the real main window headless, as the program's entry does, with
// the platform seams installed, drives it as a user would and prints the window's state
// as one JSON object.
//
//   tesvano-drive [--source PATH]... [--drop PATH...]... [--output PATH] [--video N]
//                 [--audio N] [--save-audio yes|no] [--shutdown yes|no] [--free-bytes N]
//                 [--answer yes|no] [--no-start] [--close-after SECONDS]
//                 [--stop-after SECONDS] [--measure-ui]
//                 [--play source|output [--play-seconds S] [--player-screenshot FILE.png]]
//                 [--chooser [FILE.png]] [--screenshot FILE.png] [--about [FILE.png]]
//
// Each --source clicks "打开(&O)" once (the open dialog answers PATH) and each --drop drops
// its files on the window as a file manager does, in the order given; then it clicks
// "保存(&S)" when --output is given, picks the list entries, sets "保存音频流", ticks
// "转换完后自动关机" when --shutdown yes, and clicks "开始转换(&B)" (when it is enabled, and
// unless --no-start), timing the handler. --answer says how every yes/no box is answered
// (default yes); every box is recorded in `messages` whatever the answer. --close-after
// closes the main window that long after the click, as the close box would;
// --stop-after presses the same button, which reads "停止转换(&B)" while the run goes on,
// that long after the click; --free-bytes
// fixes the free-space figure; --measure-ui adds "uiLongestGapSeconds", the longest the
// user-interface thread went without serving its event loop while the conversion ran.
// --play clicks "播放原视频(&P)" or "播放新视频(&N)" instead of starting the conversion, lets
// the film run S seconds of real time (default 1), saves a picture of the player window
// when asked, clicks "停止播放(&T)" and adds `player` to the JSON. --chooser clicks
// "参数设置(&C)", saves a picture of the compressor chooser to FILE.png when given, cancels
// it and adds `chooser` to the JSON. --screenshot saves a picture of the main window
// afterwards; --about opens the About box through "相关帮助(&H)" and saves its picture
// instead (to FILE.png, or to the --screenshot file). Exit status: 0 when the window was
// driven to its end, 1 when it could not be driven, 2 for a bad command line.
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/vfw/vfw.h"
#include "platform/win32/codepage.h"
#include "platform/win32/log.h"
#include "source_hold.h"
#include "tesvano-drive-player.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "tesvano-drive-state.h"
#include "ui/resource_ids.h"

namespace {

// One way of choosing the source: a click on "打开(&O)" whose dialog answers the path, or
// files dropped on the window.
struct OpenStep {
    bool drop = false;
    std::vector<std::string> paths;  // UTF-8, as given: one for a click, one or more to drop
};

struct Options {
    std::vector<OpenStep> opens;        // in the order given
    std::optional<std::string> output;  // UTF-8, as given
    std::optional<int> video, audio;
    std::optional<bool> saveAudio, shutdown;
    std::optional<ULONGLONG> freeBytes;
    bool noStart = false;
    std::optional<double> closeAfter;
    std::optional<double> stopAfter;
    bool measureUi = false;
    std::optional<int> play;  // the play button to click
    double playSeconds = 1;
    std::optional<std::string> playerScreenshot;
    bool chooser = false;
    std::optional<std::string> chooserFile;
    std::optional<std::string> screenshot;
    bool about = false;
    std::optional<std::string> aboutFile;
    std::optional<bool> answerYes;  // how every yes/no box is answered
};

constexpr char kUsage[] =
    "usage: tesvano-drive [--source PATH]... [--drop PATH...]... [--output PATH]\n"
    "                     [--video N] [--audio N] [--save-audio yes|no] [--shutdown yes|no]\n"
    "                     [--free-bytes N] [--answer yes|no] [--no-start]\n"
    "                     [--close-after SECONDS] [--stop-after SECONDS] [--measure-ui]\n"
    "                     [--play source|output [--play-seconds S]\n"
    "                      [--player-screenshot FILE.png]]\n"
    "                     [--chooser [FILE.png]] [--screenshot FILE.png] [--about [FILE.png]]\n";

void Usage(const std::string& why) {
    std::fprintf(stderr, "tesvano-drive: %s\n%s", why.c_str(), kUsage);
}

template <class T>
std::optional<T> Number(const std::string& text) {
    try {
        std::size_t used = 0;
        if constexpr (std::is_same_v<T, double>) {
            const double v = std::stod(text, &used);
            if (used == text.size() && v >= 0) return v;
        } else if constexpr (std::is_same_v<T, ULONGLONG>) {
            if (!text.empty() && text[0] != '-') {
                const unsigned long long v = std::stoull(text, &used);
                if (used == text.size()) return v;
            }
        } else {
            const int v = std::stoi(text, &used);
            if (used == text.size()) return v;
        }
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<bool> YesNo(const std::string& text) {
    if (text == "yes") return true;
    if (text == "no") return false;
    return std::nullopt;
}

// How many values an option takes: none, exactly one, one when the next argument is no
// option, or every argument up to the next option (at least one).
enum class Takes { Nothing, One, MaybeOne, Several };

// One row per option: its name, what it takes, what a bad value is told as needing, and
// how its values go into the options (false: a bad value).
struct OptionRow {
    const char* name;
    Takes takes;
    const char* needs;
    bool (*apply)(Options&, const std::vector<std::string>&);
};

template <class T>
bool SetNumber(std::optional<T>& to, const std::string& text) {
    return (to = Number<T>(text)).has_value();
}
bool SetYesNo(std::optional<bool>& to, const std::string& text) {
    return (to = YesNo(text)).has_value();
}

using V = const std::vector<std::string>&;
constexpr OptionRow kOptions[] = {
    {"--source", Takes::One, "a file name",
     [](Options& o, V v) {
         o.opens.push_back({false, v});
         return true;
     }},
    {"--drop", Takes::Several, "one or more file names",
     [](Options& o, V v) {
         o.opens.push_back({true, v});
         return true;
     }},
    {"--output", Takes::One, "a file name", [](Options& o, V v) { return bool(o.output = v[0]); }},
    {"--screenshot", Takes::One, "a file name",
     [](Options& o, V v) { return bool(o.screenshot = v[0]); }},
    {"--player-screenshot", Takes::One, "a file name",
     [](Options& o, V v) { return bool(o.playerScreenshot = v[0]); }},
    {"--play", Takes::One, "source or output",
     [](Options& o, V v) {
         if (v[0] != "source" && v[0] != "output") return false;
         o.play = v[0] == "source" ? IDC_PLAY_SOURCE : IDC_PLAY_OUTPUT;
         return true;
     }},
    {"--play-seconds", Takes::One, "a number of seconds",
     [](Options& o, V v) {
         const auto n = Number<double>(v[0]);
         if (!n || *n > 3600) return false;
         o.playSeconds = *n;
         return true;
     }},
    {"--video", Takes::One, "a list position",
     [](Options& o, V v) { return SetNumber(o.video, v[0]); }},
    {"--audio", Takes::One, "a list position",
     [](Options& o, V v) { return SetNumber(o.audio, v[0]); }},
    {"--save-audio", Takes::One, "yes or no",
     [](Options& o, V v) { return SetYesNo(o.saveAudio, v[0]); }},
    {"--shutdown", Takes::One, "yes or no",
     [](Options& o, V v) { return SetYesNo(o.shutdown, v[0]); }},
    {"--answer", Takes::One, "yes or no",
     [](Options& o, V v) { return SetYesNo(o.answerYes, v[0]); }},
    {"--free-bytes", Takes::One, "a number of bytes",
     [](Options& o, V v) { return SetNumber(o.freeBytes, v[0]); }},
    {"--close-after", Takes::One, "a number of seconds",
     [](Options& o, V v) { return SetNumber(o.closeAfter, v[0]); }},
    {"--stop-after", Takes::One, "a number of seconds",
     [](Options& o, V v) { return SetNumber(o.stopAfter, v[0]); }},
    {"--no-start", Takes::Nothing, "", [](Options& o, V) { return o.noStart = true; }},
    {"--measure-ui", Takes::Nothing, "", [](Options& o, V) { return o.measureUi = true; }},
    {"--chooser", Takes::MaybeOne, "",
     [](Options& o, V v) {
         if (!v.empty()) o.chooserFile = v[0];
         return o.chooser = true;
     }},
    {"--about", Takes::MaybeOne, "",
     [](Options& o, V v) {
         if (!v.empty()) o.aboutFile = v[0];
         return o.about = true;
     }},
};

bool IsOption(const char* arg) {
    return std::string(arg).rfind("--", 0) == 0;
}

std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const OptionRow* row = nullptr;
        for (const OptionRow& r : kOptions)
            if (arg == r.name) row = &r;
        if (!row) {
            Usage("unknown option " + arg);
            return std::nullopt;
        }
        std::vector<std::string> values;
        switch (row->takes) {
            case Takes::Nothing:
                break;
            case Takes::One:
                if (i + 1 < argc) values.push_back(argv[++i]);
                break;
            case Takes::MaybeOne:
                if (i + 1 < argc && !IsOption(argv[i + 1])) values.push_back(argv[++i]);
                break;
            case Takes::Several:
                while (i + 1 < argc && !IsOption(argv[i + 1])) values.push_back(argv[++i]);
                break;
        }
        const bool needsValue = row->takes == Takes::One || row->takes == Takes::Several;
        if ((needsValue && values.empty()) || !row->apply(o, values)) {
            Usage(arg + " needs " + row->needs);
            return std::nullopt;
        }
    }
    if (o.playerScreenshot && !o.play) {
        Usage("--player-screenshot needs --play");
        return std::nullopt;
    }
    if (o.about && !o.aboutFile && !o.screenshot) {
        Usage("--about needs a file name (after it or with --screenshot)");
        return std::nullopt;
    }
    if (o.opens.empty() && (o.output || o.noStart || o.closeAfter || o.stopAfter)) {
        Usage("--output, --no-start, --close-after and --stop-after need --source or --drop");
        return std::nullopt;
    }
    return o;
}

template <class T>
bool IsA(HWND hwnd) {
    return dynamic_cast<T*>(CWnd::FromHandlePermanent(hwnd)) != nullptr;
}

struct Outcome {
    bool driven = false;
    std::string failure;
    std::string json;
};

// Watches the user-interface thread while the conversion runs (status part 0 reads
// "正在转换..."): a fine timer, which can only fire when the thread serves its event loop
// (inside the run's own pump, or a modal loop), notes the longest time between two
// firings. The build before the run and the end steps after it are not counted.
class UiGapWatch {
  public:
    explicit UiGapWatch(ConverterDialog& dialog)
        : running_(win32::Utf8ToGbk("正在转换...")), dialog_(dialog) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        clock_.start();
        timer_.start();
    }
    double LongestSeconds() const { return static_cast<double>(longest_) / 1e9; }

  private:
    void Tick() {
        const qint64 now = clock_.nsecsElapsed();
        const bool running = ConverterDialogProbe::StatusBar(dialog_).GetText(0).str() == running_;
        if (running && wasRunning_) longest_ = std::max(longest_, now - last_);
        wasRunning_ = running;
        last_ = now;
    }

    const std::string running_;
    ConverterDialog& dialog_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    bool wasRunning_ = false;
};

// Notes every title the main window shows while the conversion runs, in order, each
// once: a timer that fires inside the run's own pump.
class TitleWatch {
  public:
    TitleWatch(ConverterDialog& dialog, std::vector<std::string>& titles)
        : dialog_(dialog), titles_(titles) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            CString title;
            dialog_.GetWindowText(title);
            if (titles_.empty() || titles_.back() != title.str()) titles_.push_back(title.str());
        });
        timer_.start();
    }

  private:
    ConverterDialog& dialog_;
    std::vector<std::string>& titles_;
    QTimer timer_;
};

// The list entries, "保存音频流" and "转换完后自动关机", as given; the failure, or empty.
std::string Choose(HWND window, ConverterDialog& dialog, const Options& options) {
    const struct {
        const std::optional<int>& position;
        int list;
        const char* name;
    } choices[] = {{options.video, IDC_VIDEO_COMPRESSORS, "video"},
                   {options.audio, IDC_AUDIO_COMPRESSORS, "audio"}};
    for (const auto& choice : choices) {
        if (choice.position && !drive::ChooseListEntry(window, choice.list, *choice.position))
            return std::string("the ") + choice.name + " list has no entry " +
                   std::to_string(*choice.position);
    }
    if (options.saveAudio)
        dialog.CheckDlgButton(IDC_SAVE_AUDIO, *options.saveAudio ? BST_CHECKED : BST_UNCHECKED);
    if (options.shutdown &&
        *options.shutdown != (dialog.IsDlgButtonChecked(IDC_AUTO_SHUTDOWN) == BST_CHECKED))
        drive::ClickCheckBox(window, IDC_AUTO_SHUTDOWN);
    return {};
}

// Presses the play button asked for, lets the film run and stops it.
std::string Play(ConverterDialog& dialog, const Options& options, drive::RunFacts& facts) {
    drive::PlayerReport report;
    std::string failure = drive::PlayAndStop(dialog, *options.play, options.playSeconds,
                                             options.playerScreenshot, &report);
    facts.player = drive::PlayerJson(report);
    return failure;
}

// Each click on "打开(&O)" and each drop, in the order given.
void OpenSources(HWND window, const Options& options, drive::Seams& seams, drive::RunFacts& facts) {
    for (const OpenStep& step : options.opens) {
        if (step.drop) {
            const drive::DropAnswer answer = drive::DropFiles(window, step.paths);
            facts.drops.push_back({answer.entered, answer.dropped});
        } else {
            seams.fileAnswer = win32::Utf8ToGbk(step.paths.front());
            drive::ClickButton(window, IDC_OPEN_SOURCE);
        }
    }
}

std::string Convert(HWND window, ConverterDialog& dialog, const Options& options,
                    drive::Seams& seams, drive::RunFacts& facts) {
    OpenSources(window, options, seams, facts);
    if (options.output) {
        seams.fileAnswer = win32::Utf8ToGbk(*options.output);
        drive::ClickButton(window, IDC_CHOOSE_OUTPUT);
    }
    seams.fileAnswer.reset();
    if (std::string failure = Choose(window, dialog, options); !failure.empty()) return failure;

    if (options.play) return Play(dialog, options, facts);
    CWnd* start = dialog.GetDlgItem(IDC_START_CONVERSION);
    if (options.noStart || !start || !start->IsWindowEnabled()) return {};
    if (options.closeAfter) {
        QTimer::singleShot(static_cast<int>(*options.closeAfter * 1000), [window] {
            if (::IsWindow(window)) ::PostMessage(window, WM_CLOSE, 0, 0);
        });
    }
    // The same button, which reads "停止转换(&B)" while the run goes on.
    if (options.stopAfter) {
        QTimer::singleShot(static_cast<int>(*options.stopAfter * 1000), [window] {
            if (::IsWindow(window)) drive::ClickButton(window, IDC_START_CONVERSION);
        });
    }
    TitleWatch titles(dialog, facts.titles);
    // A test that closes the window at a moment of its choosing (the run held, the test's
    // change made) names a file whose coming closes it, as --close-after does.
    QTimer closeWhen;
    if (const char* file = std::getenv("TESVANO_TEST_CLOSE"); file && *file) {
        QObject::connect(&closeWhen, &QTimer::timeout,
                         [&closeWhen, window, name = std::string(file)] {
                             if (!std::filesystem::exists(name)) return;
                             closeWhen.stop();
                             if (::IsWindow(window)) ::PostMessage(window, WM_CLOSE, 0, 0);
                         });
        closeWhen.start(5);
    }
    std::optional<UiGapWatch> watch;
    if (options.measureUi) watch.emplace(dialog);
    const auto began = std::chrono::steady_clock::now();
    drive::ClickButton(window, IDC_START_CONVERSION);
    facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (watch) facts.uiLongestGapSeconds = watch->LongestSeconds();
    return {};
}

// Opens the compressor chooser through its button, takes what it shows (and its
// picture), and cancels it; the failure, or empty.
std::string OpenChooser(HWND window, const Options& options, drive::RunFacts& facts) {
    bool shown = false, saved = false;
    drive::ChooserFacts chooser;
    drive::WhenWidgetShown(vfw::kChooserObjectName, [&](QWidget* dialog) {
        shown = true;
        chooser.title = win32::Utf8ToGbk(dialog->windowTitle().toStdString());
        if (auto* list = dialog->findChild<QComboBox*>(vfw::kChooserListName))
            for (int i = 0; i < list->count(); ++i)
                chooser.compressors.push_back(win32::Utf8ToGbk(list->itemText(i).toStdString()));
        saved = !options.chooserFile || drive::SaveScreenshot(dialog, *options.chooserFile);
        if (auto* cancel = dialog->findChild<QPushButton*>("cancel")) cancel->click();
    });
    drive::ClickButton(window, IDC_COMPRESSOR_SETTINGS);
    chooser.openHandlesAfter = vfw::OpenCompressorCount();
    if (!shown) return "the compressor chooser did not open";
    facts.chooser = chooser;
    if (!saved) return "could not save " + *options.chooserFile;
    return {};
}

// Saves the pictures asked for; the failure, or empty.
std::string SavePictures(HWND window, const Options& options) {
    if (options.about) {
        const std::string file = options.aboutFile ? *options.aboutFile : *options.screenshot;
        bool shown = false, saved = false;
        drive::WhenShown(IsA<AboutDialog>, [&](HWND about) {
            shown = true;
            saved = drive::SaveScreenshot(about, file);
            ::SendMessage(about, WM_COMMAND, IDOK, 0);
        });
        drive::ClickButton(window, IDC_RELATED_HELP);
        if (!shown) return "the About box did not open";
        if (!saved) return "could not save " + file;
    } else if (options.screenshot && !drive::SaveScreenshot(window, *options.screenshot)) {
        return "could not save " + *options.screenshot;
    }
    return {};
}

// The steps, run inside the main window's modal loop once it is initialised and shown.
void Drive(HWND window, const Options& options, drive::Seams& seams, Outcome& outcome) {
    auto* dialog = dynamic_cast<ConverterDialog*>(CWnd::FromHandlePermanent(window));
    if (!dialog) {
        outcome.failure = "the main window has no ConverterDialog";
        return;
    }
    drive::RunFacts facts;
    if (!options.opens.empty()) {
        outcome.failure = Convert(window, *dialog, options, seams, facts);
    } else {
        outcome.failure = Choose(window, *dialog, options);
        if (outcome.failure.empty() && options.play)
            outcome.failure = Play(*dialog, options, facts);
    }
    if (outcome.failure.empty() && options.chooser)
        outcome.failure = OpenChooser(window, options, facts);
    facts.shutdownRequested = seams.power->powerOffRequests > 0;

    if (outcome.failure.empty()) outcome.failure = SavePictures(window, options);
    outcome.json = drive::StateJson(*dialog, seams.record, facts);
    outcome.driven = true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) return 2;
    // Headless, unless the caller names a window system (a real display, for its tests).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    win32::log::StartSession("tesvano-drive");

    drive::Seams seams;
    seams.freeBytes = options->freeBytes;
    if (options->answerYes) seams.yesNoAnswer = *options->answerYes ? IDYES : IDNO;
    // A test that needs the run still going at a known point holds its source there.
    const std::unique_ptr<drive::SourceHold> hold = drive::SourceHoldFromEnvironment();
    // A test that waits for the disk watch hears of each of its queries, one line each.
    if (const char* events = std::getenv("TESVANO_TEST_EVENTS"); events && *events)
        seams.onFreeSpaceQuery = [file = std::string(events)] {
            if (FILE* f = std::fopen(file.c_str(), "a")) {
                std::fputs("free-space\n", f);
                std::fclose(f);
            }
        };
    Outcome outcome;
    drive::WhenShown(IsA<ConverterDialog>, [&](HWND window) {
        Drive(window, *options, seams, outcome);
        // Ends the dialog the way the close box does.
        ::SendMessage(window, WM_CLOSE, 0, 0);
    });
    // The program reads no command line: the options are the tool's alone.
    char* appArgv[] = {argv[0], nullptr};
    AfxWinMain(1, appArgv);

    if (!outcome.driven) {
        std::fprintf(
            stderr, "tesvano-drive: %s\n",
            outcome.failure.empty() ? "the main window did not come up" : outcome.failure.c_str());
        return 1;
    }
    std::fputs(outcome.json.c_str(), stdout);
    if (!outcome.failure.empty()) {
        std::fprintf(stderr, "tesvano-drive: %s\n", outcome.failure.c_str());
        return 1;
    }
    return 0;
}
