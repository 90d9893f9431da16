// Window handles of every kind of window the program makes: once a window is destroyed
// its handle names nothing, and every call with it does nothing or fails, even while a
// new window of the same kind, made at once, may hold the old one's place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/mfc/afx_filedialog.h"
#include "platform/mfc/qt_bridge.h"
#include "platform/vfw/compressor_chooser.h"
#include "platform/vfw/mci_window.h"
#include "platform/vfw/player_facts.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/about_dialog.h"
#include "ui/converter_dialog.h"
#include "window_harness.h"

namespace {

// Opens one window of a kind, calls `whileOpen` while it is up, closes it and returns the
// handles it had: the window's and some of its controls'.
using Opener = std::function<std::vector<HWND>(const std::function<void()>& whileOpen)>;

template <typename T>
T* As(HWND hwnd) {
    return qobject_cast<T*>(mfc::bridge::WidgetFromHwnd(hwnd));
}

std::vector<HWND> MainDialog(const std::function<void()>& whileOpen) {
    ConverterDialog dialog;
    std::vector<HWND> handles;
    harness::RunModal(dialog, [&](HWND hwnd) {
        handles.push_back(hwnd);
        // Push buttons, a check box, edits, lists and the status bar.
        for (int id : {1000, 1001, 1003, 1005, 1016, 1022}) handles.push_back(GetDlgItem(hwnd, id));
        handles.push_back(ConverterDialogProbe::StatusBar(dialog).m_hWnd);
        whileOpen();
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    return handles;
}

std::vector<HWND> About(const std::function<void()>& whileOpen) {
    AboutDialog about;
    std::vector<HWND> handles;
    harness::RunModal(about, [&](HWND hwnd) {
        handles = {hwnd, GetDlgItem(hwnd, IDOK)};
        whileOpen();
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    return handles;
}

std::vector<HWND> MessageBox(const std::function<void()>& whileOpen) {
    std::vector<HWND> handles;
    drive::WhenShown([](HWND h) { return As<QMessageBox>(h) != nullptr; },
                     [&](HWND h) {
                         handles.push_back(h);
                         whileOpen();
                         As<QMessageBox>(h)->buttons().front()->click();
                     });
    AfxMessageBox(harness::G("文件名太短!").c_str());
    return handles;
}

std::vector<HWND> FileDialog(const std::function<void()>& whileOpen) {
    std::vector<HWND> handles;
    drive::WhenShown([](HWND h) { return As<QFileDialog>(h) != nullptr; },
                     [&](HWND h) {
                         handles.push_back(h);
                         whileOpen();
                         As<QFileDialog>(h)->reject();
                     });
    CFileDialog dialog(TRUE);
    dialog.DoModal();
    return handles;
}

std::vector<HWND> Player(const std::function<void()>& whileOpen) {
    // A file that cannot be played still gives the window.
    const HWND player = MCIWndCreateA(nullptr, nullptr, WS_VISIBLE | WS_SYSMENU, "none.avi");
    std::vector<HWND> handles{player};
    whileOpen();
    MCIWndDestroy(player);
    return handles;
}

std::vector<HWND> Chooser(const std::function<void()>& whileOpen) {
    std::vector<HWND> handles;
    drive::WhenWidgetShown(vfw::kChooserObjectName, [&](QWidget* chooser) {
        handles.push_back(mfc::bridge::HwndFromWidget(chooser));
        whileOpen();
        static_cast<QDialog*>(chooser)->reject();
    });
    COMPVARS record{};
    record.cbSize = sizeof(COMPVARS);
    ICCompressorChoose(nullptr, 0, nullptr, nullptr, &record, nullptr);
    return handles;
}

// What every call with a handle whose window has gone must do: nothing.
void ExpectNamesNothing(HWND h, const std::string& what) {
    EXPECT_FALSE(IsWindow(h)) << what;
    EXPECT_EQ(mfc::bridge::WidgetFromHwnd(h), nullptr) << what;
    EXPECT_EQ(CWnd::FromHandle(h), nullptr) << what;
    EXPECT_STREQ(mfc::bridge::WindowClassName(h), "") << what;
    char text[32] = {};
    EXPECT_EQ(GetWindowText(h, text, sizeof text), 0) << what;
    EXPECT_EQ(SendMessage(h, WM_GETTEXTLENGTH, 0, 0), 0) << what;
    EXPECT_FALSE(SetWindowText(h, "x")) << what;
    EXPECT_FALSE(IsWindowEnabled(h)) << what;
    EXPECT_FALSE(ShowWindow(h, SW_SHOW)) << what;
    EXPECT_FALSE(InvalidateRect(h, nullptr, TRUE)) << what;
    EXPECT_EQ(GetDlgCtrlID(h), 0) << what;
    EXPECT_EQ(GetParent(h), nullptr) << what;
    EXPECT_FALSE(DestroyWindow(h)) << what;
    vfw::PlayerFacts facts;
    EXPECT_FALSE(vfw::GetPlayerFacts(h, &facts)) << what;
}

TEST(WindowHandles, AHandleOfAnyKindOfWindowNamesNothingOnceItsWindowIsGone) {
    const struct {
        const char* kind;
        Opener open;
    } kinds[] = {
        {"main dialog", MainDialog}, {"About box", About},      {"message box", MessageBox},
        {"file dialog", FileDialog}, {"player window", Player}, {"chooser", Chooser},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        std::vector<HWND> gone;
        auto expectGone = [&](const char* when) {
            for (HWND h : gone) ExpectNamesNothing(h, std::string(k.kind) + ", " + when);
        };
        const auto live = [](const std::vector<HWND>& handles) {
            for (HWND h : handles) {
                EXPECT_TRUE(IsWindow(h));
                EXPECT_NE(mfc::bridge::WidgetFromHwnd(h), nullptr);
            }
        };
        std::vector<HWND> first;
        first = k.open([&] { live(first); });
        ASSERT_FALSE(first.empty());
        gone = first;
        expectGone("after it closed");
        // The next window of the kind comes at once, before the event loop has taken the
        // first one's widgets away; the one after comes once they are gone, and may take
        // their places in the table.
        std::vector<HWND> second;
        second = k.open([&] {
            live(second);
            expectGone("while the next is open");
        });
        gone.insert(gone.end(), second.begin(), second.end());
        expectGone("after the next closed");
        harness::ProcessEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<HWND> third;
        third = k.open([&] {
            live(third);
            expectGone("once the old widgets are gone");
        });
        const std::set<HWND> distinct(gone.begin(), gone.end());
        EXPECT_EQ(distinct.size(), gone.size()) << "handles are never handed out twice";
        for (HWND h : third) EXPECT_EQ(distinct.count(h), 0u);
        gone.insert(gone.end(), third.begin(), third.end());
        expectGone("after the last closed");
    }
}

}  // namespace
