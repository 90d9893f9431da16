// Controls on real widgets: reflected control colours reaching the drawing, mouse and
// cursor messages of a subclassed static, control timers with the message's pointer
// position, data exchange order and directions, and destruction notices.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "mfc_test_support.h"
#include "platform/win32/seams.h"

using mfc_test::G;
using mfc_test::Item;
using mfc_test::Soon;
using mfc_test::Widget;

namespace {

constexpr UINT kDialog = 9101;

void RegisterTemplate() {
    using mfc::ControlKind;
    constexpr DWORD v = WS_VISIBLE;
    // Controls 201 and 202 share size, text and font, and differ in position and ES_READONLY. The
    // colour test compares their pixels for equality, so a change to one has to be made to the
    // other.
    mfc::RegisterDialogTemplate(
        {kDialog,
         WS_POPUP | WS_CAPTION | WS_SYSMENU,
         0,
         0,
         0,
         220,
         120,
         G("颜色"),
         G("宋体"),
         9,
         {
             {201, ControlKind::Edit, "WWWWWWWW", v | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, 8,
              8, 90, 14},
             {202, ControlKind::Edit, "WWWWWWWW", v | WS_BORDER | ES_AUTOHSCROLL, 110, 8, 90, 14},
             {203, ControlKind::StaticLeft, G("链接 link"), v, 8, 30, 90, 12},
             {204, ControlKind::StaticIcon, "", v, 110, 30, 20, 20, 0},
             {205, ControlKind::Edit, "", v | WS_BORDER, 8, 60, 90, 14},
             {206, ControlKind::CheckBox, G("勾选"), v | WS_TABSTOP, 110, 60, 60, 10},
             {207, ControlKind::StaticLeft, "", v, 8, 80, 90, 12},
         }});
}

// Supplies its own text and background colours when the control is asked for them, and logs the
// kind of each request so that a test can tell whether the edit asked as a static or as an edit.
class ColourEdit : public CEdit {
  public:
    COLORREF text = RGB(0, 250, 0);
    CBrush brush{RGB(0, 0, 0)};
    std::vector<UINT> kinds;
    afx_msg HBRUSH CtlColor(CDC* dc, UINT kind) {
        kinds.push_back(kind);
        dc->SetTextColor(text);
        dc->SetBkColor(RGB(0, 0, 0));
        // The brush is a member because the handle is used after the handler has returned; a local
        // CBrush would delete it on the way out.
        return brush;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ColourEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

// A static that behaves like a link: client hit test, hand cursor, click and hover timer.
class LinkStatic : public CStatic {
  public:
    COLORREF colour = RGB(0, 0, 255);
    int hitTests = 0, clicks = 0, ticks = 0;
    CPoint lastTickPoint;
    bool outsideSeen = false;
    HCURSOR hand = nullptr;
    // Static so that the count can still be read after an object has deleted itself.
    static int destroyed;
    bool deleteOnDestroy = false;
    afx_msg LRESULT OnNcHitTest(CPoint) {
        ++hitTests;
        // The first hit test stands for the pointer entering: it switches to the hover colour and
        // starts the timer. The count is never reset, so one object goes through this once,
        // however many hit tests follow.
        if (hitTests == 1) {
            colour = RGB(255, 0, 0);
            Invalidate();
            SetTimer(1, 10, nullptr);
        }
        return HTCLIENT;
    }
    afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT) {
        // Without a cursor of its own the handler reports the message as not handled.
        if (!hand) return FALSE;
        ::SetCursor(hand);
        return TRUE;
    }
    afx_msg void OnLButtonDown(UINT, CPoint) { ++clicks; }
    afx_msg void OnTimer(UINT_PTR id) {
        ++ticks;
        // The message carries the pointer in screen coordinates. They are stored before
        // ScreenToClient converts pt in place, because the test compares lastTickPoint with a
        // screen position, while PtInRect below needs client coordinates.
        CPoint pt(GetCurrentMessage()->pt);
        lastTickPoint = pt;
        ScreenToClient(&pt);
        CRect rc;
        GetClientRect(&rc);
        // Leaving is noticed here, by polling, not through a leave message. The timer is stopped
        // in the same step, so lastTickPoint keeps the first outside position.
        if (!rc.PtInRect(pt)) {
            outsideSeen = true;
            KillTimer(id);
            colour = RGB(0, 0, 255);
            Invalidate();
        }
        CStatic::OnTimer(id);
    }
    afx_msg HBRUSH CtlColor(CDC* dc, UINT) {
        // The low byte of the style holds the static's type. Left, centre and right text are 0, 1
        // and 2; an icon is 3 and so gets no colours from here.
        if ((GetStyle() & 0xFF) > SS_RIGHT) return nullptr;
        dc->SetTextColor(colour);
        dc->SetBkMode(TRANSPARENT);
        // A null brush together with the transparent mode leaves the parent's background visible
        // behind the text.
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    void PostNcDestroy() override {
        ++destroyed;
        // Has to stay the last statement, since no member may be touched afterwards. It is off by
        // default because most tests here keep the object on the stack, where deleting it would be
        // fatal.
        if (deleteOnDestroy) delete this;
    }
    DECLARE_MESSAGE_MAP()
};
int LinkStatic::destroyed = 0;
BEGIN_MESSAGE_MAP(LinkStatic, CStatic)
ON_WM_NCHITTEST()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class Host : public CDialog {
  public:
    Host() : CDialog(kDialog) {}
    // Called at the end of OnInitDialog, when the controls exist and the first exchange has run.
    // Tests do their work here or schedule it from here, and end the dialog themselves so that
    // DoModal returns.
    std::function<void(Host&)> onInit;
    std::vector<std::string> order;
    CString text201, text205;
    BOOL check = FALSE;
    ColourEdit readOnly, editable;

  protected:
    // Bindings record their order; the first pass attaches the two edits.
    void DoDataExchange(CDataExchange* dx) override {
        // Each pass adds two entries, the direction and then the state of 201 right after its
        // DDX_Control. The text bindings come after the attachments.
        order.push_back(dx->m_bSaveAndValidate ? "save" : "load");
        DDX_Control(dx, 201, readOnly);
        order.push_back(readOnly.m_hWnd ? "201 attached" : "201 detached");
        DDX_Control(dx, 202, editable);
        DDX_Check(dx, 206, check);
        DDX_Text(dx, 205, text205);
        DDX_Text(dx, 201, text201);
    }
    BOOL OnInitDialog() override {
        // The base call comes first because it runs the exchange toward the controls; onInit
        // relies on the edits being attached and filled.
        CDialog::OnInitDialog();
        if (onInit) onInit(*this);
        return TRUE;
    }
};

class ControlsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        mfc_test::Setup();
        RegisterTemplate();
    }
};

QRgb Centre(const QImage& img) {
    return img.pixel(img.width() / 2, img.height() / 2);
}

bool HasColour(const QImage& img, QRgb wanted) {
    // Both sides are masked to their low 24 bits, so a differing alpha value does not prevent a
    // match.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF)) return true;
    return false;
}

TEST_F(ControlsTest, ReflectedColoursDecideHowEditsAreDrawnAndBeatAParentStyleSheet) {
    Host dlg;
    QImage ro, ed, roBlue;
    std::vector<UINT> roKinds, edKinds;
    // The lambdas capture locals by reference. That holds because DoModal does not return until
    // EndDialog has been called from inside them.
    dlg.onInit = [&](Host& h) {
        // A skin-like sheet on the window must not win over the control's own colours.
        Widget(h)->setStyleSheet("QLineEdit { background: rgb(200,0,0); color: rgb(0,0,200); }");
        h.readOnly.SetWindowText("WWWWWWWW");
        h.editable.SetWindowText("WWWWWWWW");
        h.readOnly.Invalidate();
        h.editable.Invalidate();
        Soon([&] {
            // The grab starts at (2, 2) and is 4 pixels smaller each way, which trims 2 pixels
            // from every side. This keeps the edge of the frame out of the centre, colour and
            // equality checks.
            ro = Item(h, 201)
                     ->grab(QRect(QPoint(2, 2), Item(h, 201)->size() - QSize(4, 4)))
                     .toImage();
            ed = Item(h, 202)
                     ->grab(QRect(QPoint(2, 2), Item(h, 202)->size() - QSize(4, 4)))
                     .toImage();
            h.readOnly.text = RGB(0, 0, 255);
            h.readOnly.Invalidate();  // a changed colour shows at the next paint
            roBlue = Item(h, 201)->grab().toImage();
            roKinds = h.readOnly.kinds;
            edKinds = h.editable.kinds;
            h.EndDialog(IDCANCEL);
        });
    };
    dlg.DoModal();
    ASSERT_FALSE(ro.isNull());
    EXPECT_EQ(Centre(ro) & 0xFFFFFF, 0x000000u) << std::hex << Centre(ro);
    EXPECT_TRUE(HasColour(ro, qRgb(0, 250, 0)) || [&] {
        // Antialiased glyphs: look for clearly green pixels.
        for (int y = 0; y < ro.height(); ++y)
            for (int x = 0; x < ro.width(); ++x) {
                const QColor c(ro.pixel(x, y));
                if (c.green() > 150 && c.red() < 60 && c.blue() < 60) return true;
            }
        return false;
    }());
    EXPECT_FALSE(HasColour(ro, qRgb(200, 0, 0)));
    // A read-only and an editable field with the same colours look the same.
    EXPECT_EQ(ro, ed);
    bool blueText = false;
    for (int y = 0; y < roBlue.height() && !blueText; ++y)
        for (int x = 0; x < roBlue.width(); ++x) {
            const QColor c(roBlue.pixel(x, y));
            if (c.blue() > 150 && c.red() < 60 && c.green() < 60) blueText = true;
        }
    EXPECT_TRUE(blueText);
    // Checked before back() is called below, which is undefined on an empty vector.
    ASSERT_FALSE(roKinds.empty());
    ASSERT_FALSE(edKinds.empty());
    EXPECT_EQ(roKinds.back(), CTLCOLOR_STATIC);  // read-only edits ask as statics
    EXPECT_EQ(edKinds.back(), CTLCOLOR_EDIT);
}

TEST_F(ControlsTest, TransparentStaticShowsTheParentBackgroundAndGetsLinkColours) {
    Host dlg;
    LinkStatic link;
    QImage label, dialogArea;
    dlg.onInit = [&](Host& h) {
        Widget(h)->setStyleSheet("QDialog { background: rgb(10,120,30); }");
        ASSERT_TRUE(link.SubclassDlgItem(203, &h));
        Soon([&] {
            QWidget* l = Item(h, 203);
            // The area is grabbed from the dialog, not from the label, so the picture holds the
            // parent's background with the label drawn over it. Pixel (1, 1) is expected to be
            // free of glyphs and show the sheet's colour.
            dialogArea = Widget(h)->grab(l->geometry()).toImage();
            h.EndDialog(IDCANCEL);
        });
    };
    dlg.DoModal();
    ASSERT_FALSE(dialogArea.isNull());
    EXPECT_EQ(dialogArea.pixel(1, 1) & 0xFFFFFF, qRgb(10, 120, 30) & 0xFFFFFF);
    bool blue = false;
    for (int y = 0; y < dialogArea.height() && !blue; ++y)
        for (int x = 0; x < dialogArea.width(); ++x) {
            const QColor c(dialogArea.pixel(x, y));
            // The limits accept slightly blended glyph pixels but not the background: (10, 120,
            // 30) fails on both blue and green. An even mix of it with the link blue, about (5,
            // 60, 142), fails on blue too.
            if (c.blue() > 150 && c.red() < 80 && c.green() < 100) blue = true;
        }
    EXPECT_TRUE(blue);
}

TEST_F(ControlsTest, HitTestCursorClickAndHoverTimerOfASubclassedStatic) {
    Host dlg;
    LinkStatic link;
    HMODULE help = LoadLibrary("C:\\WINDOWS\\winhlp32.exe");
    ASSERT_NE(help, nullptr);
    // The cursor is copied before its module is released, because the module's handle yields no
    // cursor after FreeLibrary. The copy belongs to the test, which destroys it at the end.
    link.hand = CopyCursor(LoadCursor(help, MAKEINTRESOURCE(106)));
    FreeLibrary(help);
    ASSERT_NE(link.hand, nullptr);
    Qt::CursorShape shape = Qt::ArrowCursor;
    POINT outsidePoint{};
    QImage hovered;
    dlg.onInit = [&](Host& h) {
        ASSERT_TRUE(link.SubclassDlgItem(203, &h));
        Soon([&] {
            QWidget* l = Item(h, 203);
            const QPoint inside = l->mapToGlobal(QPoint(3, 3));
            // The simulated position must be inside before the enter event starts the 10 ms timer.
            // Otherwise the first tick could find the pointer outside, restore the blue and stop
            // the timer.
            win32::seams::SetCursorPosition(POINT{inside.x(), inside.y()});
            QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(inside));
            QApplication::sendEvent(l, &enter);
            // sendEvent returns after the event has been handled, so the cursor shape and the
            // hover colour can be read without waiting. The grab precedes the click and the ticks
            // to show the colour change alone.
            shape = l->cursor().shape();
            hovered = Widget(h)->grab(l->geometry()).toImage();
            QTest::mouseClick(l, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
            // The pointer stays inside for a few ticks, then leaves.
            mfc_test::WaitFor([&] { return link.ticks >= 2; });
            const QPoint outside = l->mapToGlobal(QPoint(-50, -50));
            outsidePoint = POINT{outside.x(), outside.y()};
            // Moving the simulated pointer sends the label no leave event; the next tick has to
            // discover it. The point lies 50 pixels left of and above the label's corner, in
            // screen coordinates.
            win32::seams::SetCursorPosition(outsidePoint);
            mfc_test::WaitFor([&] { return link.outsideSeen; });
            // The override outlives the dialog unless it is cleared, and would then reach later
            // tests.
            win32::seams::SetCursorPosition(std::nullopt);
            h.EndDialog(IDCANCEL);
        });
    };
    dlg.DoModal();
    EXPECT_GE(link.hitTests, 1);
    EXPECT_EQ(shape, Qt::PointingHandCursor);
    EXPECT_EQ(link.clicks, 1);
    EXPECT_TRUE(link.outsideSeen);
    EXPECT_EQ(link.lastTickPoint, CPoint(outsidePoint));  // the message's pointer position
    EXPECT_EQ(link.colour, RGB(0, 0, 255));
    bool red = false;
    for (int y = 0; y < hovered.height() && !red; ++y)
        for (int x = 0; x < hovered.width(); ++x) {
            const QColor c(hovered.pixel(x, y));
            if (c.red() > 150 && c.green() < 80 && c.blue() < 80) red = true;
        }
    EXPECT_TRUE(red);  // repainted in the hover colour at once
    DestroyCursor(link.hand);
}

TEST_F(ControlsTest, OnlyTheHelpModuleHoldsTheHandCursor) {
    // The directory and letter case differ from the path used in the previous test, yet the load
    // must succeed: the file name decides. The last check shows that an ordinary library path is
    // refused.
    HMODULE help = LoadLibrary("/home/user/.config/tesvano/WINHLP32.EXE");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(mfc::bridge::CursorFromHandle(LoadCursor(help, MAKEINTRESOURCE(106))).shape(),
              Qt::PointingHandCursor);
    EXPECT_EQ(LoadCursor(help, MAKEINTRESOURCE(105)), nullptr);
    EXPECT_EQ(LoadCursor(GetModuleHandle(nullptr), MAKEINTRESOURCE(106)), nullptr);
    FreeLibrary(help);
    // The handle is used here just as a value, to show that releasing the module ends its lookups.
    EXPECT_EQ(LoadCursor(help, MAKEINTRESOURCE(106)), nullptr);  // released
    EXPECT_EQ(LoadLibrary("/usr/lib/libc.so.6"), nullptr);
}

TEST_F(ControlsTest, WindowTextIsGbkAndNeverCutsACharacterInHalf) {
    Host dlg;
    std::string full, cut, tiny;
    int length = 0;
    dlg.onInit = [&](Host& h) {
        CWnd* edit = h.GetDlgItem(205);
        edit->SetWindowText(G("视频ab").c_str());
        char buf[16];
        // GetWindowText returns the number of bytes copied without the terminator, so it serves
        // directly as the length for assign. In GBK the two Chinese characters take 2 bytes each
        // and the letters 1, giving 6.
        full.assign(buf, static_cast<std::size_t>(edit->GetWindowText(buf, sizeof buf)));
        // Of the 3 usable bytes the first character takes 2. The second would need bytes 3 and 4,
        // so it is dropped whole and 2 bytes come back.
        cut.assign(buf, static_cast<std::size_t>(edit->GetWindowText(buf, 4)));  // room for 3 bytes
        // One usable byte cannot hold even the first character, so the result is empty.
        tiny.assign(buf, static_cast<std::size_t>(edit->GetWindowText(buf, 2)));
        length = edit->GetWindowTextLength();
        h.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    EXPECT_EQ(full, G("视频ab"));
    EXPECT_EQ(cut, G("视"));
    EXPECT_EQ(tiny, "");
    EXPECT_EQ(length, 6);
}

// A static whose colour handler selects a font of its own, as a link does.
class FontStatic : public CStatic {
  public:
    CFont font;
    int asked = 0;
    afx_msg HBRUSH CtlColor(CDC* dc, UINT) {
        ++asked;
        // Created on the first request and kept as a member: later paints reuse it, and the font
        // stays alive after the handler returns. It copies the control's current font and changes
        // just the weight.
        if (!font.m_hObject) {
            LOGFONT lf;
            GetFont()->GetLogFont(&lf);
            lf.lfWeight = FW_BOLD;
            font.CreateFontIndirect(&lf);
        }
        dc->SelectObject(&font);
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(FontStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

TEST_F(ControlsTest, FontSelectedByTheColourHandlerIsUsedWithoutEndlessRepaints) {
    Host dlg;
    FontStatic label;
    bool bold = false;
    int askedAfterSettling = 0, askedLater = 0;
    dlg.onInit = [&](Host& h) {
        ASSERT_TRUE(label.SubclassDlgItem(203, &h));
        Soon([&] {
            // The first 20 rounds let the initial paints finish. If applying the selected font
            // caused another repaint, the handler would be asked again and the count would grow
            // during the next 50 rounds.
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            askedAfterSettling = label.asked;
            for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
            askedLater = label.asked;
            bold = Item(h, 203)->font().bold();
            h.EndDialog(IDCANCEL);
        });
    };
    dlg.DoModal();
    EXPECT_TRUE(bold);
    EXPECT_GT(askedAfterSettling, 0);
    EXPECT_EQ(askedLater, askedAfterSettling);  // nothing keeps asking once drawn
}

TEST_F(ControlsTest, StaticsWithoutAHandlerLetTheMouseThrough) {
    Host dlg;
    LRESULT hit = 0;
    dlg.onInit = [&](Host& h) {
        // Control 207 is not subclassed, so the answer is the default one. LinkStatic returns
        // HTCLIENT for the same message, which is how it gets to receive the mouse.
        hit = ::SendMessage(::GetDlgItem(h.m_hWnd, 207), WM_NCHITTEST, 0, 0);
        h.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    EXPECT_EQ(hit, HTTRANSPARENT);
}

TEST_F(ControlsTest, DataExchangeRunsInOrderBothWaysAndAttachesOnTheFirstPass) {
    Host dlg;
    dlg.text201 = "from field";
    dlg.check = TRUE;
    CString shown;
    bool boxTicked = false;
    dlg.onInit = [&](Host& h) {
        // The first exchange (toward the controls) already ran in OnInitDialog.
        h.GetDlgItem(201)->GetWindowText(shown);
        boxTicked = static_cast<QAbstractButton*>(Item(h, 206))->isChecked();
        // The widgets are changed directly through Qt, bypassing the framework, so the save pass
        // has to read their live state and cannot succeed by returning values it loaded earlier.
        static_cast<QLineEdit*>(Item(h, 205))->setText(QString::fromUtf8("用户输入"));
        static_cast<QAbstractButton*>(Item(h, 206))->setChecked(false);
        // This is the one save pass expected. Ending with EndDialog(IDCANCEL) must not add
        // another, or the order check would see more than four entries.
        h.UpdateData(TRUE);
        h.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    EXPECT_EQ(dlg.order,
              (std::vector<std::string>{"load", "201 attached", "save", "201 attached"}));
    EXPECT_EQ(shown, CString("from field"));
    EXPECT_TRUE(boxTicked);
    EXPECT_EQ(dlg.text205, CString(G("用户输入")));
    EXPECT_FALSE(dlg.check);
}

TEST_F(ControlsTest, SelfDeletingControlObjectGoesAfterItsWindow) {
    Host dlg;
    // The counter is shared by all LinkStatic objects, including those of earlier tests in the
    // same process.
    LinkStatic::destroyed = 0;
    dlg.onInit = [&](Host& h) {
        // Nobody else deletes this object: PostNcDestroy does, when the dialog takes its window
        // down. The pointer must not be used after DoModal, so the check reads the static counter.
        auto* link = new LinkStatic;
        link->deleteOnDestroy = true;
        ASSERT_TRUE(link->SubclassDlgItem(203, &h));
        h.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    EXPECT_EQ(LinkStatic::destroyed, 1);
}

TEST_F(ControlsTest, ProgressAndStatusBarKeepTheirValues) {
    Host dlg;
    int pos = -1, clamped = -1, parts = 0, edges[2] = {};
    CString part1;
    QRect bar;
    int dialogHeight = 0;
    dlg.onInit = [&](Host& h) {
        // Both control objects are locals of this lambda, so everything the checks need is copied
        // out before it returns.
        CStatusBarCtrl status;
        ASSERT_TRUE(status.Create(WS_CHILD | WS_VISIBLE | CCS_BOTTOM, CRect(0, 0, 0, 0), &h,
                                  AFX_IDW_STATUS_BAR));
        // The values are right edges, not widths: the second part runs from 250 to 500. Valid part
        // indexes are 0 and 1, hence the refusal of index 2 below.
        int rights[2] = {250, 500};
        EXPECT_TRUE(status.SetParts(2, rights));
        EXPECT_TRUE(status.SetText(G("压缩完成").c_str(), 1, 0));
        EXPECT_FALSE(status.SetText("x", 2, 0));
        part1 = status.GetText(1);
        parts = status.GetParts(2, edges);
        // The bar was created with an empty rectangle, so a width above zero and a bottom edge at
        // the dialog's height can only come from its docking.
        bar = Widget(status)->geometry();
        dialogHeight = Widget(h)->height();
        CProgressCtrl progress;
        ASSERT_TRUE(progress.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 10), &h, 300));
        progress.SetPos(37);
        pos = progress.GetPos();
        // No range has been set, so the default upper limit of 100 applies and 250 is cut to it.
        progress.SetPos(250);
        clamped = progress.GetPos();
        h.EndDialog(IDCANCEL);
    };
    dlg.DoModal();
    EXPECT_EQ(pos, 37);
    EXPECT_EQ(clamped, 100);
    EXPECT_EQ(part1, CString(G("压缩完成")));
    EXPECT_EQ(parts, 2);
    EXPECT_EQ(edges[1], 500);
    EXPECT_EQ(bar.y() + bar.height(), dialogHeight);  // docked at the bottom
    EXPECT_GT(bar.width(), 0);
}

}  // namespace
