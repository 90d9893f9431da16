// The skin at start-up, on the real program run as main runs it: the skin file in the
// current directory dresses the main window with "MainFrame" only, and every dialog box
// opened after the window's initialisation (the About box, a message box) with "Dialog".
// A skin without "MainFrame" leaves the main window exactly as it is.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/qt_bridge.h"
#include "platform/skin/skin_file.h"
#include "tesvano-drive-session.h"
#include "ui/about_dialog.h"
#include "ui/converter_dialog.h"
#include "ui/resource_ids.h"

namespace {

struct Seen {
    QVariant mainObject, aboutObject, boxObject;
    QString mainSheet;
    bool aboutShown = false, boxShown = false;
};

template <class T>
bool IsA(HWND h) {
    return dynamic_cast<T*>(CWnd::FromHandlePermanent(h)) != nullptr;
}

QVariant ObjectOf(HWND h) {
    return mfc::bridge::WidgetFromHwnd(h)->property("skinObject");
}

// Starts the program in the current directory, opens the About box from its button and
// a message box, and notes which skin object each window wears.
Seen StartAndLook() {
    Seen seen;
    drive::WhenShown(IsA<ConverterDialog>, [&seen](HWND main) {
        seen.mainObject = ObjectOf(main);
        seen.mainSheet = mfc::bridge::WidgetFromHwnd(main)->styleSheet();
        drive::WhenShown(IsA<AboutDialog>, [&seen](HWND about) {
            seen.aboutShown = true;
            seen.aboutObject = ObjectOf(about);
            ::SendMessage(about, WM_COMMAND, IDOK, 0);
        });
        drive::ClickButton(main, IDC_RELATED_HELP);
        drive::WhenShown(
            [](HWND h) { return qobject_cast<QMessageBox*>(mfc::bridge::WidgetFromHwnd(h)); },
            [&seen](HWND h) {
                auto* box = qobject_cast<QMessageBox*>(mfc::bridge::WidgetFromHwnd(h));
                seen.boxShown = true;
                seen.boxObject = box->property("skinObject");
                box->buttons().front()->click();
            });
        AfxMessageBox("probe", MB_OK);
        ::SendMessage(main, WM_CLOSE, 0, 0);
    });
    char name[] = "skin_start_up_test";
    char* argv[] = {name, nullptr};
    AfxWinMain(1, argv);
    return seen;
}

class SkinAtStartUp : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "skin_start_up_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    // The test's own folder is the current directory (tests/support/test_main.cpp).
    void TearDown() override { QFile::remove("Velodrix.dll"); }
};

TEST_F(SkinAtStartUp, MainWindowGetsMainFrameAndLaterDialogsGetDialog) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESVANO_BUILD_DIR_DEFAULT "/Velodrix.dll"),
                            QStringLiteral("Velodrix.dll")));
    const Seen seen = StartAndLook();
    EXPECT_EQ(seen.mainObject.toString(), "MainFrame");
    ASSERT_TRUE(seen.aboutShown);
    EXPECT_EQ(seen.aboutObject.toString(), "Dialog");
    ASSERT_TRUE(seen.boxShown);
    EXPECT_EQ(seen.boxObject.toString(), "Dialog");
}

TEST_F(SkinAtStartUp, WithoutMainFrameTheMainWindowStaysAsItIs) {
    skin::SkinFile dialogOnly;
    dialogOnly.objects.push_back(
        {"Dialog",
         skin::ObjectKind::Dialog,
         {},
         "*[skinObject=\"Dialog\"] { background-color: rgb(30,120,30); }"});
    const auto bytes = skin::EncodeSkinFile(dialogOnly);
    ASSERT_TRUE(bytes);
    QFile file(QStringLiteral("Velodrix.dll"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<qint64>(bytes->size()));
    file.close();

    const Seen seen = StartAndLook();
    EXPECT_FALSE(seen.mainObject.isValid()) << seen.mainObject.toString().toStdString();
    EXPECT_TRUE(seen.mainSheet.isEmpty()) << seen.mainSheet.toStdString();
    ASSERT_TRUE(seen.aboutShown);
    EXPECT_EQ(seen.aboutObject.toString(), "Dialog");
    ASSERT_TRUE(seen.boxShown);
    EXPECT_EQ(seen.boxObject.toString(), "Dialog");
}

}  // namespace
