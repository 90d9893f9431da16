// Storage of the platform's test seams. One process-wide slot per seam, as the platform
// itself has one desktop; only the user-interface thread installs and uses them.
#include "platform/win32/seams.h"

namespace win32::seams {
namespace {
// Default-constructed handlers are empty and the cursor is nullopt, the state in which the real
// behaviour runs, so no set-up call is needed.
struct Slots {
    MessageBoxHandler messageBox;
    FileDialogHandler fileDialog;
    BeepHandler beep;
    ShellOpenHandler shellOpen;
    FreeSpaceHandler freeSpace;
    std::optional<POINT> cursor;
};
// The local static is built on first call, so code that installs a seam during static
// initialisation still finds it constructed.
Slots& slots() {
    static Slots s;
    return s;
}
template <typename T>
T Swap(T& slot, T next) {
    // The old handler is moved out before the slot is overwritten; the assignment then gives the
    // moved-from slot a definite value, empty if next is empty.
    T previous = std::move(slot);
    slot = std::move(next);
    return previous;
}
}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler h) {
    return Swap(slots().messageBox, std::move(h));
}
FileDialogHandler SetFileDialogHandler(FileDialogHandler h) {
    return Swap(slots().fileDialog, std::move(h));
}
BeepHandler SetBeepHandler(BeepHandler h) {
    return Swap(slots().beep, std::move(h));
}
ShellOpenHandler SetShellOpenHandler(ShellOpenHandler h) {
    return Swap(slots().shellOpen, std::move(h));
}
FreeSpaceHandler SetFreeSpaceHandler(FreeSpaceHandler h) {
    return Swap(slots().freeSpace, std::move(h));
}
// Returns no previous value, so a caller that must restore an earlier override reads
// CursorPositionOverride first.
void SetCursorPosition(std::optional<POINT> p) {
    slots().cursor = p;
}
std::optional<POINT> CursorPositionOverride() {
    return slots().cursor;
}

// This refers to the slot itself, so a later Set call changes what a kept reference sees.
const MessageBoxHandler& MessageBoxSeam() {
    return slots().messageBox;
}
const FileDialogHandler& FileDialogSeam() {
    return slots().fileDialog;
}
const BeepHandler& BeepSeam() {
    return slots().beep;
}
const ShellOpenHandler& ShellOpenSeam() {
    return slots().shellOpen;
}
const FreeSpaceHandler& FreeSpaceSeam() {
    return slots().freeSpace;
}

}  // namespace win32::seams
