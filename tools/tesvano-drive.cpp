// tesvano-drive: runs the real main window headless, as the program's entry does, with
// the platform seams installed, and prints the window's state as one JSON object.
//
//   tesvano-drive [--screenshot FILE.png] [--about [FILE.png]]
//
// --screenshot saves a picture of the main window; --about opens the About box through
// "相关帮助(&H)" and saves its picture instead (to FILE.png, or to the --screenshot
// file). The conversion's options (--source, --output, --video, --audio, --save-audio,
// --shutdown, --free-bytes) join the steps list of Drive() when the conversion exists.
// Exit status: 0 when the window was driven to its end, 1 when it could not be driven,
// 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/mfc/afxwin.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "tesvano-drive-state.h"
#include "ui/resource_ids.h"

namespace {

struct Options {
    std::optional<std::string> screenshot;
    bool about = false;
    std::optional<std::string> aboutFile;
};

void Usage(const char* why) {
    std::fprintf(stderr,
                 "tesvano-drive: %s\n"
                 "usage: tesvano-drive [--screenshot FILE.png] [--about [FILE.png]]\n",
                 why);
}

std::optional<Options> Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--screenshot") {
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

// The steps, run inside the main window's modal loop once it is initialised and shown.
void Drive(HWND window, const Options& options, drive::Seams& seams, Outcome& outcome) {
    auto* dialog = dynamic_cast<ConverterDialog*>(CWnd::FromHandlePermanent(window));
    if (!dialog) {
        outcome.failure = "the main window has no ConverterDialog";
        return;
    }
    drive::RunFacts facts;
    if (options.about) {
        const std::string file = options.aboutFile ? *options.aboutFile : *options.screenshot;
        bool shown = false, saved = false;
        drive::WhenShown(IsA<AboutDialog>, [&](HWND about) {
            shown = true;
            saved = drive::SaveScreenshot(about, file);
            ::SendMessage(about, WM_COMMAND, IDOK, 0);
        });
        drive::ClickButton(window, IDC_RELATED_HELP);
        if (!shown)
            outcome.failure = "the About box did not open";
        else if (!saved)
            outcome.failure = "could not save " + file;
    } else if (options.screenshot && !drive::SaveScreenshot(window, *options.screenshot)) {
        outcome.failure = "could not save " + *options.screenshot;
    }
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
