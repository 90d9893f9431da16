// The compressor chooser on real Qt widgets: its title, list and options, Cancel and OK,
// and the handle that OK leaves in the record, closed exactly once by the release
// sequence.
#include "platform/vfw/compressor_chooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "platform/mfc/qt_bridge.h"
#include "platform/win32/codepage.h"

namespace {

// Tests a call that blocks in its own modal loop by acting on the dialog from inside that loop.
// Each test arms a WhileOpen before it calls ICCompressorChoose; the watch's timer then finds the
// visible dialog, hands it to the test's lambda and lets the call return once the dialog is
// closed. The lambdas mostly copy what they see into locals of the test, which are checked after
// the call. The QApplication they depend on is made once, in the global environment, before the
// first test runs.
struct ApplicationEnvironment : ::testing::Environment {
    void SetUp() override {
        // Has to come before the QApplication, which picks its platform plugin while it is
        // constructed; the final 1 overrides a value already in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so they
        // are static and not locals of SetUp.
        static int argc = 1;
        static char name[] = "vfw_chooser_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
};
// The initializer runs before main, so the environment is registered in time without a main of our
// own. GoogleTest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Everything but cbSize is zero: no open handle and no compressor chosen beforehand. A test that
// wants one of these sets it on top.
COMPVARS Fresh() {
    COMPVARS c;
    std::memset(&c, 0, sizeof c);
    c.cbSize = sizeof c;
    return c;
}

// Runs `act` on the chooser once it is up, inside its modal loop, for as long as the
// watch lives; should the action not close the chooser, the watch rejects it.
class WhileOpen {
  public:
    // Resets the flag on arming, so one flag can serve two watches in turn. The flag is kept as a
    // raw pointer and must outlive the watch.
    WhileOpen(std::function<void(QDialog*)> act, bool* seen) {
        *seen = false;
        QObject::connect(&timer_, &QTimer::timeout, [this, act, seen] {
            QDialog* d = nullptr;
            // The dialog is created inside the blocking call, so the test has no pointer to it and
            // it is looked up by object name among the visible top-level widgets.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == vfw::kChooserObjectName && w->isVisible())
                    d = qobject_cast<QDialog*>(w);
            // Not up yet: the timer repeats, so the search is made again at the next tick.
            if (!d) return;
            *seen = true;
            // Stopped before the action, which may run events itself; another tick would start the
            // action a second time on the same dialog.
            timer_.stop();
            act(d);
            // Also catches an action that returns early on a failed ASSERT, which would otherwise
            // leave the test stuck in the modal loop. The dialog is still used here, so an action
            // must not delete it.
            if (d->isVisible()) d->reject();
        });
        timer_.start(5);
    }

  private:
    QTimer timer_;
};

// Gives null when no descendant has both this name and this type; the preview check below relies
// on that.
template <class T>
T* Child(QDialog* d, const char* name) {
    return d->findChild<T*>(QString::fromLatin1(name));
}

constexpr UINT kAllOptions = ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE | ICMF_CHOOSE_PREVIEW;

TEST(CompressorChooser, ShowsTheTitleAndEveryCompressorAndCancelLeavesTheRecord) {
    const auto& catalogue = dshow::ff::AvailableVideoCompressors();
    struct Case {
        const char* titleUtf8;  // nullptr: no title given
        const char* shown;
    } cases[] = {{"设置视频编码参数", "设置视频编码参数"}, {nullptr, "视频压缩"}};
    for (const Case& c : cases) {
        COMPVARS record = Fresh();
        const COMPVARS before = record;
        QString title;
        QStringList entries;
        bool seen = false;
        // Announced like the framework's dialog boxes, so that the skin dresses it.
        QWidget* announced = nullptr;
        // Keeps only the first window announced, so windows created later during the call do not
        // replace it. The listener captures locals of this pass.
        const int cookie = mfc::bridge::AddWindowCreationListener([&](HWND h) {
            if (!announced) announced = mfc::bridge::WidgetFromHwnd(h);
        });
        QWidget* shownDialog = nullptr;
        WhileOpen watch(
            [&](QDialog* d) {
                shownDialog = d;
                title = d->windowTitle();
                auto* list = Child<QComboBox>(d, vfw::kChooserListName);
                // Without a list the loop is skipped and the entry count check below fails,
                // instead of a null pointer being followed.
                for (int i = 0; list && i < list->count(); ++i) entries << list->itemText(i);
                Child<QPushButton>(d, "cancel")->click();
            },
            &seen);
        // The title is passed in GBK, and the string is a named local so that its bytes last
        // through the call.
        const std::string gbk = c.titleUtf8 ? win32::Utf8ToGbk(c.titleUtf8) : std::string();
        EXPECT_FALSE(ICCompressorChoose(nullptr, kAllOptions, nullptr, nullptr, &record,
                                        c.titleUtf8 ? gbk.c_str() : nullptr));
        // Removed ahead of the first ASSERT, whose early return would leave a listener pointing at
        // dead locals.
        mfc::bridge::RemoveWindowCreationListener(cookie);
        ASSERT_TRUE(seen);
        EXPECT_EQ(announced, shownDialog);
        EXPECT_EQ(title, QString::fromUtf8(c.shown));
        ASSERT_EQ(entries.size(), static_cast<qsizetype>(catalogue.size()));
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            EXPECT_EQ(entries[static_cast<qsizetype>(i)], catalogue[i]->friendlyName);
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "Cancel changes nothing";
        EXPECT_EQ(vfw::OpenCompressorCount(), 0);
    }
}

TEST(CompressorChooser, OkLeavesAnOpenHandleThatTheReleaseSequenceClosesOnce) {
    const auto& catalogue = dshow::ff::AvailableVideoCompressors();
    COMPVARS record = Fresh();
    bool seen = false;
    WhileOpen watch(
        [&](QDialog* d) {
            Child<QComboBox>(d, vfw::kChooserListName)->setCurrentIndex(1);  // MPEG-4 Part 2
            d->findChild<QSlider*>()->setValue(60);
            auto boxes = d->findChildren<QCheckBox*>();
            auto spins = d->findChildren<QSpinBox*>();
            // An ASSERT here leaves only the lambda; the watch then rejects the dialog and the
            // EXPECT_TRUE on the call fails as well.
            ASSERT_EQ(boxes.size(), 2);  // key frames, data rate
            ASSERT_EQ(spins.size(), 2);
            boxes[0]->setChecked(true);
            spins[0]->setValue(100);
            boxes[1]->setChecked(true);
            spins[1]->setValue(500);
            Child<QPushButton>(d, "ok")->click();
        },
        &seen);
    EXPECT_TRUE(ICCompressorChoose(nullptr, kAllOptions, nullptr, nullptr, &record, nullptr));
    ASSERT_TRUE(seen);
    ASSERT_NE(record.hic, nullptr);
    EXPECT_EQ(vfw::OpenCompressorCount(), 1);
    EXPECT_TRUE(record.dwFlags & ICMF_COMPVARS_VALID);
    EXPECT_EQ(record.fccType, ICTYPE_VIDEO);
    // List order is catalogue order, so row 1 of the list must yield the fourcc of entry 1.
    EXPECT_EQ(record.fccHandler, catalogue[1]->fourcc);
    EXPECT_EQ(record.lKey, 100);
    EXPECT_EQ(record.lDataRate, 500);
    // The quality is the slider's value times 100: 60 gives 6000.
    EXPECT_EQ(record.lQ, 6000);
    ICINFO info{};
    ASSERT_EQ(ICGetInfo(record.hic, &info, sizeof info), static_cast<LRESULT>(sizeof info));
    EXPECT_EQ(info.fccHandler, catalogue[1]->fourcc);
    EXPECT_EQ(win32::Utf16ToUtf8(info.szDescription), catalogue[1]->friendlyName);

    // The release sequence of the settings button.
    const HIC opened = record.hic;
    ICSeqCompressFrameEnd(&record);
    // Ending the frame sequence leaves the handle open; it is the free that closes it and clears
    // the field.
    EXPECT_EQ(record.hic, opened);
    ICCompressorFree(&record);
    EXPECT_EQ(record.hic, nullptr);
    EXPECT_EQ(vfw::OpenCompressorCount(), 0);
    EXPECT_EQ(ICClose(record.hic), ICERR_BADHANDLE);
    EXPECT_EQ(ICClose(opened), ICERR_BADHANDLE) << "closed once, by the free";
    ICCompressorFree(&record);  // a second free finds nothing to release
    // For a closed handle the byte count returned is 0, where the open one gave sizeof info.
    EXPECT_EQ(ICGetInfo(opened, &info, sizeof info), 0);
}

// The options follow the flags and the compressor: intra-only codecs have no key frame
// interval, and only encoders that keep to a bit rate take a data rate.
TEST(CompressorChooser, OptionsFollowTheFlagsAndTheCompressor) {
    const auto& catalogue = dshow::ff::AvailableVideoCompressors();
    struct Seen {
        int boxes = -1;
        bool preview = false;
        bool previewShownAfterClick = false;
        std::vector<std::pair<bool, bool>> enabled;  // key frames, data rate per compressor
    };
    // Without flags there are neither boxes nor a preview button; with all of them there are two
    // boxes and the button.
    for (UINT flags : {0u, kAllOptions}) {
        SCOPED_TRACE(flags);
        Seen s;
        bool seen = false;
        WhileOpen watch(
            [&](QDialog* d) {
                auto boxes = d->findChildren<QCheckBox*>();
                s.boxes = static_cast<int>(boxes.size());
                auto* more = Child<QPushButton>(d, "previewButton");
                s.preview = more != nullptr;
                if (more) {
                    more->click();
                    s.previewShownAfterClick = Child<QWidget>(d, "preview")->isVisible();
                }
                auto* list = Child<QComboBox>(d, vfw::kChooserListName);
                if (boxes.size() == 2) {
                    for (int i = 0; i < list->count(); ++i) {
                        // The enabled states are read right after the selection, so the dialog
                        // must update them within this call.
                        list->setCurrentIndex(i);
                        s.enabled.emplace_back(boxes[0]->isEnabled(), boxes[1]->isEnabled());
                    }
                }
                Child<QPushButton>(d, "cancel")->click();
            },
            &seen);
        COMPVARS record = Fresh();
        ICCompressorChoose(nullptr, flags, nullptr, nullptr, &record, nullptr);
        ASSERT_TRUE(seen);
        EXPECT_EQ(s.boxes, flags ? 2 : 0);
        EXPECT_EQ(s.preview, flags != 0);
        EXPECT_EQ(s.previewShownAfterClick, flags != 0);
        if (!flags) continue;
        ASSERT_EQ(s.enabled.size(), catalogue.size());
        for (std::size_t i = 0; i < catalogue.size(); ++i) {
            const std::string name = catalogue[i]->friendlyName;
            // The expectation is derived from the friendly name: one with "H.264" expects a key
            // frame interval but no data rate, one with "MPEG-4" expects both.
            const bool temporal = name.find("MPEG-4") != std::string::npos ||
                                  name.find("H.264") != std::string::npos ||
                                  name.find("Cinepak") != std::string::npos ||
                                  name.find("Video 1") != std::string::npos;
            const bool rated = name.find("MPEG-4") != std::string::npos;
            EXPECT_EQ(s.enabled[i].first, temporal) << name;
            EXPECT_EQ(s.enabled[i].second, rated) << name;
        }
    }
}

TEST(CompressorChooser, ARecordOfTheWrongSizeIsRefusedUnseen) {
    COMPVARS record = Fresh();
    // The other fields stay as in a fresh record, so the size alone is the ground for refusal.
    record.cbSize = 64 + 1;
    bool seen = false;
    // Should a dialog appear after all, this closes it and the flag records it.
    WhileOpen watch([](QDialog* d) { d->reject(); }, &seen);
    EXPECT_FALSE(ICCompressorChoose(nullptr, kAllOptions, nullptr, nullptr, &record, nullptr));
    QApplication::processEvents();
    EXPECT_FALSE(seen);
    EXPECT_EQ(record.hic, nullptr);
}

// A record that holds a choice offers it again; choosing anew closes the old handle.
TEST(CompressorChooser, ChoosingAgainReplacesTheHandleTheRecordHeld) {
    COMPVARS record = Fresh();
    // Only the fourcc is set, with no handle, so the preselected row can come from the fourcc
    // alone: entry 4 must give row 4.
    record.fccHandler = dshow::ff::AvailableVideoCompressors()[4]->fourcc;
    bool seen = false;
    int preselected = -1;
    WhileOpen watch(
        [&](QDialog* d) {
            preselected = Child<QComboBox>(d, vfw::kChooserListName)->currentIndex();
            Child<QPushButton>(d, "ok")->click();
        },
        &seen);
    ASSERT_TRUE(ICCompressorChoose(nullptr, 0, nullptr, nullptr, &record, nullptr));
    EXPECT_EQ(preselected, 4);
    const HIC first = record.hic;
    // Arming sets the flag back to false; the first watch stopped its timer when it acted and does
    // not touch this dialog.
    WhileOpen again([](QDialog* d) { Child<QPushButton>(d, "ok")->click(); }, &seen);
    ASSERT_TRUE(ICCompressorChoose(nullptr, 0, nullptr, nullptr, &record, nullptr));
    // The new handle must differ in value, or the ICClose below would hit the one now in use.
    EXPECT_NE(record.hic, first);
    EXPECT_EQ(ICClose(first), ICERR_BADHANDLE);
    EXPECT_EQ(vfw::OpenCompressorCount(), 1);
    ICCompressorFree(&record);
    EXPECT_EQ(vfw::OpenCompressorCount(), 0);
}

}  // namespace
