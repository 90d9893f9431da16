// The conversion clock, the disk watch, the shut-down box and the power-off on the real
// main window, over the free-space seam and a recording power backend; the figures as
// plain functions; the logind backend where there is no bus; the sleep inhibitor.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "monitor/clock_figures.h"
#include "monitor/sleep_inhibitor.h"
#include "platform/win32/power.h"
#include "settings_folder.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/resource_ids.h"
#include "window_harness.h"

namespace {

using harness::G;
using Probe = ConverterDialogProbe;
using win32::power::Permission;

// Checks the clock and free-space figures, first as plain functions and then through a real
// window, followed by the shut-down box, the power-off and the sleep lock. The window tests send
// WM_TIMER by hand instead of waiting, set fields that a tick reads beforehand, and look at the
// controls, the stop flag and the recorded messages afterwards. The power tests swap a shared
// backend, so the order of installing and restoring it matters.
TEST(ClockFigures, LimitTextsAndClock) {
    const struct {
        ULONGLONG bytes;
        bool low;
        const char* text;
    } space[] = {
        {52428800, false, "0.049GB"},
        {52428799, true, "0.049GB"},
        {0, true, "0.000GB"},
        {5ULL << 30, false, "5.000GB"},
        {(3ULL << 40) + (1ULL << 29), false, "3072.500GB"},
    };
    // The limit is 52428800 bytes, 50 times 2^20, and only less than that is low. A GB is 2^30
    // bytes, so the limit itself is 0.0488, shown as 0.049GB; 3 times 2^40 plus 2^29 reads
    // 3072.500GB, with no larger unit.
    for (const auto& c : space) {
        EXPECT_EQ(IsLowOnSpace(c.bytes), c.low) << c.bytes;
        EXPECT_EQ(FreeSpaceText(c.bytes), c.text) << c.bytes;
    }
    const struct {
        DWORD seconds;
        const char* text;
    } clock[] = {{0, "0:0:0"},
                 {3725, "1:2:5"},
                 {59, "0:0:59"},
                 {86400, "24:0:0"},
                 {4294967295u, "1193046:28:15"}};
    // Hours do not wrap at a day and nothing is padded. 4294967295 seconds, the largest DWORD, are
    // 1193046 hours with 1695 seconds over, which are 28 minutes and 15 seconds.
    for (const auto& c : clock) EXPECT_EQ(ClockText(c.seconds), c.text) << c.seconds;
}

// The run's share and time left as the title shows them: the pace so far carried on to
// the end, nothing before a second has passed or anything has been converted, and the
// share held below 100 while the run still goes on.
TEST(ClockFigures, ShareAndTimeLeftOfARun) {
    constexpr LONGLONG kSecond = 10000000;
    const struct {
        ULONGLONG elapsedMs;
        LONGLONG position, total;
        int share;
        std::optional<DWORD> left;
        const char* title;
    } cases[] = {
        {10000, 25 * kSecond, 100 * kSecond, 25, 30, "25% 剩余0:00:30 - T"},
        {2000, 1 * kSecond, 7200 * kSecond, 0, 14398, "0% 剩余3:59:58 - T"},
        {999, 50 * kSecond, 100 * kSecond, 50, std::nullopt, "50% - T"},
        {5000, 0, 100 * kSecond, 0, std::nullopt, "0% - T"},
        // Past a total that was only an estimate (20 s for a source without a length).
        {30000, 25 * kSecond, 20 * kSecond, 99, std::nullopt, "99% - T"},
        {30000, 5 * kSecond, 0, 0, std::nullopt, "0% - T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ShareDone(c.position, c.total), c.share);
        const std::optional<DWORD> left = SecondsLeft(c.elapsedMs, c.position, c.total);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(RunTitle("T", c.share, left), G(c.title));
    }
}

// The window with recording seams and a settings folder of its own.
class MonitorTest : public ::testing::Test {
  protected:
    void WithWindow(const std::function<void(HWND)>& steps) {
        harness::RunModal(dialog, [&](HWND hwnd) {
            steps(hwnd);
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : seams.record.messages) out.push_back(m.text);
        return out;
    }
    std::string Shown(int id) {
        CString text;
        dialog.GetDlgItemText(id, text);
        return text.str();
    }

    // Declared before the dialog, as are the seams, so both exist before it is built and outlast
    // it.
    codecstest::SettingsFolder settings;
    drive::Seams seams;
    ConverterDialog dialog;
};

TEST_F(MonitorTest, EachTickShowsClockAndSpaceAndALowDiskStopsTheRun) {
    const struct {
        std::optional<ULONGLONG> free;  // nullopt: the query fails (no such folder)
        DWORD position;
        const char* freeText;  // after the tick
        const char* clock;
        bool stop;
        std::vector<std::string> messages;
    } ticks[] = {
        {5ULL << 30, 3725, "5.000GB", "1:2:5", false, {}},
        {52428800, 1, "0.049GB", "0:0:1", false, {}},
        // A failed query keeps the last figure and stops nothing; the clock goes on.
        {std::nullopt, 2, "0.049GB", "0:0:2", false, {}},
        // Low: the fields keep the previous tick's values.
        {52428799, 3, "0.049GB", "0:0:2", true, {G("保存视频文件的硬盘已无空间了!!")}},
    };
    WithWindow([&](HWND hwnd) {
        // The ticks share one window and depend on their order: the third and fourth expect
        // figures left by the ones before.
        for (const auto& t : ticks) {
            seams.freeBytes = t.free;
            const std::string folder = t.free ? settings.Path().string() : "/nonexistent/folder";
            // Copied into the window's own 200-byte field, so the folder with its terminator has
            // to fit.
            std::strcpy(Probe::WorkingFolder(dialog), folder.c_str());
            seams.record.messages.clear();
            Probe::StopRequested(dialog) = FALSE;
            Probe::ElapsedSeconds(dialog) = t.position;
            ::SendMessage(hwnd, WM_TIMER, ConverterDialog::kClockTimer, 0);
            EXPECT_EQ(Shown(IDC_FREE_SPACE), t.freeText) << t.position;
            // At the low tick 52428799 bytes would also read 0.049GB, so the clock, still 0:0:2
            // and not 0:0:3, is what shows that the fields were left alone.
            EXPECT_EQ(Shown(IDC_ELAPSED), t.clock) << t.position;
            EXPECT_EQ(Probe::StopRequested(dialog), t.stop ? TRUE : FALSE) << t.position;
            EXPECT_EQ(Texts(), t.messages) << t.position;
        }
    });
}

TEST_F(MonitorTest, BeforeAnyFigureAFailedQueryShowsNoNumber) {
    WithWindow([&](HWND hwnd) {
        std::strcpy(Probe::WorkingFolder(dialog), "/nonexistent/folder");
        ::SendMessage(hwnd, WM_TIMER, ConverterDialog::kClockTimer, 0);
        EXPECT_EQ(Shown(IDC_FREE_SPACE), "");
        EXPECT_EQ(Shown(IDC_ELAPSED), "0:0:0");
        EXPECT_FALSE(Probe::StopRequested(dialog));
    });
    EXPECT_TRUE(Texts().empty());
}

TEST_F(MonitorTest, TheShutDownBoxSaysWhatWillHappen) {
    WithWindow([&](HWND hwnd) {
        drive::ClickCheckBox(hwnd, IDC_AUTO_SHUTDOWN);
        EXPECT_EQ(Probe::ShutdownWhenDone(dialog), TRUE);
        drive::ClickCheckBox(hwnd, IDC_AUTO_SHUTDOWN);
        EXPECT_EQ(Probe::ShutdownWhenDone(dialog), FALSE);
    });
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{G("视频转换完后,系统将自动关闭,请提前保存好你的资料!"),
                                        G("取消自动关闭系统设置!")}));
    // Ticking the box sets a flag and warns; it asks for no power-off by itself.
    EXPECT_EQ(seams.power->powerOffRequests, 0);
}

TEST(ShutDownSystem, PowersOffOnlyWhereTheUserMay) {
    const struct {
        const char* name;
        bool installed, reachable;
        Permission permission;
        std::vector<std::string> messages;
        int powerOffs;
    } cases[] = {
        {"may", true, true, Permission::Yes, {}, 1},
        {"only after a password", true, true, Permission::Challenge, {G("无法关机")}, 0},
        {"may not", true, true, Permission::No, {G("无法关机")}, 0},
        {"cannot tell", true, true, Permission::NotAvailable, {G("无法关机")}, 0},
        {"no system bus", true, false, Permission::Yes, {G("无法打开存取命令")}, 0},
        {"no backend", false, true, Permission::Yes, {G("无法打开存取命令")}, 0},
    };
    // A permission other than Yes is refused, one that needs a password included. The two cases
    // without a usable backend have Permission::Yes, so their different message shows that
    // reaching the backend is settled before the permission counts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive::Seams local;
        local.power->reachable = c.reachable;
        local.power->permission = c.permission;
        // Comes after the seams, which install their own backend, or the removal would be undone.
        if (!c.installed) win32::power::SetBackend(nullptr);
        ConverterDialog d;
        harness::RunModal(d, [&](HWND hwnd) {
            d.ShutDownSystem();
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
        std::vector<std::string> texts;
        for (const auto& m : local.record.messages) texts.push_back(m.text);
        EXPECT_EQ(texts, c.messages);
        EXPECT_EQ(local.power->powerOffRequests, c.powerOffs);
    }
}

TEST(LogindBackend, WithoutABusNothingIsReachableAndNoLockIsTaken) {
    // A private bus address that cannot exist: the system's own bus is never asked.
    auto backend = win32::power::MakeLogindBackend("unix:path=/nonexistent/tesvano-test-bus");
    harness::EnsureApplication();
    EXPECT_FALSE(backend->Reachable());
    EXPECT_EQ(backend->CanPowerOff(), Permission::NotAvailable);
    // Zero is the key that stands for no lock taken.
    EXPECT_EQ(backend->Inhibit("sleep:idle", "test", "x", "block"), 0);
    backend->Release(1);  // unknown keys are ignored
}

TEST(SleepInhibitor, HoldsALogindStyleLockWhileItLives) {
    auto recorder = std::make_shared<win32::power::RecordingBackend>();
    // The earlier backend is kept and put back at the end, because later tests in the process
    // share the setting.
    auto previous = win32::power::SetBackend(recorder);
    {
        SleepInhibitor awake;
        ASSERT_EQ(recorder->inhibitors.size(), 1u);
        EXPECT_EQ(recorder->HeldInhibitors(), 1);
        const auto& lock = recorder->inhibitors[0];
        EXPECT_EQ(lock.what, "sleep:idle");
        EXPECT_EQ(lock.mode, "block");
        EXPECT_EQ(lock.why, "转换视频");  // UTF-8 on the bus
        EXPECT_FALSE(lock.who.empty());
        // Released by hand while the object still lives, so the lock can end before the scope
        // does.
        awake.Release();
        EXPECT_EQ(recorder->HeldInhibitors(), 0);
    }
    // Where no lock can be taken there is none, and nothing complains.
    recorder->inhibitorAvailable = false;
    { SleepInhibitor awake; }
    win32::power::SetBackend(nullptr);
    { SleepInhibitor awake; }
    // The recorder keeps entries for released locks too, so a count of one means neither later
    // attempt added any.
    EXPECT_EQ(recorder->inhibitors.size(), 1u);
    win32::power::SetBackend(previous);
}

}  // namespace
