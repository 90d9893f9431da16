// Test seams of the platform: the places where a test answers instead of a person or the
// desktop. Without a seam the real behaviour runs (a real modal box, a real file dialog,
// the real beep, the desktop's opener, statvfs, the real pointer). Installing a handler
// returns the one it replaces; an empty std::function restores the real behaviour.
// Handlers run on the user-interface thread, inside the call they stand for. Power-off
// has its own seam with the code that powers off; nothing here can power off.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/win32/types.h"

namespace win32::seams {

// A message box the program asked for: GBK text and caption, MB_* flags.
struct MessageBoxCall {
    std::string text;
    std::string caption;
    UINT type = 0;
};
// Returns the button that "was pressed" (IDOK, IDYES, ...). Nothing is shown.
using MessageBoxHandler = std::function<int(const MessageBoxCall&)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// A file dialog the program asked for, with the settings as given (GBK).
struct FileDialogCall {
    bool open = true;
    std::string title;  // empty: the default title
    std::string defaultExtension;
    std::string fileName;  // initial name
    std::string filter;    // "desc|pattern|...||" as given
    DWORD flags = 0;       // OFN_*
    std::string currentDirectory;
    std::string initialFolder;  // where the dialog would open (GBK)
};
// Returns the chosen path (GBK, absolute or relative to the current directory), or
// nullopt for a cancel. The framework then applies what the real dialog applies: the
// default extension, the checks of the name (the 259-byte limit, the code page, a save
// dialog's folder that must exist) and its question before an existing file is replaced
// (OFN_OVERWRITEPROMPT), and the change of current directory. The dialog's refusal or
// question goes to the message-box seam, as the dialog's own box: a refusal, or any
// answer but IDYES, counts as a cancel; so does either without a message-box seam.
using FileDialogHandler = std::function<std::optional<std::string>(const FileDialogCall&)>;
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);

// MessageBeep(type).
using BeepHandler = std::function<void(UINT type)>;
BeepHandler SetBeepHandler(BeepHandler handler);

// ShellExecute(...) after the framework's own checks: the verb, the target as given
// (GBK), and its URL/UTF-8 form. Returns the shell's result (> 32 success).
struct ShellOpenCall {
    std::string operation;
    std::string file;
    std::string url;
};
using ShellOpenHandler = std::function<INT_PTR(const ShellOpenCall&)>;
ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler);

// GetDiskFreeSpaceEx: a figure for the bytes available (nullopt: ask the disk).
using FreeSpaceHandler = std::function<std::optional<ULONGLONG>(const std::string& gbkDirectory)>;
FreeSpaceHandler SetFreeSpaceHandler(FreeSpaceHandler handler);

// The pointer position in screen coordinates as the window system reports it (the
// cursor position of messages, GetCursorPos). Offscreen there is no pointer, so tests
// place one here; nullopt returns to the real pointer.
void SetCursorPosition(std::optional<POINT> screenPosition);
std::optional<POINT> CursorPositionOverride();

// The handlers now installed (empty when the real behaviour runs); for the platform's
// own implementations.
const MessageBoxHandler& MessageBoxSeam();
const FileDialogHandler& FileDialogSeam();
const BeepHandler& BeepSeam();
const ShellOpenHandler& ShellOpenSeam();
const FreeSpaceHandler& FreeSpaceSeam();

// Installs a handler for the life of a scope and puts the previous one back.
template <typename Handler, Handler (*Set)(Handler)>
class Scoped {
  public:
    explicit Scoped(Handler h) : previous_(Set(std::move(h))) {}
    ~Scoped() { Set(std::move(previous_)); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

  private:
    Handler previous_;
};
using ScopedMessageBox = Scoped<MessageBoxHandler, &SetMessageBoxHandler>;
using ScopedFileDialog = Scoped<FileDialogHandler, &SetFileDialogHandler>;
using ScopedBeep = Scoped<BeepHandler, &SetBeepHandler>;
using ScopedShellOpen = Scoped<ShellOpenHandler, &SetShellOpenHandler>;
using ScopedFreeSpace = Scoped<FreeSpaceHandler, &SetFreeSpaceHandler>;

}  // namespace win32::seams
