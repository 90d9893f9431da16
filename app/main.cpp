// The program's entry: the framework's own start, which runs the application object.
// This is also the one place that would install the real power-off backend.
#include "platform/mfc/afxwin.h"

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
