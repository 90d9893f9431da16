// Where the player goes: a table of screens, main-window positions and films, checked for
// what a user must get: inside the free area, never over the stop button, clear of the
// main window wherever a useful picture fits beside it, the film's shape kept, never
// larger than the film.
#include "playback/player_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

LONG W(const RECT& r) {
    return r.right - r.left;
}
LONG H(const RECT& r) {
    return r.bottom - r.top;
}
bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}
RECT At(LONG x, LONG y, LONG w, LONG h) {
    return RECT{x, y, x + w, y + h};
}
// The stop button of a 520 x 360 main window (frame included) at x, y.
RECT StopOf(const RECT& main) {
    return At(main.left + 412, main.top + 260, 87, 23);
}

constexpr RECT kFrame{4, 28, 4, 4};

RECT Outer(const RECT& client) {
    return RECT{client.left - kFrame.left, client.top - kFrame.top, client.right + kFrame.right,
                client.bottom + kFrame.bottom};
}

struct Case {
    const char* what;
    RECT work;
    RECT main;
    SIZE film;
    bool roomBeside;  // a picture of at least the smallest player's side fits beside
};

TEST(PlacePlayer, KeepsTheMainWindowAndTheStopButtonInView) {
    const RECT hd{0, 0, 1920, 1040};  // a panel below
    const RECT panelAbove{0, 32, 1920, 1080};
    const RECT small{0, 0, 800, 600};
    const Case cases[] = {
        {"HD film, window centred on an HD screen", hd, At(700, 340, 520, 360), {1920, 1080}, true},
        {"small film fits whole", hd, At(700, 340, 520, 360), {320, 240}, true},
        {"window against the right edge", hd, At(1400, 100, 520, 360), {1280, 720}, true},
        {"window in the top left corner", panelAbove, At(0, 32, 520, 360), {1920, 1080}, true},
        {"portrait phone film", hd, At(700, 340, 520, 360), {1080, 1920}, true},
        {"anamorphic DVD in its display shape", hd, At(100, 100, 520, 360), {1024, 576}, true},
        {"window filling the width of a small screen",
         small,
         At(140, 40, 520, 360),
         {1280, 720},
         true},
        {"too little room on any side of it", small, At(140, 120, 520, 360), {1280, 720}, false},
        {"window over most of a small screen", small, At(100, 100, 600, 450), {1280, 720}, false},
        {"window partly off the screen", hd, At(-200, 900, 520, 360), {1920, 1080}, true},
        {"screen smaller than the window",
         At(0, 0, 480, 320),
         At(0, 0, 520, 360),
         {640, 480},
         false},
    };
    for (const Case& c : cases) {
        PlayerPlacement p;
        p.workArea = c.work;
        p.mainWindow = c.main;
        p.stopButton = StopOf(c.main);
        p.film = c.film;
        p.frame = kFrame;
        const RECT picture = PlacePlayer(p);
        const RECT outer = Outer(picture);
        const std::string what = c.what;
        EXPECT_TRUE(Inside(outer, c.work)) << what;
        EXPECT_FALSE(Overlap(outer, p.stopButton)) << what;
        EXPECT_EQ(Overlap(outer, c.main), !c.roomBeside) << what;
        EXPECT_LE(W(picture), c.film.cx) << what;
        EXPECT_LE(H(picture), c.film.cy) << what;
        // The shape within a pixel of rounding.
        EXPECT_LE(std::abs(W(picture) * c.film.cy - H(picture) * c.film.cx),
                  std::max(c.film.cx, c.film.cy))
            << what << ": " << W(picture) << "x" << H(picture);
        EXPECT_GE(std::min(W(picture), H(picture)), c.roomBeside ? kSmallestPlayerSide : 1) << what;
    }
}

TEST(PlacePlayer, GoesBesideTheWindowLevelWithItsTopAtTheFilmsSizeWhenItFits) {
    PlayerPlacement p;
    p.workArea = RECT{0, 0, 1920, 1040};
    p.mainWindow = At(700, 340, 520, 360);
    p.stopButton = StopOf(p.mainWindow);
    p.film = SIZE{320, 240};
    p.frame = kFrame;
    const RECT picture = PlacePlayer(p);
    EXPECT_EQ(Outer(picture).left, p.mainWindow.right);
    EXPECT_EQ(Outer(picture).top, p.mainWindow.top);
    EXPECT_EQ(W(picture), 320);
    EXPECT_EQ(H(picture), 240);

    // Against the right edge it goes to the left, its frame touching the window's.
    p.mainWindow = At(1400, 100, 520, 360);
    p.stopButton = StopOf(p.mainWindow);
    EXPECT_EQ(Outer(PlacePlayer(p)).right, p.mainWindow.left);

    // A wide window on a small screen leaves room below it only.
    p.workArea = RECT{0, 0, 800, 600};
    p.mainWindow = At(140, 40, 520, 360);
    p.stopButton = StopOf(p.mainWindow);
    p.film = SIZE{1280, 720};
    const RECT below = Outer(PlacePlayer(p));
    EXPECT_EQ(below.top, p.mainWindow.bottom);
    EXPECT_EQ(below.bottom, 600) << "as large as the room below allows";
}

}  // namespace
