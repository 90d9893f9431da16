// tesvano-drive: runs the real main window headless, as the program's entry does, with
// the platform seams installed, and prints the window's state as one JSON object.
//
//   tesvano-drive [--source PATH] [--output PATH] [--video N] [--audio N]
//                 [--play source|output [--play-seconds S] [--player-screenshot FILE.png]]
//                 [--screenshot FILE.png] [--about [FILE.png]]
//
// --source clicks "打开(&O)" with the file dialog answering PATH, --output "保存(&S)" in the
// same way. --video and --audio choose entry N of that compressor list as a user does (the
// selection-change handlers run and write the settings file). --play clicks "播放原视频(&P)"
// or "播放新视频(&N)", lets the film run S seconds of real time (default 1), saves a
// picture of the player window when asked, clicks "停止播放(&T)" and adds `player` to the
// JSON. --screenshot saves a picture of the main window; --about opens the About box
// through "相关帮助(&H)" and saves its picture instead (to FILE.png, or to the --screenshot
// file). The conversion's options (--save-audio, --shutdown, --free-bytes) join the steps
// of Drive() when the conversion exists.
// Exit status: 0 when the window was driven to its end, 1 when it could not be driven,
// 2 for a bad command line.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/mfc/afxwin.h"
#include "platform/win32/codepage.h"
#include "tesvano-drive-player.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "tesvano-drive-state.h"
#include "ui/resource_ids.h"

namespace {

struct Options {
    std::optional<std::string> source;  // UTF-8, as given
    std::optional<std::string> output;
    std::optional<int> play;  // the play button to click
    double playSeconds = 1;
    std::optional<std::string> playerScreenshot;
    std::optional<int> video;
    std::optional<int> audio;
    std::optional<std::string> screenshot;
    bool about = false;
    std::optional<std::string> aboutFile;
};

void Usage(const char* why) {
    std::fprintf(stderr,
                 "tesvano-drive: %s\n"
                 "usage: tesvano-drive [--source PATH] [--output PATH] [--video N] [--audio N]\n"
                 "                     [--play source|output [--play-seconds S]\n"
                 "                      [--player-screenshot FILE.png]]\n"
                 "                     [--screenshot FILE.png] [--about [FILE.png]]\n",
                 why);
}

// A list position: decimal digits, optionally signed, nothing else.
std::optional<int> Position(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end || errno || n < INT_MIN || n > INT_MAX) return std::nullopt;
    return static_cast<int>(n);
}

std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--video" || arg == "--audio") {
            std::optional<int> n = i + 1 < argc ? Position(argv[++i]) : std::nullopt;
            if (!n) {
                Usage((arg + " needs a list position").c_str());
                return std::nullopt;
            }
            (arg == "--video" ? o.video : o.audio) = n;
        } else if (arg == "--source" || arg == "--output" || arg == "--player-screenshot") {
            if (i + 1 >= argc) {
                Usage((arg + " needs a file name").c_str());
                return std::nullopt;
            }
            (arg == "--source"   ? o.source
             : arg == "--output" ? o.output
                                 : o.playerScreenshot) = argv[++i];
        } else if (arg == "--play") {
            const std::string which = i + 1 < argc ? argv[++i] : "";
            if (which != "source" && which != "output") {
                Usage("--play needs source or output");
                return std::nullopt;
            }
            o.play = which == "source" ? IDC_PLAY_SOURCE : IDC_PLAY_OUTPUT;
        } else if (arg == "--play-seconds") {
            char* end = nullptr;
            const double s = i + 1 < argc ? std::strtod(argv[++i], &end) : -1;
            if (!end || *end || !(s >= 0 && s <= 3600)) {
                Usage("--play-seconds needs a number of seconds");
                return std::nullopt;
            }
            o.playSeconds = s;
        } else if (arg == "--screenshot") {
            if (i + 1 >= argc) {
                Usage("--screenshot needs a file name");
                return std::nullopt;
            }
            o.screenshot = argv[++i];
        } else if (arg == "--about") {
            o.about = true;
            if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
                o.aboutFile = argv[++i];
        } else {
            Usage(("unknown option " + arg).c_str());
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

// Chooses the list positions given, as a user would; the failure, or empty.
std::string ChooseCompressors(HWND window, const Options& options) {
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
    return {};
}

// Clicks `button` with the file dialog answering `utf8Path`. While the window has no
// handler behind the button (the file selections are built apart from this tool), the
// path goes into the state as the handler leaves it: in `field`, with the action buttons
// enabled.
void ChooseFile(ConverterDialog& dialog, drive::Seams& seams, int button,
                const std::string& utf8Path, CString& field) {
    const std::string gbk = win32::Utf8ToGbk(utf8Path);
    const std::size_t dialogsBefore = seams.record.fileDialogs.size();
    seams.fileAnswer = gbk;
    drive::ClickButton(dialog.m_hWnd, button);
    seams.fileAnswer.reset();
    if (seams.record.fileDialogs.size() != dialogsBefore) return;
    field = gbk.c_str();
    dialog.EnableActionButtons(TRUE);
    dialog.UpdateData(FALSE);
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
    if (options.source)
        ChooseFile(*dialog, seams, IDC_OPEN_SOURCE, *options.source,
                   ConverterDialogProbe::SourcePath(*dialog));
    if (options.output)
        ChooseFile(*dialog, seams, IDC_CHOOSE_OUTPUT, *options.output,
                   ConverterDialogProbe::OutputPath(*dialog));
    outcome.failure = ChooseCompressors(window, options);
    if (outcome.failure.empty() && options.play) {
        drive::PlayerReport report;
        outcome.failure = drive::PlayAndStop(*dialog, *options.play, options.playSeconds,
                                             options.playerScreenshot, &report);
        facts.player = drive::PlayerJson(report);
    }
    if (outcome.failure.empty()) outcome.failure = SavePictures(window, options);
    outcome.json = drive::StateJson(*dialog, seams.record, facts);
    outcome.driven = true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    drive::Seams seams;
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
