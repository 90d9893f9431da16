// "开始转换(&B)" on the real main window over a filter graph whose calls fail where the
// framework's own never do: the duration that cannot be read (and the 20-second total
// the progress then uses), the clock that cannot be removed, the seeking capabilities,
// the multiplexer's interleaving, and the run that does not start. Each case checks the
// messages in their order, whether the conversion goes on, what the window shows
// afterwards, and that every reference was dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "faulty_graph.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/probe.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/resource_ids.h"
#include "window_harness.h"

namespace {

namespace fs = std::filesystem;
using harness::G;
using Probe = ConverterDialogProbe;

constexpr int kSeconds = 30;  // longer than the 20 seconds assumed without a duration
constexpr LONGLONG kAssumedTotal = 200'000'000;

std::string Shown(ConverterDialog& d, int id) {
    CString text;
    d.GetDlgItemText(id, text);
    return text.str();
}

// The source, the output and the settings lie in the process's own folder, the current
// directory, which the file dialogs then keep.
TEST(ConversionFaults, EachFailingCallShowsItsMessagesAndTheBuildStopsOrGoesOn) {
    drive::Seams seams;
    const auto texts = [&seams] {
        std::vector<std::string> out;
        for (const auto& m : seams.record.messages) out.push_back(m.text);
        return out;
    };
    const std::string source = (fs::current_path() / "clip.mpg").string();
    fixtures::MakeLongClip(source, kSeconds);
    const std::string output = (fs::current_path() / "out.avi").string();
    const char* noDuration =
        "不能持续得到来源文件.\r\n\r\n连接是应该恰当工作但是\r\n不准确跟踪压缩.";
    // How the conversion ends: the build stops at its message, the run is refused, or the
    // build goes on and the source is converted to its end.
    enum End { Stops, Refused, Converts };
    // What the build read of the duration: nothing yet (it stopped before), the source's,
    // or none (the window then shows 0 and the progress counts on 20 seconds).
    enum Duration { NotRead, Read, Missing };
    using namespace faults;
    const struct {
        const char* name;
        unsigned faults;
        std::vector<const char*> messages;
        End end;
        Duration duration;
        bool suppressWarning = false;
    } cases[] = {
        {"a duration of 0", kZeroDuration, {noDuration}, Converts, Missing},
        {"no duration", kNoDuration, {noDuration}, Converts, Missing},
        {"no duration, warning suppressed", kNoDuration, {}, Converts, Missing, true},
        {"the clock stays", kSyncSource, {"格式事件有误!"}, Converts, Read},
        {"the clock stays, no duration",
         kSyncSource | kZeroDuration,
         {"格式事件有误!", noDuration},
         Converts,
         Missing},
        {"no seeking capabilities", kCapabilities, {"不能为输入文件读寻找方式!"}, Stops, NotRead},
        {"the clock stays, no seeking capabilities",
         kSyncSource | kCapabilities,
         {"格式事件有误!", "不能为输入文件读寻找方式!"},
         Stops,
         NotRead},
        {"interleaving mode refused", kInterleavingMode, {"不匹配方式连在一起!"}, Stops, Read},
        {"interleaving times refused",
         kInterleavingTimes,
         {"将不确定的时间连在一起!"},
         Stops,
         Read},
        {"the run does not start", kRun, {"格式转换失败!"}, Refused, Read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        faults::Plan plan;
        plan.faults = c.faults;
        faults::WrappedFramework wrapped(plan);
        std::vector<std::string> expected;
        for (const char* m : c.messages) expected.push_back(G(m));
        const char* durationText = c.duration == Read      ? "00:00:30"
                                   : c.duration == Missing ? "00:00:00"
                                                           : "";
        const DWORD elapsedAtBuild = c.duration == Read ? kSeconds : 0;
        bool handedOver = false;
        // The bar after each pass of the run loop, with the position that pass read.
        std::vector<std::pair<LONGLONG, int>> bars;

        ConverterDialog d;
        harness::RunModal(d, [&](HWND hwnd) {
            seams.fileAnswer = source;
            drive::ClickButton(hwnd, IDC_OPEN_SOURCE);
            seams.fileAnswer = output;
            drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
            d.CheckDlgButton(IDC_SUPPRESS_DURATION_WARNING,
                             c.suppressWarning ? BST_CHECKED : BST_UNCHECKED);
            seams.record.messages.clear();
            seams.record.beeps.clear();

            plan.atRun = [&] {
                // What the build left: every message it had to show, and its texts.
                handedOver = true;
                EXPECT_EQ(texts(), c.end == Refused ? std::vector<std::string>(expected.begin(),
                                                                               expected.end() - 1)
                                                    : expected);
                EXPECT_EQ(Shown(d, IDC_DURATION), durationText);
                EXPECT_EQ(Probe::ElapsedSeconds(d), elapsedAtBuild);
            };
            const auto sampleBar = [&] {
                if (plan.position) bars.emplace_back(*plan.position, Probe::Progress(d).GetPos());
            };
            plan.atWait = sampleBar;
            plan.atStop = sampleBar;
            drive::ClickButton(hwnd, IDC_START_CONVERSION);

            EXPECT_EQ(texts(), expected);
            EXPECT_EQ(handedOver, c.end != Stops);
            EXPECT_EQ(Probe::StatusBar(d).GetText(0).str(), c.end == Converts ? G("压缩完成") : "");
            EXPECT_EQ(Probe::StatusBar(d).GetText(1).str(), G("视频流与音频流正确!"));
            EXPECT_EQ(Shown(d, IDC_RESOLUTION), "128 X 160 ");
            EXPECT_EQ(Shown(d, IDC_DURATION), durationText);
            EXPECT_EQ(Probe::Progress(d).GetPos(), 0);
            EXPECT_EQ(seams.record.beeps.size(), c.end == Converts ? 1u : 0u);
            for (int id : {IDC_START_CONVERSION, IDC_PLAY_SOURCE, IDC_PLAY_OUTPUT, IDC_STOP_PLAY,
                           IDC_OPEN_SOURCE, IDC_CHOOSE_OUTPUT, IDC_COMPRESSOR_SETTINGS})
                EXPECT_TRUE(d.GetDlgItem(id)->IsWindowEnabled()) << id;
            // The handler has released the graph, the builder and the multiplexer, and
            // nothing else held on to the real graph.
            EXPECT_EQ(plan.alive, 0);
            EXPECT_EQ(plan.realGraphLeft, std::optional<ULONG>(0));
            EXPECT_EQ(seams.power->HeldInhibitors(), 0);
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });

        if (c.end != Converts) {
            EXPECT_EQ(Probe::ElapsedSeconds(d), elapsedAtBuild);
            EXPECT_TRUE(bars.empty());
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        // The progress: the position over the total the build settled on, truncated, the
        // bar full from the total on; the last pass reached the end of the source.
        ASSERT_FALSE(bars.empty());
        ASSERT_TRUE(c.duration == Missing || plan.duration);
        const double total =
            static_cast<double>(c.duration == Missing ? kAssumedTotal : *plan.duration);
        for (const auto& [position, bar] : bars)
            EXPECT_EQ(bar, std::min(100, static_cast<int>(position * 100.0 / total))) << position;
        EXPECT_EQ(bars.back().second, 100);
        EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        }));
        // The clock shows the whole seconds of the position the last pass read: the end of
        // the source.
        const LONGLONG last = bars.back().first;
        EXPECT_NEAR(static_cast<double>(last) / 1e7, kSeconds, 0.1);
        EXPECT_EQ(Probe::ElapsedSeconds(d), static_cast<DWORD>(last / 10'000'000));
        EXPECT_NEAR(fixtures::ProbeFile(output).duration, kSeconds, 0.5);
        fs::remove(output);
    }
}

}  // namespace
