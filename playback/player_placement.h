// Where the preview player goes on the screen, without any window: beside the main
// window, or below it, inside the screen's free area, at the film's own size where there
// is room and shrunk (keeping the film's display shape) where there is not. Only when
// even a small picture has no room beside the main window may the player lie over it,
// and then never over the stop button.
#pragma once

#include "platform/win32/types.h"

struct PlayerPlacement {
    RECT workArea;    // the screen's free area
    RECT mainWindow;  // the main window with its frame
    RECT stopButton;  // the stop button, screen coordinates
    SIZE film;        // the picture at full size, in its display shape
    RECT frame;       // thickness of a window frame at each side (left, top, right, bottom)
};

// The picture's side at or above which a player is worth placing beside the main window
// (a smaller film keeps its own size).
constexpr LONG kSmallestPlayerSide = 120;

// The player's client rectangle (its picture) in screen coordinates.
RECT PlacePlayer(const PlayerPlacement& p);
