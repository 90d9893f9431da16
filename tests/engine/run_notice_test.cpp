// The notice at the end of a run on a desktop whose notifications take actions (a
// stand-in desktop on a private session bus): it offers "打开文件夹" and "播放", and a
// press on either, made on the desktop, opens the output's folder through the shell or
// plays the output in the program's player. The next run's notice replaces it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "platform/win32/codepage.h"
#include "private_bus.h"
#include "settings_folder.h"
#include "tests/fixtures/fixtures.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/resource_ids.h"
#include "window_harness.h"

namespace {

namespace fs = std::filesystem;
using Probe = ConverterDialogProbe;

// Lets the window's loop run until `done`, at most 20 s (a bound on a hang only).
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

TEST(RunNotice, TheNoticesButtonsOpenTheFolderAndPlayTheFile) {
    harness::EnsureApplication();
    QTemporaryDir busFolder;
    private_bus::SessionBus bus(busFolder.path());
    ASSERT_TRUE(bus.Ready()) << "no private session bus";
    // Before the process's first use of the bus, which it keeps.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());

    codecstest::SettingsFolder settings;
    drive::Seams seams;
    const fs::path folder = settings.Path() / "films";
    fs::create_directories(folder);
    const std::string source = (folder / "clip.avi").string();
    fs::copy_file(fixtures::Path("clip.avi"), source);
    const std::string output = (folder / "out.avi").string();
    const fs::path cwd = fs::current_path();

    ConverterDialog dialog;
    bool playerOpened = false;
    harness::RunModal(dialog, [&](HWND hwnd) {
        seams.fileAnswer = source;
        drive::ClickButton(hwnd, IDC_OPEN_SOURCE);
        seams.fileAnswer = output;
        drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
        drive::ClickButton(hwnd, IDC_START_CONVERSION);
        ASSERT_TRUE(bus.WaitForCount("notify", 1));
        const QJsonObject notice = bus.Events("notify").first();
        EXPECT_EQ(notice["actions"].toArray(), QJsonArray({"0", QString::fromUtf8("打开文件夹"),
                                                           "1", QString::fromUtf8("播放")}));

        bus.Invoke(notice["id"].toInt(), "0");
        EXPECT_TRUE(WaitFor([&] { return !seams.record.shellOpens.empty(); }));
        ASSERT_EQ(seams.record.shellOpens.size(), 1u);
        EXPECT_EQ(seams.record.shellOpens[0].operation, "open");
        EXPECT_EQ(fs::path(seams.record.shellOpens[0].file), folder / "");

        EXPECT_EQ(Probe::PlayerWindow(dialog), nullptr);
        bus.Invoke(notice["id"].toInt(), "1");
        playerOpened = WaitFor([&] { return ::IsWindow(Probe::PlayerWindow(dialog)); });
        CString caption;
        if (playerOpened) CWnd::FromHandle(Probe::PlayerWindow(dialog))->GetWindowText(caption);
        EXPECT_NE(caption.str().find("out.avi"), std::string::npos) << caption.str();
        drive::ClickButton(hwnd, IDC_STOP_PLAY);

        // The next run's notice takes the place of this one, so that no button of a
        // notice left on the desktop acts on a file it does not name.
        seams.fileAnswer = (folder / "second.avi").string();
        drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
        drive::ClickButton(hwnd, IDC_START_CONVERSION);
        ASSERT_TRUE(bus.WaitForCount("notify", 2));
        const QJsonObject next = bus.Events("notify")[1];
        EXPECT_EQ(next["body"].toString(), "second.avi");
        EXPECT_EQ(next["replaces"].toInt(), notice["id"].toInt());
        bus.Invoke(next["id"].toInt(), "1");
        EXPECT_TRUE(WaitFor([&] { return ::IsWindow(Probe::PlayerWindow(dialog)); }));
        caption.Empty();
        if (::IsWindow(Probe::PlayerWindow(dialog)))
            CWnd::FromHandle(Probe::PlayerWindow(dialog))->GetWindowText(caption);
        EXPECT_NE(caption.str().find("second.avi"), std::string::npos) << caption.str();
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(playerOpened);
    fs::current_path(cwd);
}

}  // namespace
