// The dialog's timer during a run: the conversion clock, the free space of the watched
// disk, and the stop when that disk runs low.
#include "monitor/clock_figures.h"
#include "ui/converter_dialog.h"

void ConverterDialog::OnTimer(UINT_PTR /*id*/) {
    // A run asked to end shows its final figures at its end.
    if (stopRequested) return;
    UpdateData(TRUE);
    // A query that fails leaves the last figure shown and never counts as a low disk:
    // only a figure the disk gave can stop the conversion.
    if (QueryWatchedDisk()) {
        if (IsLowOnSpace(freeBytes)) {
            // Killed before the box, so no second tick runs while it is open; the
            // writing stops before the box waits, so the disk fills no further.
            KillTimer(kClockTimer);
            StopConversion(StopCause::DiskLow);
            AfxMessageBox("保存视频文件的硬盘已无空间了!!");
            return;
        }
        freeSpaceText = FreeSpaceText(freeBytes).c_str();
    }
    elapsedText = ClockText(elapsedSeconds).c_str();
    UpdateData(FALSE);
}
