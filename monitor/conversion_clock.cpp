// The dialog's timer during a run: the conversion clock, the free space of the watched
// disk, and the stop when that disk runs low.
#include "monitor/clock_figures.h"
#include "platform/win32/files.h"
#include "ui/converter_dialog.h"

void ConverterDialog::OnTimer(UINT_PTR /*id*/) {
    UpdateData(TRUE);
    // A query that fails leaves the last figure shown and never counts as a low disk:
    // only a figure the disk gave can stop the conversion.
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExA(workingFolder, &available, nullptr, nullptr)) {
        freeBytes = available.QuadPart;
        if (IsLowOnSpace(freeBytes)) {
            // Killed before the box, so no second tick runs while it is open.
            KillTimer(kClockTimer);
            stopRequested = TRUE;
            AfxMessageBox("保存视频文件的硬盘已无空间了!!");
            return;
        }
        freeSpaceText = FreeSpaceText(freeBytes).c_str();
    }
    elapsedText = ClockText(elapsedSeconds).c_str();
    UpdateData(FALSE);
}
