// Playing in tesvano-drive.
#include "tesvano-drive-player.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <QWidget>

#include "platform/mfc/qt_bridge.h"
#include "platform/vfw/player_facts.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "tesvano-drive-state.h"
#include "ui/resource_ids.h"

namespace drive {

// Presses a play button, lets the Qt event loop run for the wanted time, reads the player's
// figures, then presses stop and checks whether the player window went away. PlayerJson turns the
// filled report into JSON. The order matters: the figures and the picture have to be taken before
// the stop click, which may destroy the window they come from.
std::string PlayAndStop(ConverterDialog& dialog, int button, double seconds,
                        const std::optional<std::string>& png, PlayerReport* report) {
    ClickButton(dialog.m_hWnd, button);
    // A nested loop instead of a sleep, so timers and painting go on while the film plays. 1.5
    // seconds becomes 1500 ms; fractions of a millisecond are dropped.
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
    // The handle was read before the click. A null one means there was no player window, so the
    // stop button gets no credit for closing it.
    report->closedByStop = player && !::IsWindow(player);
    return failure;
}

QJsonObject PlayerJson(const PlayerReport& r) {
    return QJsonObject{
        {"open", r.open},
        {"caption", r.open ? QJsonValue(JsonText(r.caption)) : QJsonValue(QJsonValue::Null)},
        {"clientSize", QJsonArray{r.clientWidth, r.clientHeight}},
        {"position", r.positionSeconds},
        {"framesShown", static_cast<qint64>(r.framesShown)},
        {"audioFrames", static_cast<qint64>(r.audioFrames)},
        {"closedByStop", r.closedByStop},
    };
}

}  // namespace drive
