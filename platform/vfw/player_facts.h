// What a player window has done so far, for tesvano-drive and the tests. The system's
// own code never asks.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace vfw {

struct PlayerFacts {
    bool opened = false;                 // the file was opened and is being played from
    bool playing = false;                // the clock runs
    bool atEnd = false;                  // stopped by itself at the end of the film
    bool sound = false;                  // the clock is what a sound output has played
    double positionSeconds = 0;          // film position reached
    std::int64_t framesShown = 0;        // distinct frames the window has painted
    std::int64_t framesPublished = 0;    // frames handed to the window at their time
    std::int64_t framesDropped = 0;      // frames too late to be shown
    std::int64_t audioFramesHanded = 0;  // sample frames taken by the sound output
    std::int64_t framesLate = 0;         // published more than a frame behind the clock
    bool waitingForClock = false;        // every frame due is published or dropped
    bool latestShown = false;            // the window has painted the newest frame published
};

// Facts of the player window `hwnd`; false when `hwnd` names no live player window.
bool GetPlayerFacts(HWND hwnd, PlayerFacts* facts);

}  // namespace vfw
