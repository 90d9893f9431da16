// A copy of the application that shows one message box once its main window is up and
// prints the caption the box was given (UTF-8). The start-up test runs it under other
// file names: the caption must follow the executable's name.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/mfc/afxwin.h"
#include "platform/win32/codepage.h"
#include "tesvano-drive-session.h"
#include "ui/converter_dialog.h"

int main(int, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    drive::Seams seams;
    drive::WhenShown(
        [](HWND h) {
            return dynamic_cast<ConverterDialog*>(CWnd::FromHandlePermanent(h)) != nullptr;
        },
        [](HWND h) {
            AfxMessageBox("probe", MB_OK);
            ::SendMessage(h, WM_CLOSE, 0, 0);
        });
    char* appArgv[] = {argv[0], nullptr};
    AfxWinMain(1, appArgv);
    if (seams.record.messages.size() != 1) return 1;
    std::fputs(win32::GbkToUtf8(seams.record.messages[0].caption).c_str(), stdout);
    return 0;
}
