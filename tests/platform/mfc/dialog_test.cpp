// Modal dialogs on real Qt windows: sizing from the font, the modal loop and its end,
// the keyboard rules inside the dialog's own loop and inside the system's own pump,
// the maximise command's default, closing, creation and message-table dispatch.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <chrono>
#include <vector>

#include "mfc_test_support.h"

using mfc_test::G;
using mfc_test::Item;
using mfc_test::Soon;
using mfc_test::Widget;

namespace {

// Template without a default button: Enter in its edit field ends the dialog through OnOK, while
// Enter on its focused push button gives that button's command. Tests with their own expectations
// about Enter pick between this id and the next.
constexpr UINT kDialog = 9001;
constexpr UINT kDialogWithDefault = 9002;
// Set on an item to have it start shown. The button with id 105 leaves it out, which is what makes
// it start hidden.
constexpr DWORD kVisible = WS_VISIBLE;

// Registers both templates under their ids, which is how Probe's constructor names them. It must
// run before the first DoModal; an id without a template makes DoModal return -1.
void RegisterTemplates() {
    using mfc::ControlKind;
    // Positions and sizes are in dialog units, not pixels: four horizontal units make one average
    // character width and eight vertical units one character height. The order of the items
    // matters too, since a test expects the controls to be created in this order.
    mfc::DialogTemplate t{
        kDialog,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_MODALFRAME,
        WS_EX_APPWINDOW,
        0,
        0,
        200,
        100,
        G("测试窗口"),
        G("宋体"),
        9,
        {
            {101, ControlKind::Edit, "", kVisible | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 8, 7,
             100, 14},
            {102, ControlKind::ComboDropDownList, "", kVisible | WS_TABSTOP | WS_VSCROLL, 8, 27,
             100, 60},
            {103, ControlKind::CheckBox, G("保存音频流"), kVisible | WS_TABSTOP, 8, 45, 68, 10},
            {104, ControlKind::PushButton, G("开始转换(&B)"), kVisible | WS_TABSTOP, 120, 7, 58,
             14},
            {105, ControlKind::PushButton, G("隐藏"), WS_DISABLED, 120, 27, 58, 14},
            {-1, ControlKind::StaticLeft, G("标签"), kVisible, 8, 60, 50, 10},
        }};
    mfc::RegisterDialogTemplate(t);
    // The second template repeats the first, so the control ids stay the same in both. It drops
    // the extended style and adds a button with id 1, which is IDOK, as the default.
    mfc::DialogTemplate d = t;
    d.id = kDialogWithDefault;
    d.exStyle = 0;
    d.items.push_back(
        {1, ControlKind::DefPushButton, G("确定"), kVisible | WS_TABSTOP, 120, 60, 50, 14});
    mfc::RegisterDialogTemplate(d);
}

// A dialog that records the messages and commands it sees.
class Probe : public CDialog {
  public:
    explicit Probe(UINT id = kDialog) : CDialog(id) {}
    // Handlers append here before they call their base, so the log shows the order in which they
    // were entered. In a normal run "create" is entry 0 and "init" entry 1, so the first thing a
    // test causes is entry 2.
    std::vector<std::string> log;
    // Runs at the end of OnInitDialog, when the controls exist but DoModal has not returned. Work
    // that needs the running modal loop is put off from here with Soon.
    std::function<void(Probe&)> onInit;
    // Runs inside the click handler of button 104, so a message pump started here is nested in
    // that handler.
    std::function<void(Probe&)> onClick;
    // What OnCreate returns once its base has succeeded. With -1 the window's creation fails and
    // DoModal returns -1.
    int createResult = 0;
    CString text;
    BOOL checked = FALSE;
    // Ticks of timer 7 and, in the next field, of timer 8. They are counted apart so that one
    // timer can measure time while a test watches that the other stays silent.
    int timerTicks = 0;
    int otherTimerTicks = 0;
    std::function<void()> onTick;

  protected:
    // Ties the edit's text and the check box's state to the members above. Ending with OK brings
    // the user's values into them; ending with Cancel leaves them as they were.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, 101, text);
        DDX_Check(dx, 103, checked);
    }
    BOOL OnInitDialog() override {
        log.push_back("init");
        CDialog::OnInitDialog();
        if (onInit) onInit(*this);
        return TRUE;
    }
    void OnOK() override {
        log.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override {
        log.push_back("cancel");
        CDialog::OnCancel();
    }
    // The base goes first and its failure wins; createResult decides only after the base has
    // accepted the window.
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        log.push_back("create");
        if (CDialog::OnCreate(cs) == -1) return -1;
        return createResult;
    }
    afx_msg void OnClose() {
        log.push_back("close");
        CDialog::OnClose();
    }
    afx_msg void OnDestroy() {
        log.push_back("destroy");
        CDialog::OnDestroy();
    }
    // The count goes up before onTick runs, so a slow callback already sees its own tick counted.
    // Timer 8 is counted and then leaves at the second check, so it never runs onTick.
    afx_msg void OnTimer(UINT_PTR id) {
        if (id == 8) ++otherTimerTicks;
        if (id != 7) return;
        ++timerTicks;
        if (onTick) onTick();
    }
    afx_msg void OnStart() {
        log.push_back("click 104");
        if (onClick) onClick(*this);
    }
    // Logged for a selection the user makes; a selection set by SetCurSel does not come here.
    afx_msg void OnListChanged() { log.push_back("selchange 102"); }
    DECLARE_MESSAGE_MAP()
};

// Connects messages and control notifications to the handlers. A new afx_msg handler is not called
// until it has an entry here, whereas OnInitDialog, OnOK and OnCancel are virtual overrides and
// need none.
BEGIN_MESSAGE_MAP(Probe, CDialog)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_BN_CLICKED(104, OnStart)
ON_CBN_SELCHANGE(102, OnListChanged)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so the tests share the registered templates
    // and must not depend on changing them.
    static void SetUpTestSuite() {
        mfc_test::Setup();
        RegisterTemplates();
    }
};

// Sends a press and a release straight to the target, whichever widget has the focus. Both are
// handled before this returns, and the target must survive the press because the release goes to
// it as well.
void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

TEST_F(DialogTest, SizesFollowTheDialogFontMetrics) {
    Probe dlg;
    int width = 0, height = 0;
    QRect edit, list;
    mfc::bridge::DialogUnits du{};
    // The geometry is copied while the window exists, and the dialog ends from within its own
    // initialisation. The comparisons follow after DoModal, when only the copies are left.
    dlg.onInit = [&](Probe& p) {
        QWidget* w = Widget(p);
        width = w->width();
        height = w->height();
        edit = Item(p, 101)->geometry();
        list = Item(p, 102)->geometry();
        du = mfc::bridge::DialogUnitsFor(w->font());
        p.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    // The font the template names, with Chinese glyphs, at 12 pixels (9 points).
    const QFont font = mfc::bridge::DialogFont("\xcb\xce\xcc\xe5", 9);
    EXPECT_TRUE(font.family().contains("CJK")) << font.family().toStdString();
    // Nine points at 96 dots per inch are 9 * 96 / 72 = 12 pixels.
    EXPECT_EQ(font.pixelSize(), 12);
    const QFontMetrics m(font);
    // The average width of the 52 letters, rounded half up in whole numbers. An advance of 390
    // gives 390 / 26 = 15, then (15 + 1) / 2 = 8, where the exact average is 7.5.
    const int avg =
        (m.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    EXPECT_EQ(du.baseX, avg);
    EXPECT_EQ(du.baseY, m.height());
    // Adding half the divisor rounds to the nearest pixel. With an average width of 7, the 200
    // units become 1402 / 4 = 350 pixels; with a character height of 16, the 100 units become 1604
    // / 8 = 200.
    EXPECT_EQ(width, (200 * avg + 2) / 4);
    EXPECT_EQ(height, (100 * m.height() + 4) / 8);
    // A drop-down list's template height is its height when open; closed it is one line.
    EXPECT_EQ(list.width(), (100 * avg + 2) / 4);
    EXPECT_LT(list.height(), (60 * m.height() + 4) / 8);
    EXPECT_EQ(edit, QRect((8 * avg + 2) / 4, (7 * m.height() + 4) / 8, (100 * avg + 2) / 4,
                          (14 * m.height() + 4) / 8));
}

TEST_F(DialogTest, TemplateStylesAreHonoured) {
    Probe dlg;
    bool hiddenDisabled = false, labelNoFocus = false, topLevel = false, maxBox = false;
    QString caption;
    dlg.onInit = [&](Probe& p) {
        QWidget* hidden = Item(p, 105);
        // isHidden tells the control's own state. Checking for "not visible" would prove nothing
        // here, since a child is not visible either while its dialog has yet to be shown.
        hiddenDisabled = hidden->isHidden() && !hidden->isEnabled();
        caption = Widget(p)->windowTitle();
        topLevel = Widget(p)->isWindow() && !Widget(p)->parentWidget();
        maxBox = Widget(p)->windowFlags() & Qt::WindowMaximizeButtonHint;
        // The label's id is -1 in the template, which is 0xFFFF when held in 16 bits.
        labelNoFocus = Item(p, 0xFFFF)->focusPolicy() == Qt::NoFocus;
        Soon([&p] {
            // Template position (0,0): centred on the screen for a window without owner.
            QWidget* w = Widget(p);
            const QPoint screenCentre = w->screen()->availableGeometry().center();
            EXPECT_LE((w->frameGeometry().center() - screenCentre).manhattanLength(), 4);
        });
        // Masking both bits checks two things at once: the disabled bit is set and the visible bit
        // is clear.
        EXPECT_EQ(p.GetDlgItem(105)->GetStyle() & (WS_VISIBLE | WS_DISABLED), WS_DISABLED);
        EXPECT_EQ(p.GetDlgItem(104)->GetStyle() & WS_VISIBLE, WS_VISIBLE);
        // The class name Windows gives its dialog windows; code that looks windows up by class
        // depends on it.
        EXPECT_STREQ(mfc::bridge::WindowClassName(p.m_hWnd), "#32770");
        EXPECT_STREQ(mfc::bridge::WindowClassName(::GetDlgItem(p.m_hWnd, 104)), "Button");
        // Queued after the centring check above, which needs the dialog still open.
        Soon([&p] { p.EndDialog(IDCANCEL); });
    };
    dlg.DoModal();
    EXPECT_TRUE(hiddenDisabled);
    EXPECT_TRUE(labelNoFocus);
    EXPECT_TRUE(topLevel);
    EXPECT_TRUE(maxBox);
    EXPECT_EQ(caption, QString::fromUtf8("测试窗口"));
}

TEST_F(DialogTest, WindowCreationIsAnnouncedInCreationOrder) {
    std::vector<std::string> classes;
    // The listener writes into a local vector, so it has to be removed by its cookie before this
    // test returns.
    const int cookie = mfc::bridge::AddWindowCreationListener(
        [&](HWND h) { classes.push_back(mfc::bridge::WindowClassName(h)); });
    Probe dlg;
    dlg.onInit = [](Probe& p) { p.EndDialog(IDCANCEL); };
    dlg.DoModal();
    mfc::bridge::RemoveWindowCreationListener(cookie);
    // The dialog comes first, then its items in template order. The check box and both push
    // buttons share the class "Button", and the hidden one is announced like the others.
    EXPECT_EQ(classes, (std::vector<std::string>{"#32770", "Edit", "ComboBox", "Button", "Button",
                                                 "Button", "Static"}));
}

TEST_F(DialogTest, EnterTakesControlValuesAndEndsWithOk) {
    Probe dlg;
    dlg.onInit = [](Probe& p) {
        Soon([&p] {
            auto* edit = static_cast<QLineEdit*>(Item(p, 101));
            edit->setFocus();
            edit->setText(QString::fromUtf8("新文本"));
            static_cast<QCheckBox*>(Item(p, 103))->setChecked(true);
            // This template has no default button and the focus is on an edit, so Enter goes to
            // OnOK, which takes the values just set.
            Key(edit, Qt::Key_Return);
        });
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.text, CString("\xd0\xc2\xce\xc4\xb1\xbe"));  // "新文本" in GBK
    EXPECT_TRUE(dlg.checked);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"create", "init", "ok", "destroy"}));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, EscapeEndsWithCancelWithoutTakingValues) {
    Probe dlg;
    dlg.onInit = [](Probe& p) {
        Soon([&p] {
            static_cast<QLineEdit*>(Item(p, 101))->setText("changed");
            // Escape goes to a control other than the changed edit, and the new text must still be
            // dropped.
            Key(Item(p, 103), Qt::Key_Escape);
        });
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(dlg.text.IsEmpty());
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"create", "init", "cancel", "destroy"}));
}

TEST_F(DialogTest, EnterOnAFocusedPushButtonGivesItsCommandAndDefaultButtonWins) {
    Probe dlg;
    dlg.onInit = [](Probe& p) {
        Soon([&p] {
            Item(p, 104)->setFocus();
            Key(Item(p, 104), Qt::Key_Return);
            Soon([&p] { p.EndDialog(42); });
        });
    };
    EXPECT_EQ(dlg.DoModal(), 42);
    // Entry 2 follows "create" and "init", so the click was the first result of the key and no
    // "ok" came before it.
    EXPECT_EQ(dlg.log[2], "click 104");

    Probe withDefault(kDialogWithDefault);
    withDefault.onInit = [](Probe& p) { Soon([&p] { Key(Item(p, 101), Qt::Key_Enter); }); };
    EXPECT_EQ(withDefault.DoModal(), IDOK);  // the default button is IDOK here
    EXPECT_EQ(withDefault.log[2], "ok");
}

// While a handler pumps messages itself, the dialog's keyboard rules are out of play: Enter
// reaches the edit as an ordinary key, Escape does not cancel and Tab does not move the focus.
TEST_F(DialogTest, InsideTheSystemsOwnPumpEnterAndEscapeDoNotEndTheDialog) {
    Probe dlg;
    int pumped = 0;
    QString typed;
    dlg.onClick = [&](Probe& p) {
        // A handler that runs its own pump, as a conversion does.
        auto* edit = static_cast<QLineEdit*>(Item(p, 101));
        edit->setFocus();
        QObject::connect(edit, &QLineEdit::returnPressed,
                         [&] { typed = "return reached the edit"; });
        QWidget* focusBefore = Widget(p)->focusWidget();
        bool pressed = false;
        Soon([edit, &pressed] {
            Key(edit, Qt::Key_Return);
            Key(edit, Qt::Key_Escape);
            Key(edit, Qt::Key_Tab);
            pressed = true;
        });
        // The pump runs until the keys have come through it (they are sent from inside
        // it), and once more.
        MSG msg;
        // Empties the queue once and returns. The loop below calls it repeatedly because the
        // queued keys may not have arrived by the first pass, and gives up after kPatience.
        const auto pump = [&] {
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
                ++pumped;
            }
        };
        QElapsedTimer waited;
        waited.start();
        while (!pressed && waited.elapsed() < mfc_test::kPatience) {
            pump();
            QThread::msleep(1);
        }
        pump();
        ASSERT_TRUE(pressed);
        EXPECT_EQ(Widget(p)->focusWidget(), focusBefore);  // Tab moved nothing
        Soon([&p] { p.EndDialog(7); });
    };
    dlg.onInit = [](Probe& p) { Soon([&p] { static_cast<QPushButton*>(Item(p, 104))->click(); }); };
    // The result 7 comes from the handler's own EndDialog, so neither Enter nor Escape had ended
    // the dialog earlier.
    EXPECT_EQ(dlg.DoModal(), 7);
    EXPECT_GT(pumped, 0);
    EXPECT_EQ(typed, "return reached the edit");
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "ok"), 0);
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "cancel"), 0);
}

// The default processing of the maximise command is real, so a window that refuses it
// (the main window, tests/ui) shows its refusal.
TEST_F(DialogTest, MaximiseCommandMaximisesByDefault) {
    Probe allowing;
    bool maximised = false;
    allowing.onInit = [&](Probe& p) {
        Soon([&] {
            // SendMessage returns after the command has been handled, so the zoomed state can be
            // read on the next line, before the dialog ends.
            p.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            maximised = p.IsZoomed();
            p.EndDialog(IDCANCEL);
        });
    };
    allowing.DoModal();
    EXPECT_TRUE(maximised);
}

TEST_F(DialogTest, CloseBoxRunsOnCloseThenCancelThenOnDestroy) {
    Probe dlg;
    dlg.onInit = [](Probe& p) { Soon([&p] { Widget(p)->close(); }); };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"create", "init", "close", "cancel", "destroy"}));
}

TEST_F(DialogTest, CreateFailureAbortsAtOnce) {
    Probe dlg;
    dlg.createResult = -1;
    // The log lacks "init" because creation stops at OnCreate, before OnInitDialog.
    EXPECT_EQ(dlg.DoModal(), -1);
    // As on Windows, a window whose creation failed still gets WM_DESTROY.
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"create", "destroy"}));
    Probe missing(4242);
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST_F(DialogTest, ClicksAndUserSelectionChangesReachTheTableButSetCurSelDoesNot) {
    Probe dlg;
    // Declared outside the callback so that it is still attached when the window is destroyed; the
    // last check needs that.
    CComboBox list;
    dlg.onInit = [&](Probe& p) {
        ASSERT_TRUE(list.SubclassDlgItem(102, &p));
        list.AddString(G("一").c_str());
        list.AddString(G("二").c_str());
        list.AddString(G("三").c_str());
        EXPECT_EQ(list.GetCurSel(), CB_ERR);
        EXPECT_EQ(list.SetCurSel(1), 1);
        // With three entries, index 5 is out of range: the call fails and also clears the
        // selection made just before.
        EXPECT_EQ(list.SetCurSel(5), CB_ERR);
        EXPECT_EQ(list.GetCurSel(), CB_ERR);
        // Gives the Down key a known start: it moves from entry 0 to entry 1, a real change made
        // by the user.
        list.SetCurSel(0);
        Soon([&] {
            QTest::mouseClick(Item(p, 104), Qt::LeftButton);
            p.GetDlgItem(104)->EnableWindow(FALSE);
            QTest::mouseClick(Item(p, 104), Qt::LeftButton);  // disabled: no input
            QTest::keyClick(Item(p, 104), Qt::Key_Space);
            auto* combo = static_cast<QComboBox*>(Item(p, 102));
            combo->setFocus();
            QTest::keyClick(combo, Qt::Key_Down);  // the user picks the next entry
            p.EndDialog(IDCANCEL);
        });
    };
    dlg.DoModal();
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "click 104"), 1);
    // Three SetCurSel calls and one key press leave a single entry, the one from the key.
    EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "selchange 102"), 1);
    EXPECT_EQ(list.m_hWnd, nullptr);  // detached with the window
}

TEST_F(DialogTest, ListEntriesKeepTheirOrderAndTextsAreGbk) {
    Probe dlg;
    std::vector<std::string> texts;
    dlg.onInit = [&](Probe& p) {
        CComboBox list;
        list.SubclassDlgItem(102, &p);
        for (const std::string& s :
             {std::string("c"), std::string("a"), G("视频"), std::string("b")})
            list.AddString(s.c_str());
        for (int i = 0; i < list.GetCount(); ++i) {
            CString t;
            list.GetLBText(i, t);
            texts.push_back(t.str());
        }
        // The wrapper is local to this callback while the control lives on until the dialog is
        // destroyed, so they are parted first.
        list.UnsubclassWindow();
        p.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    // "c" still stands before "a": the list keeps the order of insertion and does not sort.
    EXPECT_EQ(texts, (std::vector<std::string>{"c", "a", "\xca\xd3\xc6\xb5", "b"}));
}

TEST_F(DialogTest, TimersTickOnTheDialogUntilKilled) {
    Probe dlg;
    int ticksAtKill = 0;
    dlg.onInit = [&](Probe& p) {
        EXPECT_EQ(p.SetTimer(7, 10, nullptr), 7u);
        Soon([&] {
            mfc_test::WaitFor([&] { return p.timerTicks >= 3; });
            EXPECT_TRUE(p.KillTimer(7));
            // Killing a timer that is already gone reports failure.
            EXPECT_FALSE(p.KillTimer(7));
            ticksAtKill = p.timerTicks;
            // Another timer of the same period ticks three times meanwhile: the killed
            // one would have ticked too.
            p.SetTimer(8, 10, nullptr);
            EXPECT_TRUE(mfc_test::WaitFor([&] { return p.otherTimerTicks >= 3; }));
            p.KillTimer(8);
            p.EndDialog(IDCANCEL);
        });
    };
    dlg.DoModal();
    EXPECT_GE(ticksAtKill, 3);
    EXPECT_EQ(dlg.timerTicks, ticksAtKill);
}

// A timer whose handler outlasts its period is due again as soon as the handler
// returns; the pump still ends its pass after one tick, and the next pass gets the next.
TEST_F(DialogTest, APumpPassHandsOutEachTimerOnceHoweverLongItsHandlerTakes) {
    Probe dlg;
    std::vector<int> ticksPerPass;
    int results = 0;
    dlg.onTick = [] {
        // Longer than five periods of the timer.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    dlg.onInit = [&](Probe& p) {
        Soon([&] {
            p.SetTimer(7, 1, nullptr);
            MSG msg;
            QElapsedTimer waited;
            waited.start();
            // Each round is one full pass of the pump. The sleep at its end is longer than the
            // timer's period of 1 ms, so the timer is due when the next pass starts.
            while (p.timerTicks < 4 && waited.elapsed() < mfc_test::kPatience) {
                const int before = p.timerTicks;
                results = 0;
                // The cap of 300 lets the test fail instead of hanging if a pass kept finding the
                // timer due.
                while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && results < 300) {
                    DispatchMessage(&msg);
                    ++results;
                }
                // Passes without a tick are left out, as a pass may come before the timer is due.
                if (p.timerTicks > before) ticksPerPass.push_back(p.timerTicks - before);
                EXPECT_LT(results, 256) << "the pass ran into the guard";
                QThread::msleep(2);
            }
            p.KillTimer(7);
            p.EndDialog(IDCANCEL);
        });
    };
    dlg.DoModal();
    EXPECT_GE(dlg.timerTicks, 4);
    // Expects a 1 for every recorded pass, so four passes must read {1, 1, 1, 1}. An empty list
    // would match too, which is why the tick count is checked first.
    EXPECT_EQ(ticksPerPass, std::vector<int>(ticksPerPass.size(), 1));
}

TEST_F(DialogTest, PumpReturnsFalseOnceTheQueueIsEmptyAndRunsTimers) {
    Probe dlg;
    bool emptied = false;
    dlg.onInit = [&](Probe& p) {
        Soon([&] {
            p.SetTimer(7, 1, nullptr);
            MSG msg;
            QElapsedTimer waited;
            waited.start();
            while (p.timerTicks < 2 && waited.elapsed() < mfc_test::kPatience) {
                while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
                QThread::msleep(1);
            }
            p.KillTimer(7);
            // A timer message posted by hand, after the timer is killed, makes the next message
            // predictable. It reaches OnTimer like a real tick, so the count goes from at least 2
            // to at least 3.
            p.PostMessage(WM_TIMER, 7, 0);
            ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
            EXPECT_EQ(msg.message, WM_TIMER);
            DispatchMessage(&msg);
            int guard = 0;
            // Drains what is left, with a limit in case the queue never runs empty. If three
            // messages remain, guard ends at 3 and the queue counts as emptied; reaching 1000
            // means it did not.
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) && ++guard < 1000)
                DispatchMessage(&msg);
            emptied = guard < 1000;
            p.EndDialog(IDCANCEL);
        });
    };
    dlg.DoModal();
    EXPECT_GE(dlg.timerTicks, 3);
    EXPECT_TRUE(emptied);
}

}  // namespace
