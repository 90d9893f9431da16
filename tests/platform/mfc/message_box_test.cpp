// Message boxes: the seam records text and caption, and the real box's own modal loop
// keeps timers running. (The caption follows a renamed executable: tests/app.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "mfc_test_support.h"
#include "platform/win32/seams.h"

using mfc_test::G;

namespace fs = std::filesystem;

namespace {

class MessageBoxTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { mfc_test::Setup(); }
};

TEST_F(MessageBoxTest, SeamRecordsTextAndCaptionAndAnswersOk) {
    std::vector<win32::seams::MessageBoxCall> calls;
    win32::seams::ScopedMessageBox seam([&](const win32::seams::MessageBoxCall& c) {
        calls.push_back(c);
        return IDOK;
    });
    EXPECT_EQ(AfxMessageBox(G("文件名太短!").c_str()), IDOK);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, G("文件名太短!"));
    EXPECT_EQ(calls[0].caption, "mfc_message_box_test");
    EXPECT_EQ(calls[0].type, MB_OK);
}

TEST_F(MessageBoxTest, RealBoxIsModalWithOneOkButtonAndKeepsTimersRunning) {
    // A window with a timer; its ticks must go on while the box waits.
    QWidget host;
    host.show();
    host.activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (QApplication::activeWindow() != &host && waited.elapsed() < mfc_test::kPatience)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    CWnd* wnd = CWnd::FromHandle(mfc::bridge::HwndFromWidget(&host));
    ASSERT_NE(wnd, nullptr);
    int ticks = 0;
    QString caption, text;
    int buttons = 0;
    QWidget* owner = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    std::string announcedClass;
    const int cookie = mfc::bridge::AddWindowCreationListener(
        [&](HWND h) { announcedClass = mfc::bridge::WindowClassName(h); });
    mfc::bridge::SetWindowProcedure(&host, [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m != WM_TIMER) return 0;
        // From the third tick on, until the box is there to answer.
        if (++ticks >= 3) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->buttons().isEmpty()) return 0;
            // Modal to the window it belongs to, and to no other.
            owner = box->parentWidget();
            modality = box->windowModality();
            caption = box->windowTitle();
            text = box->text();
            buttons = static_cast<int>(box->buttons().size());
            box->buttons().front()->click();
        }
        return 0;
    });
    ASSERT_EQ(wnd->SetTimer(1, 10, nullptr), 1u);
    EXPECT_EQ(AfxMessageBox(G("磁盘空间不足").c_str(), MB_OK), IDOK);
    wnd->KillTimer(1);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(caption, "mfc_message_box_test");
    EXPECT_EQ(text, QString::fromUtf8("磁盘空间不足"));
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(owner, &host);
    EXPECT_EQ(modality, Qt::WindowModal);
    mfc::bridge::RemoveWindowCreationListener(cookie);
    EXPECT_EQ(announcedClass, "#32770");  // announced as a dialog box
    mfc::bridge::SetWindowProcedure(&host, nullptr);
}

}  // namespace
