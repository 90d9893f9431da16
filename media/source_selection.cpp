// "打开(&O)": choose the source, derive the default output beside it, probe it for
// sound, and watch the disk of its folder. A video file dropped on the window is taken
// the same way, as if the open dialog had chosen it.
#include <string>

#include "engine/ansi_to_wide.h"
#include "engine/interface_holder.h"
#include "media/output_name.h"
#include "media/source_kinds.h"
#include "platform/com/variant.h"
#include "platform/mfc/afx_filedialog.h"
#include "ui/converter_dialog.h"

namespace {

constexpr DWORD kOpenOptions = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
constexpr int kShortestPath = 5;

// A BSTR that is freed on every path.
class BstrHolder {
  public:
    explicit BstrHolder(const WCHAR* text) : s_(SysAllocString(text)) {}
    ~BstrHolder() { SysFreeString(s_); }
    BstrHolder(const BstrHolder&) = delete;
    BstrHolder& operator=(const BstrHolder&) = delete;
    BSTR get() const { return s_; }

  private:
    BSTR s_;
};

enum class Probe { HasAudio, NoAudio, Failed };

// Asks the detector whether any stream of `path` is audio; every stream is looked at.
// A failure has been told to the user when Failed comes back.
Probe ProbeForAudio(IMediaDet* detector, const CString& path) {
    std::vector<WCHAR> wide = WidePath(path);
    BstrHolder name(wide.data());
    if (FAILED(detector->put_Filename(name.get()))) {
        AfxMessageBox("不能表示文件名!");
        return Probe::Failed;
    }
    LONG count = 0;
    if (FAILED(detector->get_OutputStreams(&count))) {
        AfxMessageBox("不能得到输出多媒体流");
        return Probe::Failed;
    }
    bool audio = false;
    for (LONG i = 0; i < count; ++i) {
        if (FAILED(detector->put_CurrentStream(i))) {
            AfxMessageBox("无法查查到当前多媒体流!");
            return Probe::Failed;
        }
        GUID major = GUID_NULL;
        if (FAILED(detector->get_StreamType(&major))) {
            AfxMessageBox("不能得到当前多媒体流类型");
            return Probe::Failed;
        }
        if (major == MEDIATYPE_Audio) audio = true;
    }
    return audio ? Probe::HasAudio : Probe::NoAudio;
}

}  // namespace

void ConverterDialog::OnOpenSource() {
    const std::string filter = SourceFilter();
    CFileDialog dialog(TRUE, nullptr, nullptr, kOpenOptions, filter.c_str(), this);
    dialog.m_ofn.lpstrTitle = "选择视频转换文件...";
    if (dialog.DoModal() != IDOK) return;
    TakeSource(dialog.GetPathName());
}

void ConverterDialog::AcceptSourceDrops() {
    DragAcceptFileKinds(m_hWnd, FilterPatterns(SourceFilter()).c_str());
    DragAcceptFiles(m_hWnd, TRUE);
}

// Of several files the first is taken. The framework has already refused what the open
// dialog could not have chosen: no file, a folder, another kind, a name outside the code
// page or too long a path.
void ConverterDialog::OnDropFiles(HDROP drop) {
    char path[MAX_PATH] = {};
    const UINT length = DragQueryFile(drop, 0, path, sizeof path);
    DragFinish(drop);
    if (length == 0) return;
    // The open dialog leaves the current directory in the chosen file's folder, and the
    // watched folder and the next dialog follow it; a drop does the same.
    const std::string chosen(path, length);
    const auto slash = chosen.find_last_of('/');
    if (slash != std::string::npos)
        SetCurrentDirectory(slash == 0 ? "/" : chosen.substr(0, slash).c_str());
    TakeSource(chosen.c_str());
}

void ConverterDialog::TakeSource(const CString& chosen) {
    if (chosen.GetLength() < kShortestPath) {
        AfxMessageBox("文件名太短!");
        return;
    }

    UpdateData(TRUE);
    // A probe that fails drops the new paths again, so the state never names a file the
    // window does not show.
    const CString previousSource = sourcePath;
    const CString previousOutput = outputPath;
    sourcePath = chosen;
    outputPath = DefaultOutputPath(chosen.str()).c_str();

    InterfaceHolder<IMediaDet> detector;
    if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_ALL, IID_IMediaDet,
                                detector.OutVoid())) ||
        !detector) {
        AfxMessageBox("不能建立CLSID_MediaDet!");
    } else {
        const Probe probe = ProbeForAudio(detector.get(), sourcePath);
        if (probe == Probe::Failed) {
            sourcePath = previousSource;
            outputPath = previousOutput;
            return;
        }
        saveAudio = probe == Probe::HasAudio ? TRUE : FALSE;
        EnableActionButtons(TRUE);
    }
    ClearFilmFields();
    const std::string previousFolder = workingFolder;
    RecordWorkingFolder();
    // The free space was measured on the disk of the folder watched before.
    if (previousFolder != workingFolder) freeSpaceText.Empty();
    UpdateData(FALSE);
}

void ConverterDialog::ClearFilmFields() {
    // The next start shows the new film's frame size and running time; until then no
    // field may show the old film's, nor where its run had got to, nor how it ended: the
    // status bar reads as it did before any run.
    resolutionText.Empty();
    durationText.Empty();
    elapsedText.Empty();
    elapsedSeconds = 0;
    progressBar.SetPos(0);
    SetStatusText(0, "请正确选择编码解码格式");
    SetStatusText(1, "");
}
