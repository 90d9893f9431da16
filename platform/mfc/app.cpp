// The application object, its name from the running executable, and the program entry.
#include <unistd.h>

#include <QApplication>
#include <climits>
#include <string>
#include <vector>

#include "platform/mfc/internal.h"
#include "platform/mfc/x11_colormap.h"
#include "platform/win32/codepage.h"
#include "platform/win32/module.h"

using namespace mfc::detail;

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

namespace {

// The most recently constructed application object is the current one; when it goes,
// the one before it is current again.
std::vector<CWinApp*>& Apps() {
    static std::vector<CWinApp*> apps;
    return apps;
}
CWinApp* TheApp() {
    return Apps().empty() ? nullptr : Apps().back();
}

// The running file's name without its last extension, in GBK. /proc/self/exe names the
// file really running, so a renamed copy gets its own name.
std::string ExecutableBaseName() {
    char buffer[PATH_MAX + 1] = {};
    ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    std::string path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return win32::Utf8ToGbk(name);
}

}  // namespace

struct AppAccess {
    static int& ExitCode(CWinApp* a) { return a->exitCode_; }
};

CWinApp::CWinApp(LPCSTR appName) {
    exeName_ = ExecutableBaseName();
    name_ = appName ? appName : exeName_;
    m_pszAppName = name_.c_str();
    m_pszExeName = exeName_.c_str();
    m_hInstance = win32::ProgramModule();
    Apps().push_back(this);
}

CWinApp::~CWinApp() {
    std::erase(Apps(), this);
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}
int CWinApp::ExitInstance() {
    return exitCode_;
}

int CWinApp::Run() {
    if (QCoreApplication::instance()) exitCode_ = QCoreApplication::exec();
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT id) const {
    return ::LoadIcon(m_hInstance, MAKEINTRESOURCE(id));
}
HICON CWinApp::LoadIcon(LPCSTR name) const {
    return ::LoadIcon(m_hInstance, name);
}
HCURSOR CWinApp::LoadStandardCursor(LPCSTR name) const {
    return ::LoadCursor(nullptr, name);
}
HICON CWinApp::LoadStandardIcon(LPCSTR name) const {
    return ::LoadIcon(nullptr, name);
}

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() {
    return TheApp();
}
LPCSTR AfxGetAppName() {
    return TheApp() ? TheApp()->m_pszAppName : nullptr;
}
CWnd* AfxGetMainWnd() {
    return TheApp() ? TheApp()->m_pMainWnd : nullptr;
}
HINSTANCE AfxGetInstanceHandle() {
    return win32::ProgramModule();
}
HINSTANCE AfxGetResourceHandle() {
    return win32::ProgramModule();
}
void AfxEnableControlContainer() {}

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    // The program reads no command line, and Qt must not read it either (its options
    // would pick another window system, mirror the layout, change the style): only the
    // program's name reaches it. Qt keeps the count and the array for its whole life.
    static int qtArgc = 1;
    static char fallbackName[] = "tesvano";
    static char* qtArgv[] = {argc > 0 && argv && argv[0] ? argv[0] : fallbackName, nullptr};
    std::unique_ptr<QApplication> qt;
    if (!QCoreApplication::instance()) {
        qtArgc = 1;
        qt = std::make_unique<QApplication>(qtArgc, qtArgv);
    }
    // The program ends when InitInstance says so, not when Qt sees no window left (a
    // message box after the main window has gone must still work).
    if (auto* gui = qobject_cast<QApplication*>(QCoreApplication::instance()))
        gui->setQuitOnLastWindowClosed(false);
    InstallKeyboardFilter();
    InstallModalityFilter();
    InstallPlatformTranslations();
    InstallSessionEnd();
    mfc::bridge::KeepDefaultColormaps();
    int result;
    if (app->InitInstance())
        result = app->Run();
    else
        result = app->ExitInstance();
    return result;
}
