// The machinery of tesvano-drive, shared with the tests that run the real windows: the
// platform seams installed so that no dialog waits for a person and nothing leaves the
// process (message boxes recorded and answered: OK, or as told for a yes/no box; file
// dialogs answered, beep and shell
// open recorded, the preview player's sound taken by a recording output instead of the
// sound device), and a way to act on a window once it has been created and shown.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vfw/player_audio.h"
#include "platform/win32/power.h"
#include "platform/win32/seams.h"
#include "platform/win32/types.h"
#include "platform/win32/user_constants.h"

class QWidget;
class QMimeData;

namespace drive {

// Everything the seams saw, in order.
struct Record {
    std::vector<win32::seams::MessageBoxCall> messages;
    std::vector<win32::seams::FileDialogCall> fileDialogs;
    std::vector<UINT> beeps;
    std::vector<win32::seams::ShellOpenCall> shellOpens;
};

// Installs the recording seams for its lifetime and puts the previous ones back. The
// power backend is a recorder: nothing driven here can power the machine off.
class Seams {
  public:
    Seams();
    ~Seams();
    Seams(const Seams&) = delete;
    Seams& operator=(const Seams&) = delete;

    Record record;
    // How a yes/no box is answered (IDYES or IDNO); every other box is answered OK.
    int yesNoAnswer = IDYES;
    // The path each file dialog answers (GBK); nullopt answers with a cancel.
    std::optional<std::string> fileAnswer;
    // What the shell answers to an open (greater than 32: success).
    INT_PTR shellResult = 33;
    // The free-space figure every query gets; nullopt asks the disk.
    std::optional<ULONGLONG> freeBytes;
    // Told of every free-space query (the disk watch's), before it is answered.
    std::function<void()> onFreeSpaceQuery;
    // Records power-off requests and sleep inhibitors, and answers as told.
    std::shared_ptr<win32::power::RecordingBackend> power =
        std::make_shared<win32::power::RecordingBackend>();

  private:
    vfw::AudioOutputFactory previousSound_;
    win32::seams::MessageBoxHandler previousMessageBox_;
    win32::seams::FileDialogHandler previousFileDialog_;
    win32::seams::BeepHandler previousBeep_;
    win32::seams::ShellOpenHandler previousShellOpen_;
    win32::seams::FreeSpaceHandler previousFreeSpace_;
    std::shared_ptr<win32::power::Backend> previousPower_;
};

// Once a window for which `match` is true has been created and is shown, runs `action`
// on it, once, from the running event loop (a modal loop of the window itself, so the
// action may end the dialog). Call on the user-interface thread with a Qt application.
void WhenShown(std::function<bool(HWND)> match, std::function<void(HWND)> action);

// Once a top-level Qt widget named `objectName` is shown (a platform dialog that is no
// framework window, such as the compressor chooser), runs `action` on it, once, from the
// running event loop.
void WhenWidgetShown(std::string objectName, std::function<void(QWidget*)> action);

// Saves a picture of the window `hwnd` as PNG; false when the window is gone or the file
// cannot be written.
bool SaveScreenshot(HWND hwnd, const std::string& pngPath);
bool SaveScreenshot(QWidget* widget, const std::string& pngPath);

// A click on the push button `id` of `dialog`, as the button sends it.
void ClickButton(HWND dialog, int id);
// A click on the automatic check box `id`: its state flips, then the click is sent.
void ClickCheckBox(HWND dialog, int id);

// Chooses entry `index` of the drop-down list `id` of `dialog` as a user does: the list
// shows it and tells its parent of the selection change. False (and nothing done) when
// there is no such list or entry.
bool ChooseListEntry(HWND dialog, int id, int index);

// How the window answered one drag of `data` that a file manager offers with `actions`:
// over the source path field (a read-only edit that takes no drop itself, so the
// window's own answer is what counts), entering and then dropping, through the drag
// events the window system's drag protocol produces. Afterwards the posted WM_DROPFILES
// and any box it brings have been dispatched.
struct DropAnswer {
    bool entered = false;  // the pointer showed that a drop would be taken
    bool dropped = false;  // the drop itself was taken
    int action = 0;        // the Qt::DropAction the window chose
};
DropAnswer Drop(HWND dialog, const QMimeData& data, int actions);
// Local files, dragged as a file manager offers them: to copy, or to move.
DropAnswer DropFiles(HWND dialog, const std::vector<std::string>& utf8Paths);

}  // namespace drive
