// The application as the program's entry starts it, with its command line passed on as
// main passes it, for the start-up test (a helper program, not a test of its own). Once
// the main window is up it shows one message box and prints, in UTF-8, the box's caption,
// the window system Qt runs on and whether the layout runs right to left.
#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/mfc/afxwin.h"
#include "platform/win32/codepage.h"
#include "tesvano-drive-session.h"
#include "ui/converter_dialog.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    drive::Seams seams;
    bool rightToLeft = true;
    std::string platform;
    drive::WhenShown(
        [](HWND h) {
            return dynamic_cast<ConverterDialog*>(CWnd::FromHandlePermanent(h)) != nullptr;
        },
        [&rightToLeft, &platform](HWND h) {
            rightToLeft = QApplication::isRightToLeft();
            platform = QGuiApplication::platformName().toStdString();
            AfxMessageBox("probe", MB_OK);
            ::SendMessage(h, WM_CLOSE, 0, 0);
        });
    AfxWinMain(argc, argv);
    if (seams.record.messages.size() != 1) return 1;
    std::printf("caption=%s\nplatform=%s\nrightToLeft=%d\n",
                win32::GbkToUtf8(seams.record.messages[0].caption).c_str(), platform.c_str(),
                rightToLeft ? 1 : 0);
    return 0;
}
