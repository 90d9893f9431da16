// The program's entry: the framework's own start, which runs the application object.
// This is the one place that installs the real power-off backend (systemd-logind on the
// system bus); tests and tools install a recorder instead. Each start keeps the
// platform's log of its session in a file of its own.
#include "platform/mfc/afxwin.h"
#include "platform/win32/log.h"
#include "platform/win32/power.h"

int main(int argc, char** argv) {
    win32::log::StartSession("tesvano");
    win32::power::SetBackend(win32::power::MakeLogindBackend());
    return AfxWinMain(argc, argv);
}
