// CFileDialog: the open and save file dialogs, on a real, non-native QFileDialog (so it
// behaves the same on every desktop), modal, owned by the given window.
//
// The filter "desc|pattern|desc|pattern||" is applied exactly as given: each
// description is shown as written (patterns inside its parentheses mean nothing), and the
// filter's own pattern list ("*.mpg;*.mpeg") decides which files are listed, ignoring case
// as Windows does. The first filter is selected at the start (m_ofn.nFilterIndex, 1-based,
// chooses another) and holds the chosen one afterwards.
// Without m_ofn.lpstrInitialDir the dialog opens in the folder of the last name a file
// dialog of this process took, while that folder is there; else in the current directory
// when that holds files it lists at first (the selected filter's, or an initial name's
// pattern), else in the user's videos folder (XDG_VIDEOS_DIR) when there is one, else in
// the home folder.
// Options: OFN_FILEMUSTEXIST and OFN_PATHMUSTEXIST refuse names that do not exist (in a
// save dialog, whose name may be new, a folder that does not exist);
// OFN_OVERWRITEPROMPT asks before an existing file is chosen in a save dialog ("no"
// keeps the dialog open); OFN_NOCHANGEDIR keeps the current directory, which otherwise
// becomes the chosen file's folder. A save dialog adds the default extension to a typed
// name without one. An initial name with wildcards ("*.avi") acts as a pattern, as on
// Windows.
// The chosen path comes back in GBK (unmappable characters become '?'); a path longer
// than 259 GBK bytes is not accepted: the dialog says so and stays open. Every check is
// made once, when the user confirms a name, never while it is typed.
// With the file-dialog seam installed (win32/seams.h) nothing is shown and the seam's
// answer is taken through the same rules, the dialog's boxes going to the message-box
// seam.
#pragma once

#include <string>

#include "platform/mfc/afx_dialog.h"

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;
    HINSTANCE hInstance = nullptr;
    LPCSTR lpstrFilter = nullptr;  // pairs separated by zero bytes, closed by two
    LPSTR lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    DWORD nFilterIndex = 1;
    LPSTR lpstrFile = nullptr;  // in: initial name; out: the chosen path
    DWORD nMaxFile = 0;
    LPSTR lpstrFileTitle = nullptr;
    DWORD nMaxFileTitle = 0;
    LPCSTR lpstrInitialDir = nullptr;
    LPCSTR lpstrTitle = nullptr;  // null: the default title ("打开" / "另存为")
    DWORD Flags = 0;
    WORD nFileOffset = 0;
    WORD nFileExtension = 0;
    LPCSTR lpstrDefExt = nullptr;
};

class CFileDialog : public CDialog {
    DECLARE_DYNAMIC(CFileDialog)

  public:
    CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension = nullptr, LPCSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                CWnd* parent = nullptr);
    ~CFileDialog() override;

    // The settings; the caller may change them (e.g. m_ofn.lpstrTitle) before DoModal.
    OPENFILENAME m_ofn;

    // IDOK (1) when a file was chosen, IDCANCEL otherwise.
    INT_PTR DoModal() override;
    CString GetPathName() const;   // the full path chosen
    CString GetFileName() const;   // its name with extension
    CString GetFileExt() const;    // its extension without the dot
    CString GetFileTitle() const;  // its name without extension
    CString GetFolderPath() const;

    BOOL IsOpenDialog() const { return open_; }

  private:
    bool open_;
    std::string defExt_;
    std::string filter_;   // as given, with '|'
    std::string filterZ_;  // with zero bytes, for m_ofn
    char file_[MAX_PATH] = {};
    char fileTitle_[64] = {};
};
