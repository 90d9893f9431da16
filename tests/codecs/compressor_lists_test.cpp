// The compressor lists of the main window and creation at a list position: the lists
// follow the catalogue, position n makes the device shown at n, and every failure of the
// device walk shows its message, on the framework's enumerator and on machines the test
// describes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "device_table.h"
#include "platform/com/guid_text.h"
#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "settings_folder.h"
#include "tests/fixtures/probe.h"
#include "tesvano-drive-session.h"
#include "ui/resource_ids.h"
#include "window_harness.h"
#include "window_state.h"

namespace {

using codecstest::CompressorState;
using codecstest::StateOf;
using devtest::CategoryMode;
using devtest::Device;
using devtest::EnumeratorMode;
using devtest::Good;
using harness::G;
using Probe = ConverterDialogProbe;

// Keeps the order in which the messages appeared, which the comparisons rely on.
std::vector<std::string> Texts(const drive::Record& record) {
    std::vector<std::string> out;
    for (const auto& m : record.messages) out.push_back(m.text);
    return out;
}

TEST(CompressorLists, FollowTheCatalogueAndEachPositionMakesItsDevice) {
    // An empty settings folder of the test's own makes start-up use the default positions.
    codecstest::SettingsFolder settings;
    drive::Seams seams;
    ConverterDialog dialog;
    CompressorState state;
    struct Made {
        bool video;
        int position;
        std::optional<CLSID> filter;
    };
    // Results are collected here and checked after the loop: a failing ASSERT inside the callback
    // would return from it before WM_CLOSE is sent, and the window would stay open.
    std::vector<Made> made;
    harness::RunModal(dialog, [&](HWND hwnd) {
        state = StateOf(dialog);
        for (bool video : {true, false}) {
            const int count = static_cast<int>(video ? state.video.size() : state.audio.size());
            // Runs one step past each end, so a list of five entries is tried at -1 to 5, seven
            // calls in all.
            for (int n = -1; n <= count; ++n) {
                // A new slot for each call, so a filter made at one position cannot be taken for
                // the result of the next.
                com::Ptr<IBaseFilter> slot;
                if (video)
                    dialog.CreateVideoCompressor(n, slot.put());
                else
                    dialog.CreateAudioCompressor(n, slot.put());
                made.push_back({video, n, devtest::ClassOf(slot.get())});
            }
        }
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    const auto& videoEntries = dshow::ff::AvailableVideoCompressors();
    const auto& audioEntries = dshow::ff::AvailableAudioCompressors();
    // The sizes must agree before the loops below index the window's lists by catalogue position.
    ASSERT_EQ(state.video.size(), videoEntries.size());
    ASSERT_EQ(state.audio.size(), audioEntries.size());
    for (std::size_t i = 0; i < videoEntries.size(); ++i)
        EXPECT_EQ(state.video[i], videoEntries[i]->friendlyName) << i;
    for (std::size_t i = 0; i < audioEntries.size(); ++i)
        EXPECT_EQ(state.audio[i], audioEntries[i]->friendlyName) << i;
    // Without a settings file: MPEG-4 Part 2 and MPEG Layer-3.
    EXPECT_EQ(state.video[1], "MPEG-4 Part 2 (XviD)");
    EXPECT_EQ(state.audio[2], "MPEG Layer-3");
    EXPECT_EQ(state.videoSelection, 1);
    EXPECT_EQ(state.audioSelection, 2);
    EXPECT_EQ(state.videoSlot, videoEntries[1]->clsid);
    EXPECT_EQ(state.audioSlot, audioEntries[2]->clsid);

    for (const Made& m : made) {
        const auto& entries = m.video ? videoEntries : audioEntries;
        // False for -1 and for the count itself, the two positions that must leave the slot empty.
        const bool inList = m.position >= 0 && m.position < static_cast<int>(entries.size());
        SCOPED_TRACE((m.video ? "video " : "audio ") + std::to_string(m.position));
        if (inList)
            EXPECT_EQ(m.filter, entries[static_cast<std::size_t>(m.position)]->clsid);
        else
            EXPECT_FALSE(m.filter);  // silently nothing
    }
    EXPECT_TRUE(seams.record.messages.empty());
    EXPECT_FALSE(settings.Read()) << "start-up and exit write nothing";
}

TEST(CompressorLists, CreationWithoutASlotSaysSoAndChangesNothing) {
    codecstest::SettingsFolder settings;
    drive::Seams seams;
    ConverterDialog dialog;
    std::optional<CLSID> before, after;
    harness::RunModal(dialog, [&](HWND hwnd) {
        // By now start-up has made the default video compressor, the object that the calls below
        // must leave alone.
        before = devtest::ClassOf(Probe::VideoCompressor(dialog).get());
        // Position 0 is valid, so the null slot is the sole reason for the message.
        dialog.CreateVideoCompressor(0, nullptr);
        dialog.CreateAudioCompressor(0, nullptr);
        after = devtest::ClassOf(Probe::VideoCompressor(dialog).get());
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(Texts(seams.record),
              (std::vector<std::string>{G("收到无效指针!"), G("收到无效指针!")}));
    // Without this check two empty values would compare equal and the test would pass with no
    // compressor at all.
    ASSERT_TRUE(before);
    EXPECT_EQ(before, after);
}

// The invariant end to end: a conversion made with each list position writes the stream
// of the compressor that position names. DV takes only its own frame sizes, so it gets a
// PAL-sized source; the others a small one (Cinepak's encoder is slow on large frames).
TEST(CompressorLists, AConversionAtEachPositionWritesWithTheCompressorItNames) {
    codecstest::SettingsFolder settings;
    // Makes a clip of 0.4 seconds at 25 frames a second, ten frames, with a tone beside it, so
    // that one source serves both the video and the audio conversions.
    const auto makeSource = [&](const char* name, const char* size) {
        const std::filesystem::path path = settings.Path() / name;
        const std::string command = std::string(
                                        "ffmpeg -hide_banner -loglevel error -nostdin -y "
                                        "-f lavfi -i testsrc=size=") +
                                    size +
                                    ":rate=25:duration=0.4 "
                                    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.4 "
                                    "-c:v mpeg4 -q:v 5 -c:a pcm_s16le -shortest '" +
                                    path.string() + "'";
        // EXPECT and not ASSERT, because ASSERT needs a function returning void and this lambda
        // returns the path.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path.string();
    };
    const std::string small = makeSource("small.avi", "96x64");
    const std::string pal = makeSource("pal.avi", "720x576");
    const std::filesystem::path cwd = std::filesystem::current_path();
    drive::Seams seams;
    ConverterDialog dialog;
    struct Made {
        bool video;
        int position;
        fixtures::Probe probe;
    };
    std::vector<Made> made;
    const auto& videoEntries = dshow::ff::AvailableVideoCompressors();
    const auto& audioEntries = dshow::ff::AvailableAudioCompressors();
    harness::RunModal(dialog, [&](HWND hwnd) {
        // One whole conversion as a user makes it: open the source, name the output, choose the
        // compressor, start. The click on start returns when the run has ended, so the probe reads
        // a finished file.
        auto convert = [&](bool video, int position) {
            // The test of video comes first because an audio position must not index the video
            // list, where it could name another entry or lie past the end.
            const bool dv = video && videoEntries[static_cast<std::size_t>(position)]->codecId ==
                                         AV_CODEC_ID_DVVIDEO;
            // The same field answers both file dialogs, so it is set again before each click that
            // opens one.
            seams.fileAnswer = dv ? pal : small;
            drive::ClickButton(hwnd, IDC_OPEN_SOURCE);
            // The letter keeps the outputs apart: video position 0 writes v0.avi and audio
            // position 0 writes a0.avi.
            const std::string output =
                (settings.Path() / ((video ? "v" : "a") + std::to_string(position) + ".avi"))
                    .string();
            seams.fileAnswer = output;
            drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
            // Changes the list under test and leaves the other at its current selection.
            drive::ChooseListEntry(hwnd, video ? IDC_VIDEO_COMPRESSORS : IDC_AUDIO_COMPRESSORS,
                                   position);
            drive::ClickButton(hwnd, IDC_START_CONVERSION);
            made.push_back({video, position, fixtures::ProbeFile(output)});
        };
        for (int n = 0; n < static_cast<int>(videoEntries.size()); ++n) convert(true, n);
        // The loop above leaves the last video entry selected. Going back to 1 gives every audio
        // conversion the same video compressor, one that accepts the small source.
        drive::ChooseListEntry(hwnd, IDC_VIDEO_COMPRESSORS, 1);
        for (int n = 0; n < static_cast<int>(audioEntries.size()); ++n) convert(false, n);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    std::filesystem::current_path(cwd);  // the file dialogs move it
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(seams.record.messages.empty()) << Texts(seams.record).front();
    ASSERT_EQ(made.size(), videoEntries.size() + audioEntries.size());
    for (const Made& m : made) {
        const auto* entry =
            (m.video ? videoEntries : audioEntries)[static_cast<std::size_t>(m.position)];
        SCOPED_TRACE(entry->friendlyName);
        // First may find no stream of that kind, so the pointer is checked before its codec is
        // read.
        const fixtures::ProbedStream* stream = m.probe.First(m.video ? "video" : "audio");
        ASSERT_NE(stream, nullptr);
        // The name is derived from the entry's codec id, not from the friendly name shown in the
        // list.
        EXPECT_EQ(stream->codec, avcodec_get_name(entry->codecId));
    }
}

// The machines of the failure table: what start-up shows and leaves, then what choosing
// an entry shows and leaves.
TEST(CompressorLists, EveryFailureOfTheDeviceWalkShowsItsMessage) {
    const auto& video = dshow::ff::AvailableVideoCompressors();
    const auto& audio = dshow::ff::AvailableAudioCompressors();
    // Classes from the real catalogue, so that binding a described device can yield a filter whose
    // class is then compared. Index 4 needs at least five audio entries.
    const CLSID v0 = video[0]->clsid, v3 = video[3]->clsid, a0 = audio[0]->clsid,
                a3 = audio[3]->clsid, a4 = audio[4]->clsid;

    // Devices that fail the listing's tests move every later device up one position.
    devtest::Category mixedVideo{
        CategoryMode::Devices,
        {Good(u"V zero", v0), Device{std::nullopt, std::nullopt, true, v0},  // property bag fails
         Device{std::nullopt, com::GuidToString(v0), false, v0},             // no name
         Good(u"V three", v3),
         Device{u"V four", std::nullopt, false, std::nullopt}}};  // binding fails
    devtest::Category mixedAudio{
        CategoryMode::Devices,
        {Good(u"A zero", a0), Device{u"no clsid", std::nullopt, false, a0},
         Device{u"bad clsid", u"{not-a-class-id}", false, a0},
         Device{std::nullopt, com::GuidToString(a0), true, a0}, Good(u"A three", a3),
         Good(u"A four", a4), Device{u"A five", com::GuidToString(a4), false, std::nullopt}}};
    // A category that fails and one that is merely empty give the same lists; the difference is
    // that the first shows messages and the second shows none.
    const devtest::Category fails{CategoryMode::Fails, {}};
    const devtest::Category empty{CategoryMode::Empty, {}};

    // Both phases run in one window. The state after the choice is compared by its slots alone.
    struct Case {
        const char* name;
        devtest::Machine machine;
        std::vector<const char*> startMessages;  // UTF-8
        CompressorState start;
        int chooseVideo, chooseAudio;  // -1: no choice
        std::vector<const char*> choiceMessages;
        std::optional<CLSID> videoAfter, audioAfter;
    };
    // The audio list shows this text when its category yields no device, while the video list
    // stays empty. It can be chosen as entry 0, which creates nothing. Without an enumerator the
    // audio list lacks it too, so those cases choose nothing.
    const std::string noEntries = "<< No entries >>";
    const Case cases[] = {
        {"no device enumerator",
         {EnumeratorMode::Absent, {}, {}},
         {"不能建立系统媒体模式!", "不能建立系统媒体流!", "不能建立系统连接!"},
         {{}, {}, -1, -1, std::nullopt, std::nullopt},
         -1,
         -1,
         {},
         std::nullopt,
         std::nullopt},
        {"device enumerator cannot be created",
         {EnumeratorMode::CreationFails, {}, {}},
         {"不能建立系统媒体模式!", "不能建立系统媒体流!", "不能建立系统连接!"},
         {{}, {}, -1, -1, std::nullopt, std::nullopt},
         -1,
         -1,
         {},
         std::nullopt,
         std::nullopt},
        {"categories cannot be enumerated",
         {EnumeratorMode::Present, fails, fails},
         {"不能建立视频流!", "不能建立视频流!", "未能建立音频流!"},
         {{}, {noEntries}, -1, -1, std::nullopt, std::nullopt},
         -1,
         0,
         {"未能建立音频流!"},
         std::nullopt,
         std::nullopt},
        {"empty categories",
         {EnumeratorMode::Present, empty, empty},
         {},
         {{}, {noEntries}, -1, -1, std::nullopt, std::nullopt},
         -1,
         0,
         {},
         std::nullopt,
         std::nullopt},
        {"devices failing the tests are skipped in listing and creation",
         {EnumeratorMode::Present, mixedVideo, mixedAudio},
         {},
         {{"V zero", "V three", "V four"}, {"A zero", "A three", "A four", "A five"}, 1, 2, v3, a4},
         2,
         3,
         {"不能反对对象!", "错误的对象结合!"},
         std::nullopt,
         std::nullopt},
    };

    // In the last case, choosing video 2 and audio 3 picks the two devices that cannot be bound.
    // Each shows its message, and the slots that held v3 and a4 end up empty instead of keeping
    // the earlier compressor.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codecstest::SettingsFolder settings;
        drive::Seams seams;
        // Installed before the dialog exists, because the dialog walks the devices as it starts
        // up.
        devtest::ScopedMachine machine(c.machine);
        ConverterDialog dialog;
        CompressorState start, after;
        std::size_t startCount = 0;
        harness::RunModal(dialog, [&](HWND hwnd) {
            start = StateOf(dialog);
            // Marks where the start-up messages end. The joined list checked below would not show
            // a message that came in the wrong phase.
            startCount = seams.record.messages.size();
            if (c.chooseVideo >= 0) {
                // The result is checked so that a missing entry is reported, not mistaken for a
                // choice without effect.
                EXPECT_TRUE(drive::ChooseListEntry(hwnd, IDC_VIDEO_COMPRESSORS, c.chooseVideo));
            }
            if (c.chooseAudio >= 0) {
                EXPECT_TRUE(drive::ChooseListEntry(hwnd, IDC_AUDIO_COMPRESSORS, c.chooseAudio));
            }
            after = StateOf(dialog);
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
        // The start-up messages come first and the video choice is made before the audio one, so
        // the order of the whole list is fixed.
        std::vector<std::string> expected;
        for (const char* m : c.startMessages) expected.push_back(G(m));
        for (const char* m : c.choiceMessages) expected.push_back(G(m));
        EXPECT_EQ(Texts(seams.record), expected);
        EXPECT_EQ(startCount, c.startMessages.size());
        EXPECT_EQ(start.video, c.start.video);
        EXPECT_EQ(start.audio, c.start.audio);
        EXPECT_EQ(start.videoSelection, c.start.videoSelection);
        EXPECT_EQ(start.audioSelection, c.start.audioSelection);
        EXPECT_EQ(start.videoSlot, c.start.videoSlot);
        EXPECT_EQ(start.audioSlot, c.start.audioSlot);
        EXPECT_EQ(after.videoSlot, c.videoAfter);
        EXPECT_EQ(after.audioSlot, c.audioAfter);
        // A choice is written even when the creation after it fails.
        const std::string file = settings.Read().value_or("");
        // The equals sign keeps this from matching the audio key, CompressorNumber1. Without a
        // choice the text sought ends in -1 and must be absent.
        const bool videoWritten =
            file.find("CompressorNumber=" + std::to_string(c.chooseVideo)) != std::string::npos;
        const bool audioWritten =
            file.find("CompressorNumber1=" + std::to_string(c.chooseAudio)) != std::string::npos;
        EXPECT_EQ(videoWritten, c.chooseVideo >= 0) << file;
        EXPECT_EQ(audioWritten, c.chooseAudio >= 0) << file;
    }
}

}  // namespace
