// The shell's "open" verb on QDesktopServices and the beep on QApplication, each behind
// its seam so that tests never open a browser or make a sound.
#include "platform/win32/shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cctype>
#include <string>

#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/seams.h"

namespace {

// The shell reports its status as a number in a handle type; callers compare it with 32 and must
// not dereference it.
HINSTANCE Result(INT_PTR code) {
    return reinterpret_cast<HINSTANCE>(code);
}

bool IsOpenVerb(LPCSTR operation) {
    if (!operation || !*operation) return true;
    std::string v(operation);
    // The cast to unsigned char matters: GBK bytes can be negative as char, and tolower is
    // undefined for those.
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "open";
}

// A scheme is two or more letters before ':' ("C:" is a drive, not a scheme).
bool HasUrlScheme(const std::string& s) {
    const auto colon = s.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    // The first character must be a letter: "10:30" passes the loop, with its colon at index 2,
    // but is rejected here and treated as a path.
    return std::isalpha(static_cast<unsigned char>(s[0])) != 0;
}

}  // namespace

HINSTANCE ShellExecute(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR directory, INT) {
    if (!file || !*file) return Result(SE_ERR_FNF);
    if (!IsOpenVerb(operation)) return Result(SE_ERR_NOASSOC);
    const std::string utf8 = win32::GbkToUtf8(file);
    QUrl url;
    if (HasUrlScheme(utf8)) {
        url = QUrl(QString::fromStdString(utf8), QUrl::StrictMode);
        if (!url.isValid()) return Result(SE_ERR_FNF);
    } else {
        QString path = QString::fromStdString(win32::FileSystemPath(file));
        // Without a directory, a relative path is resolved against the process's current directory
        // by QFileInfo.
        if (QFileInfo(path).isRelative() && directory && *directory)
            path = QDir(QString::fromStdString(win32::FileSystemPath(directory))).filePath(path);
        // Checked before the seam, so a missing file fails the same way in tests and the handler
        // is not called.
        if (!QFileInfo::exists(path)) return Result(SE_ERR_FNF);
        url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    }
    if (const auto& seam = win32::seams::ShellOpenSeam()) {
        win32::seams::ShellOpenCall call{operation ? operation : "", file,
                                         url.toString().toStdString()};
        return Result(seam(call));
    }
    // Success only has to exceed 32, and 42 does.
    return Result(QDesktopServices::openUrl(url) ? 42 : SE_ERR_NOASSOC);
}

BOOL MessageBeep(UINT type) {
    if (const auto& seam = win32::seams::BeepSeam()) {
        seam(type);
        return TRUE;
    }
    // The cast yields null when there is no application object or it is not a QApplication, and
    // the beep is then skipped.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
    return TRUE;
}
