// Playing in tesvano-drive.
#include "tesvano-drive-player.h"

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "platform/mfc/qt_bridge.h"
#include "platform/vfw/player_facts.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "tesvano-drive-state.h"
#include "ui/resource_ids.h"

namespace drive {

std::string PlayAndStop(ConverterDialog& dialog, int button, double seconds,
                        const std::optional<std::string>& png, PlayerReport* report) {
    ClickButton(dialog.m_hWnd, button);
    QEventLoop wait;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &wait, &QEventLoop::quit);
    wait.exec();

    std::string failure;
    const HWND player = ConverterDialogProbe::PlayerWindow(dialog);
    vfw::PlayerFacts facts;
    report->open = vfw::GetPlayerFacts(player, &facts);
    if (report->open) {
        char caption[512] = {};
        ::GetWindowText(player, caption, sizeof caption);
        report->caption = caption;
        const QWidget* widget = mfc::bridge::WidgetFromHwnd(player);
        report->clientWidth = widget->width();
        report->clientHeight = widget->height();
        report->positionSeconds = facts.positionSeconds;
        report->framesShown = facts.framesShown;
        report->audioFrames = facts.audioFramesHanded;
        if (png && !SaveScreenshot(player, *png)) failure = "could not save " + *png;
    } else if (png) {
        failure = "no player window to take a picture of";
    }
    ClickButton(dialog.m_hWnd, IDC_STOP_PLAY);
    report->closedByStop = player && !::IsWindow(player);
    return failure;
}

std::string PlayerJson(const PlayerReport& r) {
    std::string j = "{";
    j += "\"open\": " + std::string(r.open ? "true" : "false");
    j += ", \"caption\": " + (r.open ? JsonString(r.caption) : std::string("null"));
    j += ", \"clientSize\": [" + std::to_string(r.clientWidth) + ", " +
         std::to_string(r.clientHeight) + "]";
    j += ", \"position\": " + std::to_string(r.positionSeconds);
    j += ", \"framesShown\": " + std::to_string(r.framesShown);
    j += ", \"audioFrames\": " + std::to_string(r.audioFrames);
    j += ", \"closedByStop\": " + std::string(r.closedByStop ? "true" : "false");
    return j + "}";
}

}  // namespace drive
