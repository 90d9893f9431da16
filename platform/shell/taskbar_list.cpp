// The taskbar list object: a window's progress as the launcher icon's progress bar.
#include <algorithm>

#include "platform/shell/desktop_bus.h"
#include "platform/shell/shobjidl.h"

namespace shell {
namespace {

// The launcher icon belongs to the program, not to a window, so its state is one for the
// process, whichever object or window sets it.
struct Progress {
    TBPFLAG state = TBPF_NOPROGRESS;
    double value = 0;
};
Progress& Current() {
    static Progress progress;
    return progress;
}

void Show(const Progress& p) {
    bus::LauncherProgress shown;
    shown.visible = p.state == TBPF_NORMAL || p.state == TBPF_ERROR || p.state == TBPF_PAUSED;
    shown.value = p.value;
    shown.urgent = p.state == TBPF_ERROR;
    bus::ShowLauncherProgress(shown);
}

class TaskbarList final : public com::Object<ITaskbarList3> {
  public:
    // Reaches the desktop: the one wait of the object, made before the progress is shown.
    HRESULT HrInit() override { return bus::Reach() ? S_OK : E_FAIL; }

    HRESULT SetProgressValue(HWND window, ULONGLONG completed, ULONGLONG total) override {
        if (!window || total == 0) return E_INVALIDARG;
        Progress& p = Current();
        p.value = static_cast<double>(std::min(completed, total)) / static_cast<double>(total);
        if (p.state != TBPF_ERROR && p.state != TBPF_PAUSED) p.state = TBPF_NORMAL;
        Show(p);
        return S_OK;
    }

    HRESULT SetProgressState(HWND window, TBPFLAG state) override {
        if (!window) return E_INVALIDARG;
        switch (state) {
            case TBPF_NOPROGRESS:
            case TBPF_INDETERMINATE:
            case TBPF_NORMAL:
            case TBPF_ERROR:
            case TBPF_PAUSED:
                break;
            default:
                return E_INVALIDARG;
        }
        Progress& p = Current();
        p.state = state;
        if (state == TBPF_NOPROGRESS) p.value = 0;
        Show(p);
        return S_OK;
    }
};

}  // namespace

bool RegisterClasses() {
    com::RegisterClass(CLSID_TaskbarList, com::CreateAndQuery<TaskbarList>);
    return true;
}

}  // namespace shell
