// Painting a dialog from a template with a registered icon: the tab order, and a
// screenshot of a dialog with Chinese text for a person to look at (glyphs, not boxes).
// The minimised window's icon is tested on the main window (tests/ui).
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

// Both registrations go under the ids that IconDialog asks for, so this has to run before a dialog
// is constructed. The function returns void because ASSERT_TRUE leaves it with a plain return on
// failure.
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
    // The icon is encoded to PNG in memory, so RegisterIcon gets the bytes of an image file and
    // not raw pixels.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ASSERT_TRUE(mfc::RegisterIcon(kIcon, reinterpret_cast<const unsigned char*>(png.constData()),
                                  static_cast<std::size_t>(png.size())));
    // Four bytes that are no image must be refused. They are offered under 129, so the good icon
    // under kIcon is not touched.
    const unsigned char junk[] = {1, 2, 3, 4};
    EXPECT_FALSE(mfc::RegisterIcon(129, junk, sizeof junk));
}

class IconDialog : public CDialog {
  public:
    // LoadIcon goes through AfxGetApp(), so the application object made by mfc_test::Setup() must
    // already exist.
    IconDialog() : CDialog(kDialog) { icon = AfxGetApp()->LoadIcon(kIcon); }
    HICON icon;
    std::function<void(IconDialog&)> onInit;

  protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetIcon(icon, TRUE);
        SetIcon(icon, FALSE);
        CComboBox list;
        // The local wrapper is attached to the template's combo box only to fill it, and is
        // detached again before it goes out of scope while the control lives on.
        list.SubclassDlgItem(1006, this);
        list.AddString(G("MPEG-4 第二部分").c_str());
        list.SetCurSel(0);
        list.UnsubclassWindow();
        // The hook runs last, so a test sees the dialog with its icon set and its list filled.
        if (onInit) onInit(*this);
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(IconDialog, CDialog)
END_MESSAGE_MAP()

class PaintingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        mfc_test::Setup();
        RegisterResources();
    }
};

TEST_F(PaintingTest, TabFollowsTemplateOrderAndScreenshotShowsChineseText) {
    IconDialog dlg;
    std::vector<int> order;
    QImage shot;
    dlg.onInit = [&](IconDialog& d) {
        // OnInitDialog runs before the modal loop, so the work is posted to run inside that loop.
        // The dialog outlives the lambda's references because DoModal returns only after EndDialog
        // below.
        Soon([&] {
            QWidget* w = Widget(d);
            QWidget* f = w->focusWidget();
            // Starts at the control that has the focus and notes five stops. The inner loop skips
            // widgets that Tab does not reach and stops on coming back to the dialog itself.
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
    // The order is that of the template's entries, not of the ids: 1 comes before 1000 but after
    // 1006. The icon and the static text, both -1, have no WS_TABSTOP and do not appear.
    EXPECT_EQ(order, (std::vector<int>{1001, 1003, 1006, 1, 1000}));
    ASSERT_FALSE(shot.isNull());
    // The picture is written only when the variable names a folder; an ordinary run checks just
    // that a picture was made.
    if (const char* dump = std::getenv("TESVANO_TEST_DUMP"))
        shot.save(QString(dump) + "/mfc-dialog.png");
}

}  // namespace
