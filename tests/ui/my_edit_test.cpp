// The styled edit on real controls: what a field shows before any colour is set, the
// background brush replaced (never two at once), a read-only and an editable field alike
// in the same colours, and the font it keeps apart from the one its window shows.
#include "ui/my_edit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <vector>

#include "platform/mfc/qt_bridge.h"
#include "tesvano-drive-probe.h"
#include "window_harness.h"

namespace {

using Probe = ConverterDialogProbe;

constexpr UINT kTemplate = 9401;
constexpr int kReadOnly = 2001, kEditable = 2002, kUntouched = 2003;

void RegisterTemplate() {
    static const bool done = [] {
        constexpr DWORD field = WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP;
        mfc::RegisterDialogTemplate(
            {kTemplate,
             WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
             0,
             0,
             0,
             160,
             70,
             "edits",
             harness::G("宋体"),
             9,
             {
                 {kReadOnly, mfc::ControlKind::Edit, "", field | ES_READONLY, 8, 7, 72, 14},
                 {kEditable, mfc::ControlKind::Edit, "", field, 8, 27, 72, 14},
                 {kUntouched, mfc::ControlKind::Edit, "", field | ES_READONLY, 8, 47, 72, 14},
             }});
        return true;
    }();
    (void)done;
}

class EditsDialog : public CDialog {
  public:
    EditsDialog() : CDialog(kTemplate) {}
    CMyEdit readOnly, editable, untouched;

  protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, kReadOnly, readOnly);
        DDX_Control(dx, kEditable, editable);
        DDX_Control(dx, kUntouched, untouched);
    }
};

QColor Colour(COLORREF c) {
    return mfc::bridge::ToQColor(c);
}

// Does the picture hold a pixel of `want` inside `r` (anti-aliased text has a few)?
bool Holds(const QImage& picture, const RECT& r, const QColor& want) {
    for (LONG y = r.top + 2; y < r.bottom - 2; ++y)
        for (LONG x = r.left + 2; x < r.right - 2; ++x)
            if (picture.pixelColor(x, y) == want) return true;
    return false;
}

TEST(CMyEdit, WithoutColoursAFieldShowsTheSystemWindowColours) {
    RegisterTemplate();
    EditsDialog dialog;
    QImage picture;
    RECT r{};
    COLORREF text = 0, back = 0;
    QColor brush;
    harness::RunModal(dialog, [&](HWND hwnd) {
        ::SetWindowText(::GetDlgItem(hwnd, kUntouched), "88:88");
        text = Probe::TextColor(dialog.untouched);
        back = Probe::BackColor(dialog.untouched);
        mfc::bridge::BrushColor(Probe::BackBrush(dialog.untouched), &brush);
        r = harness::ChildRect(hwnd, kUntouched);
        harness::ProcessEvents();
        picture = harness::Grab(hwnd);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(text, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(back, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(brush, Colour(GetSysColor(COLOR_WINDOW)));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(r.right - 5, (r.top + r.bottom) / 2),
              Colour(GetSysColor(COLOR_WINDOW)));
    EXPECT_TRUE(Holds(picture, r, Colour(GetSysColor(COLOR_WINDOWTEXT))));
}

// Each background colour replaces the brush: the field holds one brush, in the last
// colour, and the brushes it held before are gone.
TEST(CMyEdit, SettingTheBackgroundReplacesItsOnlyBrush) {
    RegisterTemplate();
    EditsDialog dialog;
    std::vector<HBRUSH> held;
    QColor last;
    bool earlierAlive = false;
    QImage picture;
    RECT r{};
    harness::RunModal(dialog, [&](HWND hwnd) {
        held.push_back(Probe::BackBrush(dialog.editable));
        for (COLORREF c : {RGB(0, 0, 0), RGB(200, 30, 40), RGB(10, 120, 250)}) {
            dialog.editable.SetBkColor(c);
            held.push_back(Probe::BackBrush(dialog.editable));
        }
        const HBRUSH current = held.back();
        mfc::bridge::BrushColor(current, &last);
        // A handle of a deleted brush may come back for the new one; any other is dead.
        QColor ignored;
        for (std::size_t i = 0; i + 1 < held.size(); ++i)
            if (held[i] != current && mfc::bridge::BrushColor(held[i], &ignored))
                earlierAlive = true;
        r = harness::ChildRect(hwnd, kEditable);
        harness::ProcessEvents();
        picture = harness::Grab(hwnd);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(last, QColor(10, 120, 250));
    EXPECT_FALSE(earlierAlive);
    EXPECT_EQ(picture.pixelColor(r.right - 5, (r.top + r.bottom) / 2), QColor(10, 120, 250));
}

TEST(CMyEdit, ReadOnlyAndEditableFieldsLookTheSameInTheSameColours) {
    RegisterTemplate();
    EditsDialog dialog;
    QImage readOnly, editable;
    harness::RunModal(dialog, [&](HWND hwnd) {
        for (CMyEdit* e : {&dialog.readOnly, &dialog.editable}) {
            e->SetBkColor(RGB(0, 0, 0));
            e->SetTextColor(RGB(0, 250, 0));
            e->SetWindowText("12:34:56");
        }
        ::SetFocus(::GetDlgItem(hwnd, kUntouched));  // no caret in either
        harness::ProcessEvents();
        const QImage picture = harness::Grab(hwnd);
        const auto cut = [&](int id) {
            const RECT r = harness::ChildRect(hwnd, id);
            return picture.copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
        };
        readOnly = cut(kReadOnly);
        editable = cut(kEditable);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    ASSERT_FALSE(readOnly.isNull());
    EXPECT_EQ(readOnly, editable);
    EXPECT_EQ(readOnly.pixelColor(readOnly.width() - 5, readOnly.height() / 2), QColor(0, 0, 0));
}

// The control keeps a 9-point Song font of its own but shows the dialog's font until
// SetLogFont gives the window a new one.
TEST(CMyEdit, KeepsItsOwnFontApartUntilSetLogFont) {
    RegisterTemplate();
    EditsDialog dialog;
    LOGFONT own{}, replaced{};
    bool ownRead = false;
    HFONT shownBefore = nullptr, shownAfter = nullptr, dialogFont = nullptr;
    harness::RunModal(dialog, [&](HWND hwnd) {
        ownRead = dialog.editable.GetLogFont(own);
        dialogFont = reinterpret_cast<HFONT>(::SendMessage(hwnd, WM_GETFONT, 0, 0));
        shownBefore = reinterpret_cast<HFONT>(dialog.editable.SendMessage(WM_GETFONT, 0, 0));
        LOGFONT bigger = own;
        bigger.lfHeight = own.lfHeight * 2;
        dialog.editable.SetLogFont(bigger);
        dialog.editable.GetLogFont(replaced);
        shownAfter = reinterpret_cast<HFONT>(dialog.editable.SendMessage(WM_GETFONT, 0, 0));
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(ownRead);
    EXPECT_STREQ(own.lfFaceName, harness::G("宋体").c_str());
    EXPECT_LT(own.lfHeight, 0);  // a character height, from the point size
    EXPECT_EQ(shownBefore, dialogFont);
    EXPECT_EQ(replaced.lfHeight, own.lfHeight * 2);
    EXPECT_NE(shownAfter, dialogFont);
}

}  // namespace
