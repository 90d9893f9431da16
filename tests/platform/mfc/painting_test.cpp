// Painting: the paint context of WM_PAINT, DrawIcon of a registered icon in the minimised
// window, WM_QUERYDRAGICON, and a screenshot of a dialog with Chinese text for a person
// to look at (glyphs, not boxes).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "mfc_test_support.h"

using mfc_test::G;
using mfc_test::Item;
using mfc_test::Soon;
using mfc_test::Widget;

namespace {

constexpr UINT kDialog = 9201;
constexpr UINT kIcon = 128;

void RegisterResources() {
    using mfc::ControlKind;
    constexpr DWORD v = WS_VISIBLE;
    mfc::RegisterDialogTemplate(
        {kDialog,
         WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
         WS_EX_APPWINDOW,
         0,
         0,
         235,
         90,
         G("Tesvano视频格式转换 "),
         G("宋体"),
         9,
         {
             {-1, ControlKind::StaticIcon, "", v, 11, 17, 20, 20, kIcon},
             {-1, ControlKind::StaticLeft, G("Tesvano视频格式转换  V2.0.2.137"), v | SS_NOPREFIX,
              40, 10, 130, 10},
             {1001, ControlKind::Edit, G("路径 C:\\视频\\片段.mpg"),
              v | WS_BORDER | ES_READONLY | WS_TABSTOP, 40, 26, 130, 14},
             {1003, ControlKind::CheckBox, G("保存音频流"), v | WS_TABSTOP, 40, 44, 68, 10},
             {1006, ControlKind::ComboDropDownList, "", v | WS_TABSTOP | WS_VSCROLL, 40, 58, 130,
              60},
             {1, ControlKind::DefPushButton, G("确定"), v | WS_TABSTOP | WS_GROUP, 178, 7, 50, 14},
             {1000, ControlKind::PushButton, G("打开(&O)"), v | WS_TABSTOP, 178, 26, 50, 14},
         }});
    // A 32x32 icon: solid magenta, easy to find in a picture.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ASSERT_TRUE(mfc::RegisterIcon(kIcon, reinterpret_cast<const unsigned char*>(png.constData()),
                                  static_cast<std::size_t>(png.size())));
    const unsigned char junk[] = {1, 2, 3, 4};
    EXPECT_FALSE(mfc::RegisterIcon(129, junk, sizeof junk));
}

class IconDialog : public CDialog {
  public:
    IconDialog() : CDialog(kDialog) { icon = AfxGetApp()->LoadIcon(kIcon); }
    HICON icon;
    std::function<void(IconDialog&)> onInit;
    int paints = 0, iconicPaints = 0;

  protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetIcon(icon, TRUE);
        SetIcon(icon, FALSE);
        CComboBox list;
        list.SubclassDlgItem(1006, this);
        list.AddString(G("MPEG-4 第二部分").c_str());
        list.SetCurSel(0);
        list.UnsubclassWindow();
        if (onInit) onInit(*this);
        return TRUE;
    }
    afx_msg void OnPaint() {
        ++paints;
        if (IsIconic()) {
            ++iconicPaints;
            CPaintDC dc(this);
            SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
            CRect rc;
            GetClientRect(&rc);
            const int x = (rc.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
            const int y = (rc.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
            dc.DrawIcon(x, y, icon);
        } else {
            CDialog::OnPaint();
        }
    }
    afx_msg HCURSOR OnQueryDragIcon() { return static_cast<HCURSOR>(icon); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(IconDialog, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

class PaintingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        mfc_test::Setup();
        RegisterResources();
    }
};

TEST_F(PaintingTest, MinimisedWindowShowsItsIconCentred) {
    IconDialog dlg;
    ASSERT_NE(dlg.icon, nullptr);
    EXPECT_EQ(AfxGetApp()->LoadIcon(kIcon), dlg.icon);  // a shared resource icon
    QImage normal, iconic;
    LRESULT dragIcon = 0;
    dlg.onInit = [&](IconDialog& d) {
        Soon([&] {
            QWidget* w = Widget(d);
            normal = QImage(w->size(), QImage::Format_ARGB32);
            normal.fill(Qt::white);
            w->render(&normal, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            w->setWindowState(Qt::WindowMinimized);
            // The window's own drawing, without its children.
            iconic = QImage(w->size(), QImage::Format_ARGB32);
            iconic.fill(Qt::white);
            w->render(&iconic, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            dragIcon = d.SendMessage(WM_QUERYDRAGICON);
            d.EndDialog(IDCANCEL);
        });
    };
    dlg.DoModal();
    ASSERT_FALSE(iconic.isNull());
    EXPECT_GE(dlg.iconicPaints, 1);
    EXPECT_EQ(reinterpret_cast<HICON>(dragIcon), dlg.icon);
    const int x = (iconic.width() - 32 + 1) / 2, y = (iconic.height() - 32 + 1) / 2;
    EXPECT_EQ(iconic.pixel(x + 16, y + 16) & 0xFFFFFF, 0xFF00FFu);
    EXPECT_EQ(iconic.pixel(x, y) & 0xFFFFFF, 0xFF00FFu);
    EXPECT_NE(iconic.pixel(x - 2, y + 16) & 0xFFFFFF, 0xFF00FFu);
    EXPECT_NE(normal.pixel(x + 16, y + 16) & 0xFFFFFF, 0xFF00FFu);  // not drawn when not minimised
}

TEST_F(PaintingTest, TabFollowsTemplateOrderAndScreenshotShowsChineseText) {
    IconDialog dlg;
    std::vector<int> order;
    QImage shot;
    dlg.onInit = [&](IconDialog& d) {
        Soon([&] {
            QWidget* w = Widget(d);
            QWidget* f = w->focusWidget();
            for (int i = 0; i < 5 && f; ++i) {
                order.push_back(GetDlgCtrlID(mfc::bridge::HwndFromWidget(f)));
                f = f->nextInFocusChain();
                while (f && f != w && !(f->focusPolicy() & Qt::TabFocus)) f = f->nextInFocusChain();
            }
            shot = w->grab().toImage();
            d.EndDialog(IDOK);
        });
    };
    dlg.DoModal();
    EXPECT_EQ(order, (std::vector<int>{1001, 1003, 1006, 1, 1000}));
    ASSERT_FALSE(shot.isNull());
    shot.save("/tmp/tesvano-mfc-dialog.png");
}

}  // namespace
