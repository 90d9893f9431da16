// The main window on real Qt widgets: start-up state, the order of its initialisation,
// data exchange through Enter, keyboard inside the system's own pump, maximise refusal,
// closing with an open player, the field colours and the icon of the minimised window.
#include "ui/converter_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/mfc/qt_bridge.h"
#include "platform/skin/skin_toolkit.h"
#include "platform/vfw/mci_window.h"
#include "tesvano-drive-probe.h"
#include "ui/resource_ids.h"
#include "window_harness.h"

namespace {

using Probe = ConverterDialogProbe;

// Both events are delivered before this returns, without passing through a message loop. The
// target must survive the press, because the release goes to the same pointer.
void PressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

TEST(ConverterDialog, StartsWithActionButtonsDisabledAndEmptyFields) {
    ConverterDialog dialog;
    std::map<int, bool> enabled;
    std::map<int, CString> texts;
    CString status0, status1, caption;
    // Starts as the opposite of what is expected, so the test fails if the callback never sets it.
    bool hiddenBoxVisible = true;
    // Must list the same controls as the expected table below: an id found only there would be
    // created in the map as false and compared as if it had been read.
    const std::vector<int> ids = {1000, 1001, 1002, 1003, 1005, 1006, 1007, 1011, 1012, 1014,
                                  1015, 1016, 1017, 1019, 1020, 1021, 1022, 1023, 1025, 1026};
    const INT_PTR result = harness::RunModal(dialog, [&](HWND hwnd) {
        for (int id : ids) {
            CWnd* control = dialog.GetDlgItem(id);
            ASSERT_NE(control, nullptr) << id;
            enabled[id] = control->IsWindowEnabled();
        }
        // 1010 is read for its text only; its enabled state is not part of the table.
        for (int id : {1001, 1002, 1017, 1019, 1020, 1023, 1010})
            dialog.GetDlgItemText(id, texts[id]);
        status0 = Probe::StatusBar(dialog).GetText(0);
        status1 = Probe::StatusBar(dialog).GetText(1);
        dialog.GetWindowText(caption);
        hiddenBoxVisible = dialog.GetDlgItem(1005)->IsWindowVisible();
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    // WM_CLOSE ends the dialog with the same result as Escape.
    EXPECT_EQ(result, IDCANCEL);
    const std::map<int, bool> expected = {
        {1007, false}, {1011, false}, {1012, false}, {1014, false}, {1005, false},
        {1000, true},  {1016, true},  {1022, true},  {1021, true},  {1006, true},
        {1015, true},  {1003, true},  {1025, true},  {1026, true},  {1001, true},
        {1002, true},  {1017, true},  {1019, true},  {1020, true},  {1023, true},
    };
    for (const auto& [id, on] : expected) EXPECT_EQ(enabled[id], on) << "control " << id;
    for (const auto& [id, text] : texts) EXPECT_TRUE(text.IsEmpty()) << "field " << id;
    EXPECT_EQ(status0, CString(harness::G("请正确选择编码解码格式")));
    EXPECT_TRUE(status1.IsEmpty());
    EXPECT_EQ(caption, CString(harness::G("Tesvano视频格式转换 2.0.2.137")));
    EXPECT_FALSE(hiddenBoxVisible);
    EXPECT_FALSE(Probe::SuppressDurationWarning(dialog));
}

// Enter and Escape end the dialog in its own loop; Enter takes the controls' values
// into the fields first.
TEST(ConverterDialog, EnterTakesValuesAndEndsEscapeEnds) {
    struct Case {
        int key;
        INT_PTR result;
        BOOL saveAudioAfter;
    };
    // The box is checked in both cases. Return gives IDOK and the field becomes TRUE; Escape gives
    // IDCANCEL and the field stays FALSE although the control was checked.
    for (const Case c : {Case{Qt::Key_Return, IDOK, TRUE}, Case{Qt::Key_Escape, IDCANCEL, FALSE}}) {
        ConverterDialog dialog;
        const INT_PTR result = harness::RunModal(dialog, [&](HWND hwnd) {
            // This changes the control alone; the dialog's field follows only when the values are
            // exchanged.
            dialog.CheckDlgButton(IDC_SAVE_AUDIO, BST_CHECKED);
            // The focus is in a text field, not on a button, so it is the dialog that has to give
            // the key its meaning.
            QWidget* field = harness::Widget(::GetDlgItem(hwnd, IDC_SOURCE_PATH));
            field->setFocus();
            PressKey(field, c.key);
        });
        EXPECT_EQ(result, c.result) << c.key;
        EXPECT_EQ(Probe::SaveAudio(dialog), c.saveAudioAfter) << c.key;
    }
}

// Counts the calls and passes them on, so the dialog still ends as usual and the test can tell
// whether a key reached OnOK or OnCancel.
class CountingDialog : public ConverterDialog {
  public:
    int okCalls = 0, cancelCalls = 0;
    void OnOK() override {
        ++okCalls;
        ConverterDialog::OnOK();
    }
    void OnCancel() override {
        ++cancelCalls;
        ConverterDialog::OnCancel();
    }
};

// A conversion dispatches messages itself; there Enter and Escape belong to the focused
// control and must not end the window.
TEST(ConverterDialog, KeysInsideOwnPumpDoNotEndTheDialog) {
    CountingDialog dialog;
    // -1 means the callback never got as far as copying the counts, which differs from a count of
    // zero.
    int okInPump = -1, cancelInPump = -1;
    const INT_PTR result = harness::RunModal(dialog, [&](HWND hwnd) {
        QWidget* field = harness::Widget(::GetDlgItem(hwnd, IDC_SOURCE_PATH));
        field->setFocus();
        for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
            // Posted, not sent: PressKey would deliver the key at once and bypass the loop under
            // test. The queue takes ownership of the events, hence the plain new.
            QApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
            QApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
        }
        MSG msg;
        // The limit of 1000 passes keeps the test from hanging if the queue never runs empty.
        for (int pass = 0; pass < 1000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++pass) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        // Copied before WM_CLOSE, because closing cancels the dialog and may itself add to the
        // cancel count.
        okInPump = dialog.okCalls;
        cancelInPump = dialog.cancelCalls;
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(okInPump, 0);
    EXPECT_EQ(cancelInPump, 0);
    // The result belongs to WM_CLOSE; had Enter got through, it would be IDOK.
    EXPECT_EQ(result, IDCANCEL);
}

TEST(ConverterDialog, RefusesToMaximise) {
    ConverterDialog dialog;
    LRESULT answer = 0;
    // Both start as true, so a check that is never reached counts as a failure.
    bool zoomedBySystemCommand = true, zoomedByWindowManager = true;
    RECT before{}, after{};
    harness::RunModal(dialog, [&](HWND hwnd) {
        dialog.GetWindowRect(&before);
        answer = ::SendMessage(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        zoomedBySystemCommand = dialog.IsZoomed();
        // The second way in sets the state on the Qt widget directly, as a window manager would,
        // with no WM_SYSCOMMAND to refuse. The dialog can only undo it afterwards, so events are
        // run before looking.
        harness::Widget(hwnd)->setWindowState(Qt::WindowMaximized);
        harness::ProcessEvents();
        zoomedByWindowManager = dialog.IsZoomed();
        dialog.GetWindowRect(&after);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    // The refused command is answered with 1, where a handled WM_SYSCOMMAND usually gives 0.
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(zoomedBySystemCommand);
    EXPECT_FALSE(zoomedByWindowManager);
    // Only the size is compared, so a window that was moved but kept its size still passes.
    EXPECT_EQ(CRect(before).Width(), CRect(after).Width());
    EXPECT_EQ(CRect(before).Height(), CRect(after).Height());
}

// Each way of ending the window stops the preview player and closes it, once, while
// the main window still exists.
TEST(ConverterDialog, EndingStopsAndClosesThePlayerFirst) {
    enum class End { CloseBox, Escape, Enter };
    for (End how : {End::CloseBox, End::Escape, End::Enter}) {
        // Needed before the next line: a QWidget cannot be constructed without an application
        // object.
        harness::EnsureApplication();
        QWidget player;
        std::vector<UINT> received;
        HWND main = nullptr;
        bool mainAliveAtStop = false;
        // A bare widget stands in for the player. Its procedure records each message and answers 0
        // without acting on it, so WM_CLOSE does not touch the widget, which lives on the stack.
        mfc::bridge::SetWindowProcedure(&player,
                                        [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
                                            received.push_back(message);
                                            // Whether the main window exists has to be asked at
                                            // the moment the stop arrives; after RunModal it is
                                            // too late.
                                            if (message == MCI_STOP)
                                                mainAliveAtStop = ::IsWindow(main);
                                            return 0;
                                        });
        // Declared after the player, so the dialog is destroyed first and does not outlive the
        // window whose handle it holds.
        ConverterDialog dialog;
        harness::RunModal(dialog, [&](HWND hwnd) {
            main = hwnd;
            // The handle is put straight into the dialog's field, so no film needs to be opened.
            Probe::PlayerWindow(dialog) = mfc::bridge::HwndFromWidget(&player);
            QWidget* field = harness::Widget(::GetDlgItem(hwnd, IDC_SOURCE_PATH));
            field->setFocus();
            if (how == End::CloseBox) ::SendMessage(hwnd, WM_CLOSE, 0, 0);
            if (how == End::Escape) PressKey(field, Qt::Key_Escape);
            if (how == End::Enter) PressKey(field, Qt::Key_Return);
        });
        // Comparing the whole list checks three things at once: stop before close, each sent once,
        // and no other message to the player.
        EXPECT_EQ(received, (std::vector<UINT>{MCI_STOP, WM_CLOSE})) << static_cast<int>(how);
        EXPECT_TRUE(mainAliveAtStop) << static_cast<int>(how);
        // The handle must be cleared, so that nothing later is sent to a player already closed.
        EXPECT_EQ(Probe::PlayerWindow(dialog), nullptr);
        EXPECT_TRUE(Probe::StopRequested(dialog));
    }
}

// Largest green component among pixels whose red and blue are zero.
int PureGreenMax(const QImage& image, const RECT& r) {
    // Stays -1 when no pixel qualifies. Black has no green and does not count, so -1 means not one
    // pure green pixel, which is what the path fields expect.
    int best = -1;
    // Two pixels on each side are left out to keep the border from counting. A field four pixels
    // wide or high, or less, therefore gives -1.
    for (int y = r.top + 2; y < r.bottom - 2; ++y)
        for (int x = r.left + 2; x < r.right - 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() == 0 && c.blue() == 0 && c.green() > 0) best = std::max(best, c.green());
        }
    return best;
}

TEST(ConverterDialog, InformationFieldsGreenOnBlackPathsOnWhite) {
    ConverterDialog dialog;
    QImage picture;
    std::map<int, RECT> rects;
    harness::RunModal(dialog, [&](HWND hwnd) {
        // All six fields get the same text, so a difference in colour can only come from the
        // field.
        for (int id : {1017, 1019, 1020, 1023, 1001, 1002}) {
            ::SetWindowText(::GetDlgItem(hwnd, id), "88:88");
            rects[id] = harness::ChildRect(hwnd, id);
        }
        // Lets the new texts be painted before the picture is taken.
        harness::ProcessEvents();
        picture = harness::Grab(hwnd);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    ASSERT_FALSE(picture.isNull());
    for (int id : {1017, 1019, 1020, 1023}) {
        const RECT& r = rects[id];
        // Background at the right end of the field, away from the text.
        EXPECT_EQ(picture.pixelColor(r.right - 5, (r.top + r.bottom) / 2), QColor(0, 0, 0)) << id;
        // Smoothed edges of green text on black are darker greens with red and blue still zero: a
        // half covered pixel gives about 125. The maximum picks the fully covered ones, so it
        // equals the text colour exactly.
        EXPECT_EQ(PureGreenMax(picture, r), 250) << id;
    }
    for (int id : {1001, 1002}) {
        const RECT& r = rects[id];
        EXPECT_EQ(picture.pixelColor(r.right - 5, (r.top + r.bottom) / 2), QColor(255, 255, 255))
            << id;
        EXPECT_EQ(PureGreenMax(picture, r), -1) << id;
    }
}

// Minimised, the window paints its icon at ((w - 32 + 1) / 2, (h - 32 + 1) / 2).
// Restored, it paints no icon there.
TEST(ConverterDialog, MinimisedWindowShowsItsIconCentred) {
    ConverterDialog dialog;
    QImage picture, restored;
    RECT client{};
    harness::RunModal(dialog, [&](HWND hwnd) {
        restored = harness::GrabOwnPainting(hwnd);
        dialog.ShowWindow(SW_MINIMIZE);
        harness::ProcessEvents();
        // Taken while minimised, since the icon's place is worked out from the client area of that
        // moment.
        dialog.GetClientRect(&client);
        // A minimised window shows no controls; only its own painting counts here.
        picture = harness::GrabOwnPainting(hwnd);
        dialog.ShowWindow(SW_RESTORE);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    ASSERT_FALSE(picture.isNull());
    // With the variable set to a folder, the picture is kept there for inspection; the outcome of
    // the test does not depend on it.
    if (const char* dump = std::getenv("TESVANO_TEST_DUMP"))
        picture.save(QString(dump) + "/minimised.png");
    const QImage icon = mfc::bridge::IconFromHandle(Probe::MainIcon(dialog))
                            .pixmap(32, 32)
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
    // An icon may supply a smaller pixmap than the one asked for, and the loop below reads a full
    // 32 x 32.
    ASSERT_EQ(icon.width(), 32);
    // The integer division rounds an odd remainder up: a client width of 160 gives 129 / 2 = 64,
    // and 161 gives 130 / 2 = 65.
    const int x0 = (CRect(client).Width() - 32 + 1) / 2;
    const int y0 = (CRect(client).Height() - 32 + 1) / 2;
    int opaque = 0, matching = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor want = icon.pixelColor(x, y);
            // Partly transparent pixels are mixed with the background and have no fixed colour to
            // compare, so only fully opaque ones count.
            if (want.alpha() != 255) continue;
            ++opaque;
            const QColor got = picture.pixelColor(x0 + x, y0 + y);
            // Each channel may differ by 2, which allows for rounding in colour conversion but not
            // for another colour.
            if (std::abs(got.red() - want.red()) <= 2 &&
                std::abs(got.green() - want.green()) <= 2 &&
                std::abs(got.blue() - want.blue()) <= 2)
                ++matching;
        }
    // Guards the comparison below, which would hold as 0 == 0 for an empty icon. More than 200 of
    // the 1024 pixels must be opaque.
    ASSERT_GT(opaque, 200);
    EXPECT_EQ(matching, opaque);
}

}  // namespace

namespace {

// What the window has and has not done yet when its icons are set (step 5 of the
// initialisation) and when its initialisation has ended.
struct Moment {
    bool seen = false;
    COLORREF freeSpaceBack = 0;
    bool linkAttached = false;
    // -1 stands for never read, as opposed to 0 for a list that exists but is empty.
    int videoEntries = -1, audioEntries = -1;
    BOOL startEnabled = FALSE;
    std::string status0;
    // Stays invalid as long as the window has no such property.
    QVariant skinObject;
};

// Takes two snapshots of itself with the same Note: one from an event filter when the window icon
// first changes, in the middle of the initialisation, and one when WM_INITDIALOG has been handled.
// Comparing them shows on which side of the icons a step ran.
class WatchedDialog : public ConverterDialog {
  public:
    WatchedDialog() {
        // The window is announced when it is created, before its initialisation: watch it
        // for its icon from then on.
        cookie_ = mfc::bridge::AddWindowCreationListener([this](HWND hwnd) {
            // The listener is told of every new window, so the dialog picks out its own by the
            // object attached to the handle.
            if (CWnd::FromHandlePermanent(hwnd) == this)
                harness::Widget(hwnd)->installEventFilter(&iconWatch_);
        });
    }
    // The listener holds a pointer to this object and must be gone before the object is.
    ~WatchedDialog() override { mfc::bridge::RemoveWindowCreationListener(cookie_); }
    Moment atIcon, afterInit;

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The base class goes first: when it returns from WM_INITDIALOG the whole initialisation
        // has run, and only then is the state noted.
        const LRESULT result = ConverterDialog::WindowProc(message, wParam, lParam);
        if (message == WM_INITDIALOG) Note(afterInit);
        return result;
    }

  private:
    struct IconWatch : QObject {
        explicit IconWatch(WatchedDialog* o) : owner(o) {}
        WatchedDialog* owner;
        bool eventFilter(QObject*, QEvent* event) override {
            // Only the first change is noted. A second one would overwrite the snapshot with a
            // later state.
            if (event->type() == QEvent::WindowIconChange && !owner->atIcon.seen)
                owner->Note(owner->atIcon);
            // The filter only watches; returning true would keep the event from the window.
            return false;
        }
    };

    void Note(Moment& m) {
        m.seen = true;
        // The cast is unchecked, so the control must already be attached to its CMyEdit when Note
        // runs.
        m.freeSpaceBack = ConverterDialogProbe::BackColor(*static_cast<CMyEdit*>(
            CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, IDC_FREE_SPACE))));
        m.linkAttached = ConverterDialogProbe::SponsorLink(*this).m_hWnd != nullptr;
        m.videoEntries = ConverterDialogProbe::VideoList(*this).GetCount();
        m.audioEntries = ConverterDialogProbe::AudioList(*this).GetCount();
        m.startEnabled = ::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_START_CONVERSION));
        m.status0 = ConverterDialogProbe::StatusBar(*this).GetText(0).GetString();
        m.skinObject = harness::Widget(m_hWnd)->property("skinObject");
    }

    // Destroyed before the base class part of the dialog; Qt then drops it from the widget's
    // filters by itself.
    IconWatch iconWatch_{this};
    int cookie_ = 0;
};

}  // namespace

// The initialisation's steps in their order: colours and the sponsor link before the
// icons; the compressor lists, the disabled action buttons and the status text after
// them; the skin's "MainFrame" last of all, once the window is complete.
TEST(ConverterDialog, InitialisationRunsItsStepsInOrder) {
    // Copying fails if the target exists, so the file has to be removed at the end or the next run
    // in the same folder stops here.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESVANO_BUILD_DIR_DEFAULT "/Velodrix.dll"),
                            QStringLiteral("order-skin.dll")));
    // The skin is loaded before the dialog is created, so that the initialisation finds one to
    // apply.
    SkinToolkitStart(nullptr, "", nullptr, nullptr);
    ASSERT_TRUE(SkinToolkitLoadFile("order-skin.dll"));
    WatchedDialog dialog;
    // The window is closed at once: both snapshots are taken before the callback runs.
    harness::RunModal(dialog, [](HWND hwnd) { ::SendMessage(hwnd, WM_CLOSE, 0, 0); });
    SkinToolkitStop();
    QFile::remove(QStringLiteral("order-skin.dll"));

    const Moment& icon = dialog.atIcon;
    ASSERT_TRUE(icon.seen);
    EXPECT_EQ(icon.freeSpaceBack, RGB(0, 0, 0));
    EXPECT_TRUE(icon.linkAttached);
    // 0 and not -1: the list control can already be asked, but nothing has been filled in.
    EXPECT_EQ(icon.videoEntries, 0);
    EXPECT_EQ(icon.audioEntries, 0);
    EXPECT_TRUE(icon.startEnabled);
    EXPECT_EQ(icon.status0, "");
    EXPECT_FALSE(icon.skinObject.isValid());

    const Moment& end = dialog.afterInit;
    ASSERT_TRUE(end.seen);
    // The number of compressors is left open; it only has to have grown from the 0 seen at the
    // icons.
    EXPECT_GT(end.videoEntries, 0);
    EXPECT_GT(end.audioEntries, 0);
    EXPECT_FALSE(end.startEnabled);
    EXPECT_EQ(end.status0, harness::G("请正确选择编码解码格式"));
    EXPECT_EQ(end.skinObject.toString(), "MainFrame");
}
