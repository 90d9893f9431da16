// Compiles the framework's Qt-side header on its own, as platform/skin and platform/vfw
// include it.
#include "platform/mfc/qt_bridge.h"
#include "platform/win32/seams.h"

namespace bridge_header_check {
inline bool Check(HWND h) {
    return mfc::bridge::WidgetFromHwnd(h) != nullptr;
}
}  // namespace bridge_header_check
