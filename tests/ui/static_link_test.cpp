// The hyperlink control on a real dialog: its colour states, the shell call through the
// seam, the fall-back targets, icon statics, and the hand cursor shared by the process.
#include "ui/static_link.h"

#include <gtest/gtest.h>

#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "platform/mfc/qt_bridge.h"
#include "platform/win32/seams.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/resource_ids.h"
#include "window_harness.h"

namespace {

using Probe = ConverterDialogProbe;
// The id that RegisterLinkHost files the template under and that LinkHost hands to CDialog; the
// two must agree for the dialog to be built.
constexpr UINT kLinkHostTemplate = 900;
constexpr int kTextLink = 1026;
constexpr int kIconLink = 1027;
constexpr int kBareLink = 1028;  // no target and no text

// RunHost calls this on every run, so the same template is registered again under the same id with
// the same contents.
void RegisterLinkHost() {
    mfc::DialogTemplate t;
    t.id = kLinkHostTemplate;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.exStyle = 0;
    t.x = 0, t.y = 0, t.cx = 200, t.cy = 80;
    t.caption = harness::G("链接");
    t.fontName = harness::G("宋体");
    t.pointSize = 9;
    mfc::DialogItemTemplate icon{
        kIconLink, mfc::ControlKind::StaticIcon, "", WS_VISIBLE, 10, 40, 20, 20};
    icon.iconId = IDR_MAINFRAME;
    // The text link's own text is an address ending in /text, unlike the bare address some tests
    // pass as target. The address that gets opened thus shows whether the target or the window
    // text was used.
    t.items = {
        {kTextLink, mfc::ControlKind::StaticLeft, "https://www.tesvano.example/text", WS_VISIBLE,
         10, 10, 120, 12},
        icon,
        {kBareLink, mfc::ControlKind::StaticLeft, "", WS_VISIBLE, 60, 40, 60, 12},
    };
    mfc::RegisterDialogTemplate(t);
}

// A dialog with three links: a text link with a target, an icon static, and a text
// static with neither target nor text.
class LinkHost : public CDialog {
  public:
    // Only the text link takes the target given here; an empty string leaves it to fall back on
    // its window text. The template need not be registered yet, as the constructor passes on
    // nothing but its id.
    explicit LinkHost(const char* target) : CDialog(kLinkHostTemplate) {
        text.linkTarget.text = target;
    }
    // The base call comes first. Each SubclassDlgItem then ties a member to a control that already
    // exists, so that messages sent to the control's handle reach the CStaticLink object.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        text.SubclassDlgItem(kTextLink, this);
        icon.SubclassDlgItem(kIconLink, this);
        bare.SubclassDlgItem(kBareLink, this);
        return TRUE;
    }
    // The links belong to the host and outlive the window, which lets tests read their colour and
    // font after the modal run has returned.
    CStaticLink text, icon, bare;
};

// Returns only when the modal run ends, so each action finishes by sending WM_CLOSE. The template
// has to be registered before RunModal, which builds the dialog from it.
INT_PTR RunHost(LinkHost& host, std::function<void(HWND)> action) {
    harness::EnsureApplication();
    RegisterLinkHost();
    return harness::RunModal(host, action);
}

// Takes client coordinates of the control. Negative ones are allowed and give a point above and to
// the left of it: (-20, -20) is 20 pixels outside on both axes.
POINT ScreenPointOf(HWND control, int x, int y) {
    POINT p{x, y};
    CWnd::FromHandle(control)->ClientToScreen(&p);
    return p;
}

// The two click events send the same message. What sets them apart is the shell result, which the
// caller must choose before calling Send.
enum class Event { HitTest, ClickFails, ClickSucceeds, TickInside, TickOutside };

void Send(HWND link, Event e) {
    switch (e) {
        case Event::HitTest:
            ::SendMessage(link, WM_NCHITTEST, 0, 0);
            break;
        case Event::ClickFails:
        case Event::ClickSucceeds:
            ::SendMessage(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
            break;
        case Event::TickInside:
            // The position is set before the timer message because the message is handled within
            // SendMessage. Sending WM_TIMER directly spares the test a wait for a real timer.
            win32::seams::SetCursorPosition(ScreenPointOf(link, 3, 3));
            ::SendMessage(link, WM_TIMER, 1, 0);
            break;
        case Event::TickOutside:
            win32::seams::SetCursorPosition(ScreenPointOf(link, -20, -20));
            ::SendMessage(link, WM_TIMER, 1, 0);
            break;
    }
}

// The steps run in order on one link, each starting from the state the last one left, so moving or
// dropping a step changes what the later ones should expect.
TEST(CStaticLink, ColourStatesFollowHoverClickAndLeave) {
    struct Step {
        Event event;
        COLORREF colour;
        bool hovering;
        // A running total, not the beeps of this step: the failed click raises it from 0 to 1 and
        // it stays 1 to the end.
        std::size_t beeps;
    };
    // The visited colour outlasts a tick inside and a further hit test, but not leaving: the tick
    // outside brings back the unvisited colour, and the next hit test gives the hover colour
    // again.
    const Step steps[] = {
        {Event::HitTest, CStaticLink::hoverColor, true, 0},
        {Event::HitTest, CStaticLink::hoverColor, true, 0},
        {Event::TickInside, CStaticLink::hoverColor, true, 0},
        {Event::ClickFails, CStaticLink::hoverColor, true, 1},
        {Event::ClickSucceeds, CStaticLink::visitedColor, true, 1},
        {Event::TickInside, CStaticLink::visitedColor, true, 1},
        {Event::HitTest, CStaticLink::visitedColor, true, 1},
        {Event::TickOutside, CStaticLink::unvisitedColor, false, 1},
        {Event::TickOutside, CStaticLink::unvisitedColor, false, 1},
        {Event::HitTest, CStaticLink::hoverColor, true, 1},
    };
    drive::Seams seams;
    LinkHost host("https://www.tesvano.example/");
    COLORREF initial = 0;
    std::vector<COLORREF> colours;
    std::vector<bool> hovering;
    std::vector<std::size_t> beeps;
    RunHost(host, [&](HWND hwnd) {
        HWND link = ::GetDlgItem(hwnd, kTextLink);
        initial = Probe::LinkColor(host.text);
        for (const Step& s : steps) {
            // ShellExecute reports success with a value above 32, so 33 is the smallest success
            // and 2 is a failure.
            seams.shellResult = s.event == Event::ClickFails ? 2 : 33;
            Send(link, s.event);
            colours.push_back(Probe::LinkColor(host.text));
            hovering.push_back(Probe::Hovering(host.text));
            beeps.push_back(seams.record.beeps.size());
        }
        win32::seams::SetCursorPosition(std::nullopt);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(initial, CStaticLink::unvisitedColor);
    // Stops here if the action recorded too few steps, since the loop below indexes all three
    // vectors by step.
    ASSERT_EQ(colours.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(colours[i], steps[i].colour) << "step " << i;
        EXPECT_EQ(hovering[i], steps[i].hovering) << "step " << i;
        EXPECT_EQ(beeps[i], steps[i].beeps) << "step " << i;
    }
    // The failed click is recorded too, so entry 0 is its call and entry 1 the successful one.
    ASSERT_EQ(seams.record.shellOpens.size(), 2u);
    EXPECT_EQ(seams.record.shellOpens[1].operation, "open");
    EXPECT_EQ(seams.record.shellOpens[1].file, "https://www.tesvano.example/");
    ASSERT_FALSE(seams.record.beeps.empty());
    EXPECT_EQ(seams.record.beeps[0], 0u);
}

// The painted text follows the state: red while hovered, blue after leaving.
TEST(CStaticLink, PaintsTheStateColour) {
    LinkHost host("https://www.tesvano.example/");
    QImage hovered, left;
    RECT r{};
    RunHost(host, [&](HWND hwnd) {
        HWND link = ::GetDlgItem(hwnd, kTextLink);
        r = harness::ChildRect(hwnd, kTextLink);
        ::SendMessage(link, WM_NCHITTEST, 0, 0);
        // Lets the pending repaint happen, so that the picture shows the new state and not the one
        // before it.
        harness::ProcessEvents();
        hovered = harness::Grab(hwnd);
        win32::seams::SetCursorPosition(ScreenPointOf(link, -20, -20));
        ::SendMessage(link, WM_TIMER, 1, 0);
        win32::seams::SetCursorPosition(std::nullopt);
        harness::ProcessEvents();
        left = harness::Grab(hwnd);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    // Counts exact matches only. Blended pixels at the edges of anti-aliased letters match neither
    // colour, so the checks ask for more than zero and not for a fixed number.
    auto count = [&r](const QImage& image, QColor c) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += image.pixelColor(x, y) == c;
        return n;
    };
    EXPECT_GT(count(hovered, QColor(255, 0, 0)), 0);
    EXPECT_EQ(count(hovered, QColor(0, 0, 255)), 0);
    EXPECT_GT(count(left, QColor(0, 0, 255)), 0);
    EXPECT_EQ(count(left, QColor(255, 0, 0)), 0);
}

// Without a target the window text is opened; without either, a click does nothing.
TEST(CStaticLink, EmptyTargetFallsBackToWindowTextOrDoesNothing) {
    drive::Seams seams;
    LinkHost host("");
    std::string targetAfter;
    // Starting at 99 makes the checks for zero fail if the action never ran.
    std::size_t opensAfterBare = 99, beepsAfterBare = 99;
    // The bare link is clicked first, while the record is still empty, so any open or beep counted
    // after it could only be its own.
    RunHost(host, [&](HWND hwnd) {
        ::SendMessage(::GetDlgItem(hwnd, kBareLink), WM_LBUTTONDOWN, MK_LBUTTON, 0);
        opensAfterBare = seams.record.shellOpens.size();
        beepsAfterBare = seams.record.beeps.size();
        ::SendMessage(::GetDlgItem(hwnd, kTextLink), WM_LBUTTONDOWN, MK_LBUTTON, 0);
        // The click writes the window text into the target, which was empty until then.
        targetAfter = host.text.linkTarget.text.str();
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(opensAfterBare, 0u);
    EXPECT_EQ(beepsAfterBare, 0u);
    EXPECT_EQ(targetAfter, "https://www.tesvano.example/text");
    EXPECT_EQ(seams.record.beeps.size(), 0u);
    ASSERT_EQ(seams.record.shellOpens.size(), 1u);
    EXPECT_EQ(seams.record.shellOpens[0].file, "https://www.tesvano.example/text");
    EXPECT_EQ(targetAfter, "https://www.tesvano.example/text");
    EXPECT_EQ(Probe::LinkColor(host.text), CStaticLink::visitedColor);
}

// An icon static hovers and opens like any link but keeps its usual colours, so it never
// makes a link font; a text link makes its font at the first paint.
TEST(CStaticLink, IconStaticReactsButGetsNoLinkColours) {
    drive::Seams seams;
    LinkHost host("");
    host.icon.linkTarget.text = "https://www.tesvano.example/icon";
    bool iconHovering = false;
    RunHost(host, [&](HWND hwnd) {
        harness::ProcessEvents();
        // The picture is not needed; the grab is there to have the links painted, as the text
        // link's font is made only then.
        harness::Grab(hwnd);
        ::SendMessage(::GetDlgItem(hwnd, kIconLink), WM_NCHITTEST, 0, 0);
        iconHovering = Probe::Hovering(host.icon);
        ::SendMessage(::GetDlgItem(hwnd, kIconLink), WM_LBUTTONDOWN, MK_LBUTTON, 0);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(iconHovering);
    ASSERT_EQ(seams.record.shellOpens.size(), 1u);
    EXPECT_EQ(seams.record.shellOpens[0].file, "https://www.tesvano.example/icon");
    EXPECT_EQ(Probe::LinkFont(host.icon), nullptr);
    EXPECT_NE(Probe::LinkFont(host.text), nullptr);
}

// The hand cursor is looked for once per process: after a failed look-up no link tries
// again; after a successful one every link shows the same cursor.
TEST(CStaticLink, HandCursorLookedForOncePerProcess) {
    // The cursor and its flag are shared by the whole process and the test overwrites both, so
    // their values are kept here and put back at the end.
    HCURSOR savedCursor = Probe::LinkCursor();
    const bool savedTried = Probe::LinkCursorTried();
    LinkHost host("");
    LRESULT afterFailedTry = -1, first = -1, second = -1;
    // A non-null start value, so that the check for null cannot pass unless the action has run.
    HCURSOR stillNone = reinterpret_cast<HCURSOR>(1), found = nullptr, shownFirst = nullptr,
            shownSecond = nullptr;
    RunHost(host, [&](HWND hwnd) {
        HWND text = ::GetDlgItem(hwnd, kTextLink), icon = ::GetDlgItem(hwnd, kIconLink);
        // WM_SETCURSOR carries the hit-test code in the low word and the mouse message in the high
        // word.
        const LPARAM hit = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
        // No cursor with the flag set is the state a failed look-up leaves. The link must then
        // return FALSE and leave the cursor null.
        Probe::LinkCursor() = nullptr;
        Probe::LinkCursorTried() = true;
        afterFailedTry = ::SendMessage(text, WM_SETCURSOR, reinterpret_cast<WPARAM>(text), hit);
        stillNone = Probe::LinkCursor();
        // Clearing the flag allows one look-up, made by the text link. The icon link comes second,
        // with the flag set again, and has to show the cursor already found.
        Probe::LinkCursorTried() = false;
        first = ::SendMessage(text, WM_SETCURSOR, reinterpret_cast<WPARAM>(text), hit);
        found = Probe::LinkCursor();
        shownFirst = ::GetCursor();
        second = ::SendMessage(icon, WM_SETCURSOR, reinterpret_cast<WPARAM>(icon), hit);
        shownSecond = ::GetCursor();
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(afterFailedTry, FALSE);
    EXPECT_EQ(stillNone, nullptr);
    EXPECT_EQ(first, TRUE);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(Probe::LinkCursorTried());
    EXPECT_EQ(shownFirst, found);
    EXPECT_EQ(second, TRUE);
    EXPECT_EQ(shownSecond, found);
    EXPECT_EQ(Probe::LinkCursor(), found);
    EXPECT_EQ(mfc::bridge::CursorFromHandle(found).shape(), Qt::PointingHandCursor);
    // If the look-up gave back the saved handle, destroying it would leave the next line restoring
    // a dead cursor.
    if (found != savedCursor) ::DestroyCursor(found);
    Probe::LinkCursor() = savedCursor;
    Probe::LinkCursorTried() = savedTried;
}

}  // namespace
