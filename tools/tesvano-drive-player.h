// tesvano-drive's part for the preview player: pressing a play button, letting the film
// run, a picture of the player window, the stop button, and what the player did.
#pragma once

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/win32/types.h"

class ConverterDialog;

namespace drive {

struct PlayerReport {
    bool open = false;    // a player window was open when the wait ended
    std::string caption;  // GBK
    int clientWidth = 0;
    int clientHeight = 0;
    double positionSeconds = 0;
    std::int64_t framesShown = 0;
    std::int64_t audioFrames = 0;  // sample frames handed to the sound output
    bool closedByStop = false;     // gone after the click on "停止播放(&T)"
};

// Clicks the play button `button` of `dialog`, runs the event loop for `seconds` of
// real time, saves `png` (a picture of the player window) when given, notes what the
// player did and clicks "停止播放(&T)". Returns the failure, or empty.
std::string PlayAndStop(ConverterDialog& dialog, int button, double seconds,
                        const std::optional<std::string>& png, PlayerReport* report);

// The report as the JSON object `player`.
QJsonObject PlayerJson(const PlayerReport& report);

}  // namespace drive
