// The program's entry: the framework's own start, which runs the application object.
// This is the one place that installs the real power-off backend (systemd-logind on the
// system bus); tests and tools install a recorder instead.
#include "platform/mfc/afxwin.h"
#include "platform/win32/power.h"

int main(int argc, char** argv) {
    win32::power::SetBackend(win32::power::MakeLogindBackend());
    return AfxWinMain(argc, argv);
}
