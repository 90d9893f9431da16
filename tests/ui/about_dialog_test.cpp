// The About box, opened from the main window by its button and by the About system
// command: its texts, its link, and a fresh box at every opening.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/links.h"
#include "ui/resource_ids.h"
#include "window_harness.h"

namespace {

using Probe = ConverterDialogProbe;

struct Opening {
    CString caption;
    std::vector<std::string> labels;  // GBK
    std::string target;
    COLORREF colourAtStart = 0;
    COLORREF colourAfterHover = 0;
    bool okHasFocus = false;
    std::string shellOpened;
};

// Arms a watch for the next About box; it records what it shows, hovers and clicks the
// link, and ends the box with OK.
void WatchNextAbout(Opening& seen, drive::Seams& seams) {
    drive::WhenShown(
        [](HWND h) { return dynamic_cast<AboutDialog*>(CWnd::FromHandlePermanent(h)) != nullptr; },
        [&seen, &seams](HWND about) {
            // The window system activates the box a moment after it is shown; until then
            // the focus it reports is still the main window's. The limit bounds a hang.
            QElapsedTimer activation;
            activation.start();
            while (QApplication::activeWindow() != harness::Widget(about) &&
                   activation.elapsed() < 120000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            auto* box = dynamic_cast<AboutDialog*>(CWnd::FromHandlePermanent(about));
            box->GetWindowText(seen.caption);
            for (QLabel* label : harness::Widget(about)->findChildren<QLabel*>())
                seen.labels.push_back(win32::Utf16ToGbk(label->text().toStdU16String()));
            CStaticLink& link = Probe::WebLink(*box);
            seen.target = link.linkTarget.text.str();
            seen.colourAtStart = Probe::LinkColor(link);
            seen.okHasFocus = ::GetFocus() == ::GetDlgItem(about, IDOK);
            ::SendMessage(::GetDlgItem(about, IDC_WEB_LINK), WM_NCHITTEST, 0, 0);
            seen.colourAfterHover = Probe::LinkColor(link);
            const std::size_t before = seams.record.shellOpens.size();
            ::SendMessage(::GetDlgItem(about, IDC_WEB_LINK), WM_LBUTTONDOWN, MK_LBUTTON, 0);
            if (seams.record.shellOpens.size() > before)
                seen.shellOpened = seams.record.shellOpens.back().file;
            ::SendMessage(about, WM_COMMAND, IDOK, 0);
        });
}

bool HasLabel(const Opening& o, const std::string& text) {
    for (const std::string& l : o.labels)
        if (l == text) return true;
    return false;
}

TEST(AboutDialog, OpensFromTheButtonTwiceWithTheSameContent) {
    drive::Seams seams;
    Opening first, second;
    ConverterDialog dialog;
    harness::RunModal(dialog, [&](HWND hwnd) {
        WatchNextAbout(first, seams);
        drive::ClickButton(hwnd, IDC_RELATED_HELP);
        WatchNextAbout(second, seams);
        drive::ClickButton(hwnd, IDC_RELATED_HELP);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    for (const Opening* o : {&first, &second}) {
        EXPECT_EQ(o->caption, CString(harness::G("Tesvano视频格式转换 ")));
        EXPECT_TRUE(HasLabel(*o, harness::G("Tesvano视频格式转换  V2.0.2.137")));
        EXPECT_TRUE(HasLabel(*o, harness::G(links::kMakerNotice)));
        EXPECT_TRUE(HasLabel(*o, links::kMakerAddressText));
        EXPECT_EQ(o->target, links::kMakerAddress);
        EXPECT_EQ(o->colourAtStart, CStaticLink::unvisitedColor);
        EXPECT_EQ(o->colourAfterHover, CStaticLink::hoverColor);
        EXPECT_TRUE(o->okHasFocus);
        EXPECT_EQ(o->shellOpened, links::kMakerAddress);
    }
}

// System commands 0x0010 to 0x001F open the box; the others take the default way.
TEST(AboutDialog, OpensForTheAboutSystemCommandOnly) {
    struct Case {
        UINT command;
        bool opens;
    };
    for (const Case c :
         {Case{0x0010, true}, Case{0x001F, true}, Case{0x0020, false}, Case{SC_MOVE, false}}) {
        drive::Seams seams;
        Opening seen;
        ConverterDialog dialog;
        harness::RunModal(dialog, [&](HWND hwnd) {
            if (c.opens) WatchNextAbout(seen, seams);
            ::SendMessage(hwnd, WM_SYSCOMMAND, c.command, 0);
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(!seen.caption.IsEmpty(), c.opens) << std::hex << c.command;
    }
}

// The sponsor line of the main window is a link to the sponsor.
TEST(AboutDialog, MainWindowSponsorLineOpensTheSponsor) {
    drive::Seams seams;
    ConverterDialog dialog;
    CString text;
    harness::RunModal(dialog, [&](HWND hwnd) {
        dialog.GetDlgItemText(IDC_WEB_LINK, text);
        ::SendMessage(::GetDlgItem(hwnd, IDC_WEB_LINK), WM_LBUTTONDOWN, MK_LBUTTON, 0);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(text, CString(harness::G(links::kSponsorText)));
    ASSERT_EQ(seams.record.shellOpens.size(), 1u);
    EXPECT_EQ(seams.record.shellOpens[0].file, links::kSponsorAddress);
}

}  // namespace
