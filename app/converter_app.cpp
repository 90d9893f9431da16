// ConverterApp: start-up and exit of the program.
#include "app/converter_app.h"

#include "platform/skin/skin_toolkit.h"
#include "ui/converter_dialog.h"
#include "ui/resources.h"

BEGIN_MESSAGE_MAP(ConverterApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// No name: the framework takes the executable's file name without its extension.
ConverterApp::ConverterApp() : CWinApp(nullptr) {}

ConverterApp theApp;

BOOL ConverterApp::InitInstance() {
    // Windows would find these inside the executable; here they must be known before the
    // first window is made.
    RegisterConverterResources();

    AfxEnableControlContainer();
    SkinToolkitStart(m_hInstance, "视频格式转换", nullptr, nullptr);
    // No folder: the skin is looked for in the current directory, and read as data.
    SkinToolkitLoadFile("Velodrix.dll");
    {
        ConverterDialog dialog(nullptr);
        m_pMainWnd = &dialog;
        // However the window ended, start-up goes on.
        dialog.DoModal();
        m_pMainWnd = nullptr;
    }
    // The window has closed: skip the framework's message loop and end the process.
    return FALSE;
}

int ConverterApp::ExitInstance() {
    SkinToolkitStop();
    return CWinApp::ExitInstance();
}
