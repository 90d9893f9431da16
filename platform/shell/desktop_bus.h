// The session bus as the shell's stand-ins use it: the application's desktop entry, the
// progress on its launcher icon and its notifications. The only place here that speaks
// D-Bus (Qt D-Bus). Every call is a quiet no-op without an application object or a
// session bus. The bus is reached once for the process (Reach); a bus that could not be
// reached then is not asked for again. Call on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace shell::bus {

// Reaches the session bus, the first time it is called, waiting at most a few seconds
// (a bus that does not answer, or a D-Bus that cannot start its thread, would otherwise
// hold the caller for ever); later calls answer at once with what the first found.
// Whether there is a bus to talk to.
bool Reach();

// The desktop entry the desktop knows the program by, without ".desktop": the running
// file's name without its extension, the name the window system also gets (UTF-8).
std::string DesktopEntry();

struct LauncherProgress {
    bool visible = false;
    double value = 0;  // 0..1
    bool urgent = false;
};
// Sends com.canonical.Unity.LauncherEntry.Update for "application://<entry>.desktop"
// when it would change what the dock shows: a bar that moved by less than a thousandth,
// or hiding a bar never shown, sends nothing.
void ShowLauncherProgress(const LauncherProgress& progress);

// A notification; texts in UTF-8, the body plain text (escaped here for servers that
// read markup).
struct Notice {
    std::string appName;
    std::string title;
    std::string body;
    bool error = false;  // critical urgency
    // Buttons: (key, label in UTF-8), in order; desktops without actions leave them out.
    std::vector<std::pair<std::string, std::string>> actions;
};
// org.freedesktop.Notifications.Notify, replacing notification `replaces` when it is not
// 0. Returns the server's id for the notification, or 0 when none took it. Waits for the
// server's answer for at most a second, so the signals sent before it have left too.
std::uint32_t Notify(const Notice& notice, std::uint32_t replaces);
// Withdraws a notification shown by Notify.
void CloseNotification(std::uint32_t id);

// What the desktop says of the notifications shown: a button pressed (the button's key)
// or the notification gone (an empty key). One listener for the process, called on the
// user-interface thread; installing it again replaces it.
using NoticeListener = std::function<void(std::uint32_t id, const std::string& actionKey)>;
void ListenToNotices(NoticeListener listener);

}  // namespace shell::bus
