// Shell_NotifyIcon: the icons' records, and their balloons as desktop notifications.
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/mfc/winuser.h"
#include "platform/shell/desktop_bus.h"
#include "platform/shell/shellapi.h"
#include "platform/win32/codepage.h"

namespace {

// Keeps one record per pair of window and icon id in a process-wide map and turns balloon requests
// into desktop notifications. Shell_NotifyIcon finds the record, refuses a message that does not
// fit its presence or absence, and passes it to Apply. The notification id stored there lets a
// later call replace or withdraw the same balloon.
struct Icon {
    std::string tip;            // UTF-8
    std::uint32_t balloon = 0;  // the notification showing its balloon, 0 for none
};

using IconKey = std::pair<HWND, UINT>;

std::map<IconKey, Icon>& Icons() {
    static std::map<IconKey, Icon> icons;
    return icons;
}

// Where the buttons of a balloon shown are told, by the notification's id: kept after
// the icon is deleted, until the desktop says the notification has gone.
struct Buttons {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT message = 0;
    int count = 0;
};
std::map<std::uint32_t, Buttons>& ShownButtons() {
    static std::map<std::uint32_t, Buttons> shown;
    return shown;
}

void OnNotice(std::uint32_t notification, const std::string& key) {
    auto& shown = ShownButtons();
    const auto found = shown.find(notification);
    if (found == shown.end()) return;
    if (key.empty()) {
        shown.erase(found);
        return;
    }
    const Buttons& b = found->second;
    const int index = key.size() == 1 ? key[0] - '0' : -1;
    if (index < 0 || index >= b.count || !b.message) return;
    ::PostMessage(b.hwnd, b.message, b.id, static_cast<LPARAM>(NIN_BALLOONACTION + index));
}

// A text member, up to its terminator or the end of its array.
template <std::size_t N>
std::string Text(const CHAR (&member)[N]) {
    return win32::GbkToUtf8(std::string_view(member, strnlen(member, N)));
}

void Apply(Icon& icon, const NOTIFYICONDATA& data) {
    if (data.uFlags & NIF_TIP) icon.tip = Text(data.szTip);
    if (!(data.uFlags & NIF_INFO)) return;
    const std::string text = Text(data.szInfo);
    if (text.empty()) {
        shell::bus::CloseNotification(std::exchange(icon.balloon, 0));
        return;
    }
    shell::bus::Notice notice;
    notice.appName = icon.tip;
    notice.title = Text(data.szInfoTitle);
    notice.body = text;
    notice.error = (data.dwInfoFlags & 0xF) == NIIF_ERROR;
    Buttons buttons{data.hWnd, data.uID, (data.uFlags & NIF_MESSAGE) ? data.uCallbackMessage : 0};
    if (data.uFlags & NIF_INFOACTIONS) {
        for (const auto& label : data.szInfoActions) {
            if (label[0] == '\0') break;
            notice.actions.emplace_back(std::to_string(buttons.count++), Text(label));
        }
        if (buttons.count) shell::bus::ListenToNotices(OnNotice);
    }
    // One balloon per icon, as the shell shows them: a new one takes the place of the
    // icon's balloon still shown, also of one whose icon was deleted since, so that the
    // buttons of an older notice never act on what the window now speaks of.
    std::uint32_t replaces = icon.balloon;
    auto& shown = ShownButtons();
    for (auto it = shown.begin(); it != shown.end();) {
        if (it->first != icon.balloon &&
            (it->second.hwnd != data.hWnd || it->second.id != data.uID)) {
            ++it;
            continue;
        }
        if (!replaces) replaces = it->first;
        it = shown.erase(it);
    }
    icon.balloon = shell::bus::Notify(notice, replaces);
    if (icon.balloon && buttons.count) ShownButtons()[icon.balloon] = buttons;
}

}  // namespace

BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data) {
    if (!data) return FALSE;
    auto& icons = Icons();
    const IconKey key{data->hWnd, data->uID};
    const auto found = icons.find(key);
    switch (message) {
        case NIM_ADD:
            if (found != icons.end()) return FALSE;
            Apply(icons[key], *data);
            return TRUE;
        case NIM_MODIFY:
            if (found == icons.end()) return FALSE;
            Apply(found->second, *data);
            return TRUE;
        case NIM_DELETE:
            if (found == icons.end()) return FALSE;
            icons.erase(found);
            return TRUE;
        default:
            return FALSE;
    }
}
