// ConverterApp: the application object. One global instance, constructed without a
// name, so the executable's file name is the caption of every message box. Start-up
// dresses the windows with the skin toolkit and runs the main window modally; the
// framework's own message loop never runs.
#pragma once

#include "platform/mfc/afxwin.h"

class ConverterApp : public CWinApp {
  public:
    ConverterApp();

    BOOL InitInstance() override;
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern ConverterApp theApp;
