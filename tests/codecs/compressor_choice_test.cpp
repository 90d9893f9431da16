// The remembered choices: what start-up restores from the settings file, what a
// selection change writes and where, and a write that fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "codecs/compressor_settings.h"
#include "platform/dshow/ffmpeg/compressor_catalogue.h"
#include "settings_folder.h"
#include "tests/support/file_size_limit.h"
#include "tesvano-drive-session.h"
#include "ui/resource_ids.h"
#include "window_harness.h"
#include "window_state.h"

namespace {

namespace fs = std::filesystem;
using codecstest::CompressorState;
using codecstest::SettingsFolder;
using codecstest::StateOf;

// Starts the window, optionally chooses entries as a user does, and closes it.
CompressorState Start(drive::Record* record = nullptr, int chooseVideo = -1, int chooseAudio = -1) {
    // The seams come before the dialog, so they are in place while it starts up and outlive it
    // when both are destroyed.
    drive::Seams seams;
    ConverterDialog dialog;
    CompressorState state;
    harness::RunModal(dialog, [&](HWND hwnd) {
        // 0 is the first entry and a real choice, so only negative values mean that nothing is
        // chosen.
        if (chooseVideo >= 0) drive::ChooseListEntry(hwnd, IDC_VIDEO_COMPRESSORS, chooseVideo);
        if (chooseAudio >= 0) drive::ChooseListEntry(hwnd, IDC_AUDIO_COMPRESSORS, chooseAudio);
        // Read while the window is still up and after both choices; the close that follows ends
        // the modal loop.
        state = StateOf(dialog);
        ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    });
    // This assigns rather than appends, so a record passed to two starts holds the messages of the
    // second one.
    if (record) *record = seams.record;
    return state;
}

// The class a compressor slot must hold for a list position; nullopt stands for an empty slot, so
// -1 can be passed straight in.
std::optional<CLSID> Expected(bool video, int position) {
    const auto& entries =
        video ? dshow::ff::AvailableVideoCompressors() : dshow::ff::AvailableAudioCompressors();
    // The range check comes before the cast below, which would turn -1 into a huge index.
    if (position < 0 || position >= static_cast<int>(entries.size())) return std::nullopt;
    return entries[static_cast<std::size_t>(position)]->clsid;
}

TEST(CompressorChoice, StartUpRestoresWhatTheSettingsFileSays) {
    // Taken from the catalogue so that the case "past the lists" uses the first invalid position,
    // however many compressors there are.
    const int videoCount = static_cast<int>(dshow::ff::AvailableVideoCompressors().size());
    const int audioCount = static_cast<int>(dshow::ff::AvailableAudioCompressors().size());
    // Video and audio have their own section and their own key, so a key under the wrong section
    // counts as absent.
    auto file = [](const std::string& video, const std::string& audio) {
        return "[Morlandt]\r\nCompressorNumber=" + video +
               "\r\n[Morlandt1]\r\nCompressorNumber1=" + audio + "\r\n";
    };
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // nullopt: no file
        int video, audio;                     // restored positions, -1: none
    };
    // An absent key gives the defaults 1 and 2, but a key with an empty value or with letters
    // converts to 0, the first entry. "  7x" gives 7 and "3 4" gives 3, as conversion stops at the
    // first character that is not a digit.
    const Case cases[] = {
        {"absent file", std::nullopt, 1, 2},
        {"absent keys", "[Morlandt]\r\nOther=5\r\n[Elsewhere]\r\nCompressorNumber1=4\r\n", 1, 2},
        {"empty values", file("", ""), 0, 0},
        {"letters", file("abc", "x1"), 0, 0},
        {"digits then letters", file("  7x", "3 4"), 7, 3},
        {"signs", file("-1", "+2"), -1, 2},
        {"past the lists", file(std::to_string(videoCount), std::to_string(audioCount)), -1, -1},
        {"names in another case", "[MORLANDT]\r\ncompressornumber=5\r\n", 5, 2},
        // Only 255 bytes are read: the 5 after 299 zeros never counts; 300 nines saturate.
        {"300-character values", file(std::string(299, '0') + "5", std::string(300, '9')), 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no settings file carries over into the next one.
        SettingsFolder settings;
        if (c.contents) settings.Write(*c.contents);
        drive::Record record;
        const CompressorState state = Start(&record);
        EXPECT_EQ(state.videoSelection, c.video);
        EXPECT_EQ(state.audioSelection, c.audio);
        EXPECT_EQ(state.videoSlot, Expected(true, c.video));
        EXPECT_EQ(state.audioSlot, Expected(false, c.audio));
        EXPECT_TRUE(record.messages.empty());
        // With nullopt this checks that no file was created, otherwise that the bytes are
        // unchanged.
        EXPECT_EQ(settings.Read(), c.contents) << "start-up and exit never write";
    }
}

TEST(CompressorChoice, SettingsNumberConvertsAsTheCLibraryDoes) {
    // Leading blanks are skipped, a sign counts only directly before a digit, and text without a
    // number gives 0. Values out of range stop at the limit: 2147483648 is one too many and
    // becomes INT_MAX.
    const struct {
        const char* text;
        LONG value;
    } cases[] = {
        {"", 0},
        {"  \t12", 12},
        {"-7", -7},
        {"- 3", 0},
        {"+", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
        {"0012ab", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsNumber(c.text), c.value) << c.text;
}

// The file goes to the Windows directory, whatever the current directory, and the next
// start restores what was chosen.
TEST(CompressorChoice, AChoiceIsWrittenToTheWindowsDirectoryAndRestoredNextTime) {
    SettingsFolder settings;
    QTemporaryDir elsewhere;
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.path().toStdString());
    drive::Record record;
    // 4 and 0 differ from the defaults 1 and 2, so the restart below cannot pass by falling back
    // to them.
    const CompressorState chosen = Start(&record, 4, 0);
    // Restored before the checks, while the temporary folder still exists.
    fs::current_path(before);
    EXPECT_EQ(chosen.videoSelection, 4);
    EXPECT_EQ(chosen.audioSelection, 0);
    EXPECT_EQ(chosen.videoSlot, Expected(true, 4));
    EXPECT_EQ(chosen.audioSlot, Expected(false, 0));
    EXPECT_TRUE(record.messages.empty());
    EXPECT_EQ(settings.Read(),
              "[Morlandt]\r\nCompressorNumber=4\r\n[Morlandt1]\r\nCompressorNumber1=0\r\n");
    EXPECT_TRUE(fs::is_empty(elsewhere.path().toStdString()));

    // A new dialog under new seams shares nothing with the first but the settings file.
    const CompressorState restarted = Start();
    EXPECT_EQ(restarted.videoSelection, 4);
    EXPECT_EQ(restarted.audioSelection, 0);
    EXPECT_EQ(restarted.videoSlot, Expected(true, 4));
}

// A folder where the settings file should be: the window starts with the defaults, a
// choice is still made in the window, and the folder and what it holds stay as they are.
TEST(CompressorChoice, AFolderInPlaceOfTheSettingsFileCostsNeitherStartNorFolder) {
    SettingsFolder settings;
    // The inner folder makes the outer one non-empty, so a plain remove cannot delete it and a
    // replacement would show.
    fs::create_directories(settings.File() / "kept");
    drive::Record record;
    const CompressorState started = Start(&record);
    EXPECT_EQ(started.videoSelection, 1);
    EXPECT_EQ(started.audioSelection, 2);
    EXPECT_EQ(started.videoSlot, Expected(true, 1));
    const CompressorState chosen = Start(&record, 4, 0);
    EXPECT_EQ(chosen.videoSelection, 4);
    EXPECT_EQ(chosen.videoSlot, Expected(true, 4));
    EXPECT_EQ(chosen.audioSlot, Expected(false, 0));
    EXPECT_TRUE(record.messages.empty());
    EXPECT_TRUE(fs::is_directory(settings.File() / "kept"));
    // One entry means the folder itself, with no temporary file left next to it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(settings.Path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(CompressorChoice, AWriteThatFailsLeavesTheOldFileWholeAndTheChoiceInForce) {
    SettingsFolder settings;
    // The unrelated section and the missing audio key would both reveal a partial rewrite.
    const std::string old = "[Other]\r\nkeep=this line\r\n[Morlandt]\r\nCompressorNumber=4\r\n";
    settings.Write(old);
    drive::Record record;
    CompressorState chosen;
    {
        // The limit's scope covers the start and both choices. 6 and 3 differ from the stored 4
        // and the audio default 2, so the checks below see the new choice and not a restored one.
        FileSizeLimit full(8);
        chosen = Start(&record, 6, 3);
    }
    EXPECT_EQ(chosen.videoSelection, 6);
    EXPECT_EQ(chosen.audioSelection, 3);
    EXPECT_EQ(chosen.videoSlot, Expected(true, 6));
    EXPECT_EQ(chosen.audioSlot, Expected(false, 3));
    EXPECT_TRUE(record.messages.empty());
    EXPECT_EQ(settings.Read(), old);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(settings.Path())) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

}  // namespace
