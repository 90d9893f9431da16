// "保存(&S)": name the AVI the conversion writes, and watch the disk of its folder.
#include <cstring>

#include "media/output_name.h"
#include "platform/mfc/afx_filedialog.h"
#include "platform/win32/files.h"
#include "ui/converter_dialog.h"

namespace {
constexpr int kShortestPath = 5;
}  // namespace

void ConverterDialog::OnChooseOutput() {
    // No overwrite prompt: the conversion replaces the file it is given.
    CFileDialog dialog(FALSE, "avi", "*.avi", OFN_FILEMUSTEXIST, "Video Files (*.avi)|*.avi||",
                       this);
    if (dialog.DoModal() != IDOK) return;
    UpdateData(TRUE);
    const CString chosen = dialog.GetPathName();
    if (chosen.GetLength() < kShortestPath) {
        AfxMessageBox("文件名太短!");
        return;
    }
    outputPath = chosen;
    RecordWorkingFolder();
    UpdateData(FALSE);
}

void ConverterDialog::RecordWorkingFolder() {
    // The file dialogs leave the current directory in the chosen file's folder.
    char current[4096] = {};
    const DWORD n = GetCurrentDirectory(sizeof current, current);
    const std::string folder =
        n > 0 && n < sizeof current ? std::string(current, n) : std::string();
    const std::string fits = FolderThatFits(folder, sizeof workingFolder);
    std::memset(workingFolder, 0, sizeof workingFolder);
    std::memcpy(workingFolder, fits.data(), fits.size());
}
