#include "playback/player_placement.h"

#include <algorithm>
#include <cmath>

namespace {

LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}

// The film shrunk to fit `roomWidth` x `roomHeight` with its shape, never enlarged.
SIZE FitFilm(SIZE film, LONG roomWidth, LONG roomHeight) {
    if (film.cx <= 0 || film.cy <= 0 || roomWidth <= 0 || roomHeight <= 0) return SIZE{0, 0};
    const double scale = std::min(
        {1.0, static_cast<double>(roomWidth) / film.cx, static_cast<double>(roomHeight) / film.cy});
    SIZE s{static_cast<LONG>(std::floor(film.cx * scale)),
           static_cast<LONG>(std::floor(film.cy * scale))};
    s.cx = std::clamp<LONG>(s.cx, 1, roomWidth);
    s.cy = std::clamp<LONG>(s.cy, 1, roomHeight);
    return s;
}

enum class Side { Right, Left, Below, Above };

struct Candidate {
    Side side;
    RECT room;  // where the player's frame may go
    SIZE picture;
};

// The best place beside `obstacle`: the largest picture, and of equal ones the first of
// right, left, below, above.
Candidate BesideObstacle(const PlayerPlacement& p, const RECT& obstacle) {
    const RECT& w = p.workArea;
    const RECT rooms[] = {
        {std::max(obstacle.right, w.left), w.top, w.right, w.bottom},
        {w.left, w.top, std::min(obstacle.left, w.right), w.bottom},
        {w.left, std::max(obstacle.bottom, w.top), w.right, w.bottom},
        {w.left, w.top, w.right, std::min(obstacle.top, w.bottom)},
    };
    const LONG frameX = p.frame.left + p.frame.right;
    const LONG frameY = p.frame.top + p.frame.bottom;
    Candidate best{Side::Right, rooms[0], SIZE{0, 0}};
    for (int i = 0; i < 4; ++i) {
        const SIZE s = FitFilm(p.film, Width(rooms[i]) - frameX, Height(rooms[i]) - frameY);
        if (s.cx * s.cy > best.picture.cx * best.picture.cy)
            best = Candidate{static_cast<Side>(i), rooms[i], s};
    }
    return best;
}

LONG Clamp(LONG wanted, LONG low, LONG high) {
    return high < low ? low : std::clamp(wanted, low, high);
}

// The frame's top-left corner: against the obstacle, level with its top (or left) edge
// where the room allows.
POINT Corner(const Candidate& c, const RECT& obstacle, LONG outerWidth, LONG outerHeight) {
    const RECT& r = c.room;
    switch (c.side) {
        case Side::Right:
            return POINT{r.left, Clamp(obstacle.top, r.top, r.bottom - outerHeight)};
        case Side::Left:
            return POINT{r.right - outerWidth, Clamp(obstacle.top, r.top, r.bottom - outerHeight)};
        case Side::Below:
            return POINT{Clamp(obstacle.left, r.left, r.right - outerWidth), r.top};
        case Side::Above:
        default:
            return POINT{Clamp(obstacle.left, r.left, r.right - outerWidth),
                         r.bottom - outerHeight};
    }
}

// A film smaller than the smallest player counts at its own size.
bool BigEnough(SIZE picture, SIZE film) {
    const LONG needed = std::min({kSmallestPlayerSide, film.cx, film.cy});
    return picture.cx > 0 && std::min(picture.cx, picture.cy) >= needed;
}

}  // namespace

RECT PlacePlayer(const PlayerPlacement& p) {
    const RECT* obstacle = &p.mainWindow;
    Candidate c = BesideObstacle(p, p.mainWindow);
    if (!BigEnough(c.picture, p.film)) {
        obstacle = &p.stopButton;
        c = BesideObstacle(p, p.stopButton);
    }
    if (c.picture.cx == 0) {
        // Not even beside the stop button: the whole free area, the best that can be done.
        const SIZE s = FitFilm(p.film, Width(p.workArea) - p.frame.left - p.frame.right,
                               Height(p.workArea) - p.frame.top - p.frame.bottom);
        c = Candidate{Side::Right, p.workArea,
                      SIZE{std::max<LONG>(s.cx, 1), std::max<LONG>(s.cy, 1)}};
        obstacle = &p.workArea;
    }
    const LONG outerWidth = c.picture.cx + p.frame.left + p.frame.right;
    const LONG outerHeight = c.picture.cy + p.frame.top + p.frame.bottom;
    const POINT corner = Corner(c, *obstacle, outerWidth, outerHeight);
    const LONG left = corner.x + p.frame.left;
    const LONG top = corner.y + p.frame.top;
    return RECT{left, top, left + c.picture.cx, top + c.picture.cy};
}
