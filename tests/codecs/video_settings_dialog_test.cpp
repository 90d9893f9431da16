// "参数设置(&C)": the chooser opens over the working main window, and whether it is
// cancelled or confirmed, nothing of the choice stays: no open compressor handle, the
// same lists and compressors, no settings file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QPushButton>

#include "platform/vfw/vfw.h"
#include "settings_folder.h"
#include "tesvano-drive-session.h"
#include "ui/resource_ids.h"
#include "window_harness.h"
#include "window_state.h"

namespace {

using codecstest::CompressorState;
using codecstest::StateOf;

// Runs the whole scenario once per button, each time with a fresh folder and dialog.
// SettingsFolder is declared before the dialog, so TESVANO_WINDIR is set before the dialog is
// built and restored only after it is destroyed.
TEST(VideoSettingsDialog, NothingOfTheChoiceIsKept) {
    for (const char* button : {"cancel", "ok"}) {
        SCOPED_TRACE(button);
        codecstest::SettingsFolder settings;
        drive::Seams seams;
        ConverterDialog dialog;
        CompressorState before, after;
        QString title;
        bool shown = false, mainEnabled = false, mainVisible = false;
        int openWhileShown = -1;
        harness::RunModal(dialog, [&](HWND hwnd) {
            before = StateOf(dialog);
            // Set up before the click, because the chooser is handled while ClickButton is still
            // running; its button press lets that call return.
            drive::WhenWidgetShown(vfw::kChooserObjectName, [&](QWidget* chooser) {
                shown = true;
                title = chooser->windowTitle();
                mainEnabled = ::IsWindowEnabled(hwnd);
                mainVisible = dialog.IsWindowVisible();
                chooser->findChild<QComboBox*>(vfw::kChooserListName)->setCurrentIndex(5);
                chooser->findChild<QPushButton*>(button)->click();
            });
            drive::ClickButton(hwnd, IDC_COMPRESSOR_SETTINGS);
            // Read once the handler has returned but before WM_CLOSE, so closing the main window
            // cannot hide a handle left open. The initial -1 would fail the check for 0 if this
            // were never reached.
            openWhileShown = vfw::OpenCompressorCount();
            after = StateOf(dialog);
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
        // Without this, a chooser that never opened would leave before and after equal and the
        // comparisons below would prove nothing.
        ASSERT_TRUE(shown);
        EXPECT_EQ(title, QString::fromUtf8("设置视频编码参数"));
        EXPECT_TRUE(mainEnabled);
        EXPECT_TRUE(mainVisible);
        EXPECT_EQ(openWhileShown, 0) << "the handle of an OK is closed before the handler returns";
        EXPECT_EQ(after.video, before.video);
        EXPECT_EQ(after.audio, before.audio);
        EXPECT_EQ(after.videoSelection, before.videoSelection);
        EXPECT_EQ(after.audioSelection, before.audioSelection);
        EXPECT_EQ(after.videoSlot, before.videoSlot);
        EXPECT_EQ(after.audioSlot, before.audioSlot);
        // Read gives nullopt only when the file cannot be opened, so even an empty settings file
        // fails here.
        EXPECT_FALSE(settings.Read());
        EXPECT_TRUE(seams.record.messages.empty());
    }
}

}  // namespace
