// Source and output selection on the real main window: the two file dialogs as the
// program asks for them, the probe's answers and each of its failures, the default
// output name, and the watched folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "media/output_name.h"
#include "platform/com/runtime.h"
#include "platform/dshow/class_factories.h"
#include "platform/dshow/ffmpeg/reader.h"
#include "settings_folder.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/stalling_source.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/resource_ids.h"
#include "window_harness.h"

namespace {

namespace fs = std::filesystem;
using harness::G;
using Probe = ConverterDialogProbe;

TEST(DefaultOutputPath, CutsFourBytesWhereverTheExtensionBegins) {
    const struct {
        std::string source, output;
    } cases[] = {
        {"D:\\Video\\clip.avi", "D:\\Video\\clipNewFile.avi"},
        {"D:\\Video\\clip.mpeg", "D:\\Video\\clip.NewFile.avi"},
        {"D:\\Video\\clip.rmvb", "D:\\Video\\clip.NewFile.avi"},
        {"D:\\Video\\clip.rm", "D:\\Video\\cliNewFile.avi"},
        // GBK: four bytes are two Chinese characters.
        {G("/视频/电影"), G("/视频/NewFile.avi")},
        {G("/视频/剪辑.mpg"), G("/视频/剪辑NewFile.avi")},
        // A cut through a double-byte character drops its lead byte, never leaves it
        // alone; trail bytes in the lead range ("辑", "影") or in ASCII ("丂") are no leads.
        {G("/视频/片子。.rm"), G("/视频/片子NewFile.avi")},
        {G("/视频/片子、.rm"), G("/视频/片子NewFile.avi")},
        {G("/视频/电影（完整版）.rm"), G("/视频/电影（完整版NewFile.avi")},
        {G("/视频/电影（）.qt"), G("/视频/电影（NewFile.avi")},
        {G("/视频/丂丂.rm"), G("/视频/丂NewFile.avi")},
        {G("/视频/电影.rm"), G("/视频/电NewFile.avi")},
        {G("/视频/电影a.rm"), G("/视频/电影NewFile.avi")},
        {G("/视频/电影.avi"), G("/视频/电影NewFile.avi")},
        {G("。.rm"), "NewFile.avi"},
        {"abc", "NewFile.avi"},
    };
    for (const auto& c : cases) EXPECT_EQ(DefaultOutputPath(c.source), c.output) << c.source;
    // 7 bytes longer than its source: 253 bytes give 260.
    EXPECT_EQ(DefaultOutputPath(std::string(249, 'a') + ".avi").size(), 260u);
}

TEST(FolderThatFits, KeepsAFittingFolderAndOtherwiseTheNearestEnclosingOne) {
    const std::string deep = "/" + std::string(120, 'a') + "/" + std::string(120, 'b');
    const struct {
        std::string folder;
        std::size_t capacity;
        std::string held;
    } cases[] = {
        {"/tmp/x", 200, "/tmp/x"},
        {std::string("/") + std::string(198, 'c'), 200, std::string("/") + std::string(198, 'c')},
        {std::string("/") + std::string(199, 'c'), 200, "/"},
        {deep, 200, "/" + std::string(120, 'a')},
        {"/abc", 2, "/"},
        {"/abc", 1, ""},
    };
    for (const auto& c : cases) {
        const std::string held = FolderThatFits(c.folder, c.capacity);
        EXPECT_EQ(held, c.held) << c.folder.size();
        EXPECT_LT(held.size(), c.capacity);
    }
}

// The window with recording seams, a settings folder of its own and a current
// directory put back afterwards (the file dialogs move it).
class SelectionTest : public ::testing::Test {
  protected:
    SelectionTest() : cwd_(fs::current_path()) {}
    ~SelectionTest() override { fs::current_path(cwd_); }

    // Runs the window, does `steps` inside it, then closes it.
    void WithWindow(const std::function<void(HWND)>& steps) {
        harness::RunModal(dialog, [&](HWND hwnd) {
            steps(hwnd);
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
    }
    void Open(HWND hwnd, std::optional<std::string> answer) {
        seams.fileAnswer = std::move(answer);
        drive::ClickButton(hwnd, IDC_OPEN_SOURCE);
    }
    bool StartEnabled() { return dialog.GetDlgItem(IDC_START_CONVERSION)->IsWindowEnabled(); }
    std::string Shown(int id) {
        CString text;
        dialog.GetDlgItemText(id, text);
        return text.str();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : seams.record.messages) out.push_back(m.text);
        return out;
    }

    codecstest::SettingsFolder settings;
    drive::Seams seams;
    ConverterDialog dialog;
    fs::path cwd_;
};

TEST_F(SelectionTest, TheDialogsAreAskedForExactlyAsTheProgramDefinesThem) {
    const std::string source = fixtures::Path("clip.avi");
    WithWindow([&](HWND hwnd) {
        Open(hwnd, source);
        seams.fileAnswer = fixtures::Dir() + "/out";
        drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
    });
    ASSERT_EQ(seams.record.fileDialogs.size(), 2u);
    const auto& open = seams.record.fileDialogs[0];
    EXPECT_TRUE(open.open);
    EXPECT_EQ(open.title, G("选择视频转换文件..."));
    // The framework adds its own dialog style bits, as MFC's does.
    constexpr DWORD kFrameworkBits = OFN_EXPLORER | OFN_ENABLESIZING;
    EXPECT_EQ(open.flags & ~kFrameworkBits, 0x1804u);
    EXPECT_EQ(open.defaultExtension, "");
    EXPECT_EQ(open.fileName, "");
    // Every kind the first filter names, it lists; then a filter per kind, then all files.
    EXPECT_EQ(open.filter,
              G("视频文件 (.mpg;.mpeg;.avi;.qt;.mov;.m2t;.vob;.rm;.rmvb;.mp4;.m4v;.3gp;.mkv;.webm;"
                ".ts;.mts;.m2ts;.flv;.wmv;.asf)|*.mpg;*.mpeg;*.avi;*.qt;*.mov;*.m2t;*.vob;*.rm;"
                "*.rmvb;*.mp4;*.m4v;*.3gp;*.mkv;*.webm;*.ts;*.mts;*.m2ts;*.flv;*.wmv;*.asf|"
                "mpg视频文件 (*.mpg)|*.mpg|mpeg视频文件 (*.mpeg)|*.mpeg|avi视频文件 (*.avi)|*.avi|"
                "qt视频文件 (*.qt)|*.qt|mov视频文件 (*.mov)|*.mov|m2t视频文件 (*.m2t)|*.m2t|"
                "DVD视频文件 (*.vob)|*.vob|RM视频文件 (*.rm)|*.rm|RMVB视频文件 (*.rmvb)|*.rmvb|"
                "MP4视频文件 (*.mp4;*.m4v)|*.mp4;*.m4v|手机3GP视频文件 (*.3gp)|*.3gp|"
                "MKV视频文件 (*.mkv)|*.mkv|WebM视频文件 (*.webm)|*.webm|"
                "TS视频文件 (*.ts;*.mts;*.m2ts)|*.ts;*.mts;*.m2ts|FLV视频文件 (*.flv)|*.flv|"
                "WMV视频文件 (*.wmv;*.asf)|*.wmv;*.asf|所有文件 (*.*)|*.*||"));
    const auto& save = seams.record.fileDialogs[1];
    EXPECT_FALSE(save.open);
    EXPECT_EQ(save.title, "");
    // The save dialog asks before an existing file is chosen.
    EXPECT_EQ(save.flags & ~kFrameworkBits, OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT);
    EXPECT_EQ(save.defaultExtension, "avi");
    EXPECT_EQ(save.fileName, "*.avi");
    EXPECT_EQ(save.filter, "Video Files (*.avi)|*.avi||");
    // The typed name without an extension comes back with the dialog's ".avi".
    EXPECT_EQ(Probe::OutputPath(dialog).str(), fixtures::Dir() + "/out.avi");
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SelectionTest, TheProbeSetsSaveAudioAndEnablesTheActionButtons) {
    const struct {
        const char* fixture;
        BOOL audio;
    } cases[] = {{"clip.avi", TRUE},
                 {"clip_silent.avi", FALSE},
                 {"clip.vob", TRUE},
                 {"clip_silent.rm", FALSE}};
    WithWindow([&](HWND hwnd) {
        for (const auto& c : cases) {
            const std::string source = fixtures::Path(c.fixture);
            Open(hwnd, source);
            EXPECT_EQ(Probe::SaveAudio(dialog), c.audio) << c.fixture;
            EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_SAVE_AUDIO) == BST_CHECKED, c.audio == TRUE);
            EXPECT_EQ(Shown(IDC_SOURCE_PATH), source);
            EXPECT_EQ(Shown(IDC_OUTPUT_PATH), DefaultOutputPath(source));
            EXPECT_TRUE(StartEnabled());
            EXPECT_STREQ(Probe::WorkingFolder(dialog), fixtures::Dir().c_str());
        }
    });
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SelectionTest, CancelAndShortNamesChangeNothing) {
    WithWindow([&](HWND hwnd) {
        Open(hwnd, std::nullopt);
        Open(hwnd, std::string("/a.b"));
        EXPECT_TRUE(Probe::SourcePath(dialog).IsEmpty());
        EXPECT_TRUE(Probe::OutputPath(dialog).IsEmpty());
        EXPECT_FALSE(StartEnabled());
        EXPECT_STREQ(Probe::WorkingFolder(dialog), "");
        seams.fileAnswer = std::string("/a.b");
        drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
        EXPECT_TRUE(Probe::OutputPath(dialog).IsEmpty());
    });
    EXPECT_EQ(Texts(), (std::vector<std::string>{G("文件名太短!"), G("文件名太短!")}));
}

// The free space shown was measured on the disk watched before: it stays while the
// watched folder does and is emptied when another one is watched.
TEST_F(SelectionTest, ChoosingAnOutputMovesTheWatchedFolderButNotTheButtons) {
    const std::string other = settings.Path().string() + "/输出";  // UTF-8 on disk
    fs::create_directories(other);
    WithWindow([&](HWND hwnd) {
        seams.fileAnswer = G((other + "/x.avi").c_str());
        drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
        EXPECT_FALSE(StartEnabled());
        EXPECT_EQ(std::string(Probe::WorkingFolder(dialog)), G(other.c_str()));
        Open(hwnd, fixtures::Path("clip.avi"));
        EXPECT_STREQ(Probe::WorkingFolder(dialog), fixtures::Dir().c_str());
        dialog.SetDlgItemText(IDC_FREE_SPACE, "9.000GB");
        seams.fileAnswer = fixtures::Dir() + "/z.avi";
        drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
        EXPECT_EQ(Shown(IDC_FREE_SPACE), "9.000GB") << "the same folder's disk";
        seams.fileAnswer = G((other + "/y.avi").c_str());
        drive::ClickButton(hwnd, IDC_CHOOSE_OUTPUT);
        EXPECT_EQ(std::string(Probe::WorkingFolder(dialog)), G(other.c_str()));
        EXPECT_EQ(Shown(IDC_OUTPUT_PATH), G((other + "/y.avi").c_str()));
        EXPECT_EQ(Shown(IDC_FREE_SPACE), "") << "measured on another folder's disk";
    });
}

// A folder too long for the 200-byte field: the field holds the nearest enclosing
// folder that fits, on the same disk, and is never overrun.
TEST_F(SelectionTest, ADeepFolderIsWatchedThroughTheNearestFolderThatFits) {
    std::string deep = settings.Path().string();
    std::string fitting;
    while (deep.size() < 210) {
        if (deep.size() < 200) fitting = deep;
        deep += "/" + std::string(40, 'd');
    }
    fs::create_directories(deep);
    const std::string source = deep + "/clip.avi";
    ASSERT_GE(deep.size(), 200u);
    ASSERT_LE(source.size(), 259u);  // what the open dialog returns at most
    fs::copy_file(fixtures::Path("clip.avi"), source);
    WithWindow([&](HWND hwnd) {
        Open(hwnd, source);
        EXPECT_EQ(std::string(Probe::WorkingFolder(dialog)), fitting);
        EXPECT_TRUE(StartEnabled());
    });
}

// Opening another film empties what the window showed of the one before: its frame size
// and running time, the clock and the progress of its run; the free space stays while the
// watched disk's folder does. The next run shows the new film's.
TEST_F(SelectionTest, OpeningAnotherFilmEmptiesTheFieldsOfTheOneBefore) {
    const fs::path here = fs::current_path() / "films";
    const fs::path there = fs::current_path() / "elsewhere";
    fs::create_directories(here);
    fs::create_directories(there);
    for (const auto& [fixture, to] :
         {std::pair{"clip.avi", here / "first.avi"}, std::pair{"odd.avi", here / "second.avi"},
          std::pair{"odd.avi", there / "third.avi"}, std::pair{"text.avi", there / "text.avi"}})
        fs::copy_file(fixtures::Path(fixture), to);
    const auto ranBefore = [&] {
        // What the clock and the disk watch leave at the end of a run.
        dialog.SetDlgItemText(IDC_ELAPSED, "0:0:2");
        dialog.SetDlgItemText(IDC_FREE_SPACE, "9.000GB");
        Probe::Progress(dialog).SetPos(100);
    };
    WithWindow([&](HWND hwnd) {
        Open(hwnd, (here / "first.avi").string());
        drive::ClickButton(hwnd, IDC_START_CONVERSION);
        ASSERT_EQ(Shown(IDC_RESOLUTION), "128 X 160 ");
        ASSERT_EQ(Shown(IDC_DURATION), "00:00:02");
        ASSERT_EQ(Probe::StatusBar(dialog).GetText(0).str(), G("压缩完成"));
        ranBefore();

        Open(hwnd, (here / "second.avi").string());
        for (const int id : {IDC_RESOLUTION, IDC_DURATION, IDC_ELAPSED})
            EXPECT_EQ(Shown(id), "") << id;
        EXPECT_EQ(Probe::Progress(dialog).GetPos(), 0);
        EXPECT_EQ(Probe::ElapsedSeconds(dialog), 0u);
        // The status bar no longer says how the first film's run ended.
        EXPECT_EQ(Probe::StatusBar(dialog).GetText(0).str(), G("请正确选择编码解码格式"));
        EXPECT_EQ(Probe::StatusBar(dialog).GetText(1).str(), "");
        EXPECT_EQ(Shown(IDC_FREE_SPACE), "9.000GB") << "the same folder's disk";

        // A film that cannot be opened changes nothing.
        ranBefore();
        Open(hwnd, (there / "text.avi").string());
        EXPECT_EQ(Shown(IDC_ELAPSED), "0:0:2");
        EXPECT_EQ(Shown(IDC_FREE_SPACE), "9.000GB");
        EXPECT_EQ(Probe::Progress(dialog).GetPos(), 100);

        Open(hwnd, (there / "third.avi").string());
        EXPECT_EQ(Shown(IDC_ELAPSED), "");
        EXPECT_EQ(Shown(IDC_FREE_SPACE), "") << "measured on another folder's disk";
        drive::ClickButton(hwnd, IDC_START_CONVERSION);
        EXPECT_EQ(Shown(IDC_RESOLUTION), "71 X 97 ");
        EXPECT_EQ(Shown(IDC_DURATION), "00:00:02");
    });
    EXPECT_EQ(Texts().size(), 1u) << "only the probe's failure";
}

// A detector that fails at one step, standing in for the platform's in the class table.
class FailingDetector : public com::Object<IMediaDet> {
  public:
    static inline int failAt = 0;  // 1: file name, 2: stream count, 3: select, 4: type
    HRESULT put_Filename(BSTR) override { return failAt == 1 ? E_FAIL : S_OK; }
    HRESULT get_Filename(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_OutputStreams(LONG* n) override {
        *n = 2;
        return failAt == 2 ? E_FAIL : S_OK;
    }
    HRESULT get_CurrentStream(LONG*) override { return E_NOTIMPL; }
    HRESULT put_CurrentStream(LONG) override { return failAt == 3 ? E_FAIL : S_OK; }
    HRESULT get_StreamType(GUID* major) override {
        *major = MEDIATYPE_Audio;
        return failAt == 4 ? E_FAIL : S_OK;
    }
    HRESULT get_StreamMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT get_StreamLength(double*) override { return E_NOTIMPL; }
    HRESULT get_FrameRate(double*) override { return E_NOTIMPL; }
};

// Puts the platform's detector back whatever the test did to the class table.
struct RealDetectorAfterwards {
    ~RealDetectorAfterwards() { com::RegisterClass(CLSID_MediaDet, dshow::CreateMediaDet); }
};

TEST_F(SelectionTest, EachProbeFailureHasItsMessageAndEndsEarly) {
    RealDetectorAfterwards restore;
    const struct {
        int failAt;
        const char* message;
    } cases[] = {{1, "不能表示文件名!"},
                 {2, "不能得到输出多媒体流"},
                 {3, "无法查查到当前多媒体流!"},
                 {4, "不能得到当前多媒体流类型"}};
    com::RegisterClass(CLSID_MediaDet, com::CreateAndQuery<FailingDetector>);
    const std::string first = fixtures::Path("clip_silent.avi");
    const fs::path elsewhere = settings.Path();
    WithWindow([&](HWND hwnd) {
        for (const auto& c : cases) {
            FailingDetector::failAt = c.failAt;
            seams.record.messages.clear();
            fs::current_path(elsewhere);
            Open(hwnd, fixtures::Path("clip.avi"));
            EXPECT_EQ(Texts(), std::vector<std::string>{G(c.message)});
            // Nothing of the failed choice stays: paths, box, buttons and folder as before.
            EXPECT_TRUE(Probe::SourcePath(dialog).IsEmpty()) << c.message;
            EXPECT_TRUE(Probe::OutputPath(dialog).IsEmpty());
            EXPECT_FALSE(StartEnabled());
            EXPECT_STREQ(Probe::WorkingFolder(dialog), "");
        }
        // After an accepted source, a failing probe keeps the buttons enabled.
        FailingDetector::failAt = 0;
        Open(hwnd, first);
        FailingDetector::failAt = 2;
        Open(hwnd, fixtures::Path("clip.avi"));
        EXPECT_TRUE(StartEnabled());
        EXPECT_EQ(Probe::SourcePath(dialog).str(), first);
        EXPECT_EQ(Shown(IDC_SOURCE_PATH), first);
    });
}

TEST_F(SelectionTest, WithoutADetectorThePathsStillComeButTheButtonsStay) {
    RealDetectorAfterwards restore;
    com::UnregisterClass(CLSID_MediaDet);
    const std::string source = fixtures::Path("clip.avi");
    WithWindow([&](HWND hwnd) {
        Open(hwnd, source);
        EXPECT_EQ(Shown(IDC_SOURCE_PATH), source);
        EXPECT_EQ(Shown(IDC_OUTPUT_PATH), DefaultOutputPath(source));
        EXPECT_FALSE(StartEnabled());
        EXPECT_FALSE(Probe::SaveAudio(dialog));
        EXPECT_STREQ(Probe::WorkingFolder(dialog), fixtures::Dir().c_str());
    });
    EXPECT_EQ(Texts(), std::vector<std::string>{G("不能建立CLSID_MediaDet!")});
}

// A source on a share that does not answer: the probe fails after its bound with the
// open's own message, and the window goes on as after any failed probe.
TEST_F(SelectionTest, AProbeThatGetsNoAnswerFailsWithTheOpensMessage) {
    const auto bound = dshow::ff::SetOpenAnswerBound(std::chrono::milliseconds(100));
    {
        stalling::Source slow;
        slow.Hold();
        WithWindow([&](HWND hwnd) {
            Open(hwnd, fixtures::Path("clip.avi"));
            EXPECT_EQ(slow.StuckReads(), 1) << "the read still held";
            EXPECT_FALSE(StartEnabled());
            EXPECT_TRUE(Probe::SourcePath(dialog).IsEmpty());
        });
    }
    dshow::ff::SetOpenAnswerBound(bound);
    EXPECT_EQ(Texts(), std::vector<std::string>{G("不能表示文件名!")});
}

}  // namespace
