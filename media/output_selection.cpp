// "保存(&S)": name the AVI the conversion writes, and watch the disk of its folder. Before
// a run writes over a file that is already there, the user is asked.
#include <cstring>
#include <string>

#include "media/output_name.h"
#include "platform/mfc/afx_filedialog.h"
#include "platform/win32/files.h"
#include "ui/converter_dialog.h"

namespace {

constexpr int kShortestPath = 5;

// A file at `path` that a run would write over: no folder, pipe or device, which the
// run refuses to write into anyway.
bool FileIsThere(const CString& path) {
    const DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

}  // namespace

void ConverterDialog::OnChooseOutput() {
    // The dialog asks before an existing file is chosen, and refuses a folder that is not
    // there (OFN_FILEMUSTEXIST implies that the path must exist).
    CFileDialog dialog(FALSE, "avi", "*.avi", OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT,
                       "Video Files (*.avi)|*.avi||", this);
    if (dialog.DoModal() != IDOK) return;
    UpdateData(TRUE);
    const CString chosen = dialog.GetPathName();
    if (chosen.GetLength() < kShortestPath) {
        AfxMessageBox("文件名太短!");
        return;
    }
    outputPath = chosen;
    // The user has just said yes to replacing it: the next start does not ask again.
    replaceConfirmedPath = FileIsThere(chosen) ? chosen : CString();
    const std::string previousFolder = workingFolder;
    RecordWorkingFolder();
    // The free space was measured on the disk of the folder watched before.
    if (previousFolder != workingFolder) freeSpaceText.Empty();
    UpdateData(FALSE);
}

BOOL ConverterDialog::ConfirmReplacingOutput() {
    // A confirmation serves the one start that follows it: the file that start writes
    // is no longer the one the user saw.
    const CString confirmed = replaceConfirmedPath;
    replaceConfirmedPath.Empty();
    if (!FileIsThere(outputPath) || outputPath == confirmed) return TRUE;
    // The build refuses to write over its own source, with a message of its own.
    if (win32::IsSameFile(outputPath, sourcePath)) return TRUE;
    CString question;
    question.Format("%s\r\n\r\n文件已存在，是否覆盖?", outputPath.GetString());
    return AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) == IDYES;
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
