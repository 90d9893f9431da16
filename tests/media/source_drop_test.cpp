// Files dropped on the real main window, through the framework's drag events (the ones
// the window system's drag protocol produces): what is taken, exactly as "打开(&O)" takes
// the file its dialog chose, and what is refused without changing anything.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "media/output_name.h"
#include "media/source_kinds.h"
#include "platform/mfc/qt_bridge.h"
#include "platform/vfw/compressor_chooser.h"
#include "settings_folder.h"
#include "tests/fixtures/fixtures.h"
#include "tesvano-drive-probe.h"
#include "tesvano-drive-session.h"
#include "ui/resource_ids.h"
#include "window_harness.h"

namespace {

namespace fs = std::filesystem;
using harness::G;
using Probe = ConverterDialogProbe;

// Patterns are taken from every second field and joined in the order first met. Case is ignored
// when looking for repeats and the first spelling stays: "*.a" comes again in the second filter
// and "*.b" matches the earlier "*.B", so "*.a;*.B" is left. The catch-all adds nothing, and a
// filter that has nothing else gives an empty string.
TEST(FilterPatterns, ListsEveryKindOfTheFilterOnceWithoutTheCatchAll) {
    EXPECT_EQ(FilterPatterns("Video (.a;.b)|*.a;*.B|a only|*.a|b|*.b|All (*.*)|*.*||"), "*.a;*.B");
    EXPECT_EQ(FilterPatterns("All|*.*||"), "");
    EXPECT_EQ(FilterPatterns(""), "");
}

// Keeps empty parts between separators but gives none after a final separator: "a||b" gives three
// parts, "a|" gives one, and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// What a description names between its parentheses: "a (.x;*.y)" gives {".x", "*.y"}.
std::vector<std::string> Named(const std::string& description) {
    // The last opening parenthesis counts, so an earlier pair in the description does no harm. For
    // "a (.x;*.y)", 10 bytes with the parenthesis at 2, the substring starts at 3 and takes 10 - 2
    // - 2 = 6 bytes, ".x;*.y".
    const auto open = description.rfind('(');
    // An empty description has no parenthesis, so the first test ends the condition before back()
    // is called on an empty string.
    if (open == std::string::npos || description.back() != ')') return {};
    return Split(description.substr(open + 1, description.size() - open - 2), ';');
}

TEST(SourceFilter, EachFilterListsExactlyTheKindsItsDescriptionNames) {
    const std::string filter = SourceFilter();
    // The substr calls below start at size() - 2, which would wrap round for a shorter string and
    // make substr throw.
    ASSERT_GE(filter.size(), 2u);
    EXPECT_EQ(filter.substr(filter.size() - 2), "||");
    // The closing "||" is cut off first; left in place, Split would return one more, empty field
    // and the count would be odd.
    const std::vector<std::string> fields = Split(filter.substr(0, filter.size() - 2), '|');
    // Fields come in pairs, description then patterns. The loop below reads fields[i + 1] and
    // relies on the even count.
    ASSERT_EQ(fields.size() % 2, 0u);
    ASSERT_GE(fields.size(), 4u);
    // The first names extensions (".mpg"); its patterns must match each one, and no other.
    std::vector<std::string> first;
    for (const std::string& pattern : Split(fields[1], ';')) {
        ASSERT_EQ(pattern.substr(0, 2), "*.") << pattern;
        // Drops only the star, "*.mpg" becoming ".mpg", the form in which the first description
        // names its kinds.
        first.push_back(pattern.substr(1));
    }
    // Vectors are compared, so the order must agree as well as the members.
    EXPECT_EQ(Named(fields[0]), first);
    // The list is written out here, so a kind added to, removed from or moved within the first
    // filter must be changed here too.
    const std::vector<std::string> kinds = {
        ".mpg", ".mpeg", ".avi", ".qt",   ".mov", ".m2t", ".vob",  ".rm",  ".rmvb", ".mp4",
        ".m4v", ".3gp",  ".mkv", ".webm", ".ts",  ".mts", ".m2ts", ".flv", ".wmv",  ".asf"};
    EXPECT_EQ(first, kinds);
    // Each later filter names its own patterns, all of them kinds of the first; the last
    // shows every file.
    for (std::size_t i = 2; i < fields.size(); i += 2) {
        // The star stays on here, since the later descriptions name whole patterns such as
        // "*.mpg"; it is taken off only for the search in the first filter's kinds.
        const std::vector<std::string> patterns = Split(fields[i + 1], ';');
        EXPECT_EQ(Named(fields[i]), patterns) << fields[i];
        // The last pair must skip the search below: "*.*" is not among the first filter's kinds.
        if (i + 2 == fields.size()) {
            EXPECT_EQ(fields[i + 1], "*.*");
            continue;
        }
        for (const std::string& p : patterns)
            EXPECT_NE(std::find(first.begin(), first.end(), p.substr(1)), first.end()) << p;
    }
    // A drop takes the kinds the dialog lists.
    EXPECT_EQ(FilterPatterns(filter), fields[1]);
}

// The defaults are those of a refused drag, so a test that expects a refusal must also make sure
// that the drag took place.
struct Answer {
    bool entered = false;
    bool dropped = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// One drag, as the window system's drag protocol delivers it (tesvano-drive's --drop).
Answer Drag(HWND dialog, const QMimeData& data,
            Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    // Copy and move are both offered unless a test says otherwise, so an answer of copy is the
    // window's own choice between the two.
    const drive::DropAnswer a = drive::Drop(dialog, data, actions);
    return {a.entered, a.dropped, static_cast<Qt::DropAction>(a.action)};
}

// The URLs keep the order of the paths, which matters because the first file decides.
// fromStdString reads the path as UTF-8, so names outside ASCII come through whole. The caller
// owns the data; in a call such as Dropped(*Files({file})) the temporary lives until the window
// has closed.
std::unique_ptr<QMimeData> Files(const std::vector<fs::path>& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const fs::path& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
    data->setUrls(urls);
    return data;
}

// What the window holds of a source: fields, shown texts, buttons, folders, messages.
struct Taken {
    std::string source, output, shownSource, shownOutput, folder, cwd;
    BOOL saveAudio = FALSE;
    bool startEnabled = false;
    std::vector<std::string> messages;
    // Compares every member, so a field added to the struct takes part in all the comparisons
    // between windows without further change, provided WithWindow fills it.
    bool operator==(const Taken&) const = default;
};

class DropTest : public ::testing::Test {
  protected:
    // Members are initialised in the order of their declaration, so cwd_ is read once settings and
    // seams exist. The films folder is made beneath that same directory.
    DropTest() : cwd_(fs::current_path()) {
        folder = fs::current_path() / "films";
        fs::create_directories(folder);
    }
    // Runs before the members are destroyed, so the current directory is back in place before
    // settings goes.
    ~DropTest() override { fs::current_path(cwd_); }

    // The name may carry subfolders, as "DVD/VTS_01_1.VOB" does, and these are made first. An
    // existing copy is overwritten, so a test may use a name again.
    fs::path Copy(const char* fixture, const fs::path& as) {
        const fs::path to = folder / as;
        fs::create_directories(to.parent_path());
        fs::copy_file(fixtures::Path(fixture), to, fs::copy_options::overwrite_existing);
        return to;
    }

    // Runs a window, does `steps` inside it, closes it and tells what it held then.
    Taken WithWindow(const std::function<void(ConverterDialog&, HWND)>& steps) {
        // Taking a source moves the current directory to the film's folder. Each run starts from
        // the same one, otherwise the cwd of two results would differ because of the run before.
        fs::current_path(cwd_);
        ConverterDialog dialog;
        Taken t;
        // The seams outlive the window and are shared by all runs of a test, so messages of an
        // earlier run would be counted in this one.
        seams.record.messages.clear();
        harness::RunModal(dialog, [&](HWND hwnd) {
            steps(dialog, hwnd);
            // The state is read before WM_CLOSE is sent, while the controls still exist to be
            // asked.
            t.source = Probe::SourcePath(dialog).str();
            t.output = Probe::OutputPath(dialog).str();
            CString text;
            dialog.GetDlgItemText(IDC_SOURCE_PATH, text);
            t.shownSource = text.str();
            dialog.GetDlgItemText(IDC_OUTPUT_PATH, text);
            t.shownOutput = text.str();
            // Copied into a string, since the dialog and its field are gone when the result is
            // compared.
            t.folder = Probe::WorkingFolder(dialog);
            t.saveAudio = Probe::SaveAudio(dialog);
            t.startEnabled = dialog.GetDlgItem(IDC_START_CONVERSION)->IsWindowEnabled() != FALSE;
            ::SendMessage(hwnd, WM_CLOSE, 0, 0);
        });
        // Directory and messages are read after the modal run, so whatever closing the window does
        // to them is included.
        t.cwd = fs::current_path().string();
        for (const auto& m : seams.record.messages) t.messages.push_back(m.text);
        return t;
    }

    // The answer is optional; when given, it is overwritten as a whole, so one variable can serve
    // several drops without keeping an earlier result.
    Taken Dropped(const QMimeData& data, Answer* answer = nullptr) {
        return WithWindow([&](ConverterDialog&, HWND hwnd) {
            const Answer a = Drag(hwnd, data);
            if (answer) *answer = a;
        });
    }

    // The dialog's answer must be set before the click, which asks for it. The result is the
    // yardstick for a drop of the same file.
    Taken Opened(const fs::path& file) {
        return WithWindow([&](ConverterDialog&, HWND hwnd) {
            seams.fileAnswer = file.string();
            drive::ClickButton(hwnd, IDC_OPEN_SOURCE);
        });
    }

    // The state of a window that took nothing, with the test's folder current.
    Taken Untouched() {
        return WithWindow([](ConverterDialog&, HWND) {});
    }

    codecstest::SettingsFolder settings;
    drive::Seams seams;
    fs::path folder;
    fs::path cwd_;
};

TEST_F(DropTest, ADroppedFilmIsTakenExactlyAsTheOpenDialogTakesIt) {
    // A film with sound, one without, a kind only the later filters list, an upper-case
    // extension, and a file whose probe fails: each must leave the window as the dialog
    // leaves it, messages included.
    const struct {
        const char* fixture;
        const char* name;
    } cases[] = {{"clip.avi", "with sound.avi"},
                 {"clip_silent.mov", "silent.mov"},
                 {"clip.rmvb", "real.rmvb"},
                 {"clip.vob", "DVD/VTS_01_1.VOB"},
                 {"clip.mp4", "phone/VID_20240101_120000.MP4"},
                 {"clip.mkv", "film.mkv"},
                 {"clip.webm", "web.webm"},
                 {"clip.mts", "camera/00001.MTS"},
                 {"clip.flv", "old.flv"},
                 {"clip.wmv", "film.wmv"},
                 {"text.avi", "not a film.avi"}};
    for (const auto& c : cases) {
        const fs::path file = Copy(c.fixture, c.name);
        // Both ways get the same file but a fresh window each, so neither sees what the other left
        // behind.
        const Taken opened = Opened(file);
        Answer answer;
        const Taken dropped = Dropped(*Files({file}), &answer);
        EXPECT_TRUE(answer.entered && answer.dropped) << c.name;
        EXPECT_EQ(answer.action, Qt::CopyAction) << c.name << ": a drop never moves the file";
        EXPECT_EQ(dropped, opened) << c.name;
        // One side is made a std::string because two char pointers would be compared by address.
        if (c.fixture == std::string("text.avi")) {
            EXPECT_FALSE(dropped.messages.empty()) << "the probe's failure is told";
            EXPECT_TRUE(dropped.source.empty());
        } else {
            EXPECT_EQ(dropped.source, file.string());
            EXPECT_EQ(dropped.output, DefaultOutputPath(file.string()));
            // The folder is the film's own and not the test's: for "DVD/VTS_01_1.VOB" it is
            // films/DVD.
            EXPECT_EQ(dropped.folder, file.parent_path().string());
            EXPECT_EQ(dropped.cwd, file.parent_path().string());
            EXPECT_TRUE(dropped.startEnabled);
            EXPECT_TRUE(dropped.messages.empty()) << c.name;
        }
    }
}

TEST_F(DropTest, OfSeveralFilesTheFirstIsTakenAndItAloneDecides) {
    const fs::path first = Copy("clip_silent.avi", "first.avi");
    const fs::path second = Copy("clip.mov", "second.mov");
    Answer answer;
    const Taken t = Dropped(*Files({first, second}), &answer);
    EXPECT_TRUE(answer.dropped);
    EXPECT_EQ(t.source, first.string());
    // The first film is the silent one, so an unset box shows that its probe was the one that
    // counted.
    EXPECT_EQ(t.saveAudio, FALSE);

    // A folder first is refused, however good what follows.
    fs::create_directories(folder / "folder");
    const Taken refused = Dropped(*Files({folder / "folder", second}), &answer);
    EXPECT_FALSE(answer.entered);
    EXPECT_EQ(refused, Untouched());
}

TEST_F(DropTest, WhatTheOpenDialogCouldNotHaveChosenIsRefusedAndChangesNothing) {
    // A folder whose name ends like a film's: the extension alone must not be enough.
    fs::create_directories(folder / "a folder.avi");
    // This file and the next hold a real film under a name that is not listed, so the refusal
    // rests on the name and not on the content.
    const fs::path textFile = Copy("clip.avi", "notes.txt");
    const fs::path noKind = Copy("clip.avi", "clip");
    auto text = std::make_unique<QMimeData>();
    // The path leads to a film that exists, but it is offered as plain text without a URL.
    text->setText(QString::fromStdString(Copy("clip.avi", "plain.avi").string()));
    auto web = std::make_unique<QMimeData>();
    web->setUrls({QUrl(QStringLiteral("https://example.com/film.avi"))});
    const struct {
        const char* what;
        std::unique_ptr<QMimeData> data;
    } cases[] = {{"a folder", Files({folder / "a folder.avi"})},
                 {"a text file", Files({textFile})},
                 {"a file without a kind", Files({noKind})},
                 {"a file that is gone", Files({folder / "gone.avi"})},
                 {"text", std::move(text)},
                 {"a web address", std::move(web)}};
    const Taken untouched = Untouched();
    for (const auto& c : cases) {
        Answer answer;
        const Taken t = Dropped(*c.data, &answer);
        EXPECT_FALSE(answer.entered) << c.what << ": the pointer must show the refusal";
        EXPECT_FALSE(answer.dropped) << c.what;
        EXPECT_EQ(t, untouched) << c.what;
    }
}

TEST_F(DropTest, ADropThatWouldMoveTheFileIsRefused) {
    const fs::path file = Copy("clip.avi", "film.avi");
    Answer answer;
    // Only a move is offered. In a move the side that started the drag removes its original once
    // the drop is accepted, so the window must not accept.
    const Taken t = WithWindow(
        [&](ConverterDialog&, HWND hwnd) { answer = Drag(hwnd, *Files({file}), Qt::MoveAction); });
    EXPECT_FALSE(answer.entered);
    EXPECT_EQ(t, Untouched());
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(DropTest, ANameTheCodePageCannotHoldOrTooLongAPathGetsTheDialogsMessage) {
    const fs::path hangul = Copy("clip.avi", "\xED\x95\x9C\xEA\xB5\xAD.avi");  // 한국.avi
    fs::path deep;
    // Six names of 40 bytes and five separators make 245 bytes, and "/film.avi" makes 254. The
    // absolute films folder and its separator add at least 7, so the path passes 259 wherever the
    // test runs, while each single name stays short enough for the file system.
    for (int i = 0; i < 6; ++i) deep /= std::string(40, char('a' + i));
    const fs::path tooLong = Copy("clip.avi", deep / "film.avi");
    ASSERT_GT(tooLong.string().size(), 259u);
    const struct {
        fs::path file;
        const char* message;
    } cases[] = {{hangul, "文件名含有系统编码(GBK)无法表示的字符，请换一个文件名。"},
                 {tooLong, "路径太长：完整路径最多 259 个字节。"}};
    for (const auto& c : cases) {
        Answer answer;
        Taken t = Dropped(*Files({c.file}), &answer);
        // The two checks come at different times: the drag is let in on the file's kind, and the
        // name and length are refused at the drop, where a message can be shown.
        EXPECT_TRUE(answer.entered) << "a film of a kind the window takes";
        EXPECT_FALSE(answer.dropped) << c.file;
        ASSERT_EQ(t.messages.size(), 1u) << c.file;
        EXPECT_EQ(t.messages[0], G(c.message));
        // The message has been checked and an untouched window has none; with it removed, the
        // remaining state can be compared.
        t.messages.clear();
        EXPECT_EQ(t, Untouched()) << c.file;
    }
}

TEST_F(DropTest, WhileAModalBoxIsOpenADropIsRefused) {
    const fs::path file = Copy("clip.avi", "film.avi");
    // The About box runs the framework's modal loop, the compressor chooser Qt's own.
    for (const int button : {IDC_RELATED_HELP, IDC_COMPRESSOR_SETTINGS}) {
        Answer answer;
        // Answer starts out as a refusal, so without this flag the test would also pass if the box
        // had never appeared and no drag had been made.
        bool boxOpen = false;
        const Taken t = WithWindow([&](ConverterDialog&, HWND hwnd) {
            // Shared by both boxes: notes that the box is visible, drags onto the main window
            // behind it, then closes the box. Without the close the modal loop would go on and the
            // click that opened it would not return.
            const auto whileOpen = [&](QWidget* box, const std::function<void()>& close) {
                boxOpen = box->isVisible();
                answer = Drag(hwnd, *Files({file}));
                close();
            };
            if (button == IDC_RELATED_HELP) {
                // The hook is set before the click below, because the box runs its own loop inside
                // that click. The cast picks out the About box and gives null for windows of
                // another class.
                drive::WhenShown(
                    [](HWND h) { return dynamic_cast<AboutDialog*>(CWnd::FromHandlePermanent(h)); },
                    [&](HWND about) {
                        whileOpen(harness::Widget(about),
                                  [about] { ::SendMessage(about, WM_COMMAND, IDOK, 0); });
                    });
            } else {
                drive::WhenWidgetShown(vfw::kChooserObjectName, [&](QWidget* chooser) {
                    // reject() ends the chooser as a cancel, so no compressor choice is made that
                    // could alter the window's state.
                    whileOpen(chooser, [chooser] { static_cast<QDialog*>(chooser)->reject(); });
                });
            }
            drive::ClickButton(hwnd, button);
        });
        ASSERT_TRUE(boxOpen) << button;
        EXPECT_FALSE(answer.entered) << button;
        EXPECT_EQ(t, Untouched()) << button;
    }
}

TEST_F(DropTest, WhileAConversionRunsADropIsRefused) {
    const fs::path source = Copy("clip.avi", "source.avi");
    const fs::path other = Copy("clip_silent.mov", "other.mov");
    Answer answer;
    std::string statusDuringDrag;
    const Taken t = WithWindow([&](ConverterDialog& dialog, HWND hwnd) {
        seams.fileAnswer = source.string();
        drive::ClickButton(hwnd, IDC_OPEN_SOURCE);
        // Runs from the conversion's own message pump, at its first pass.
        QTimer::singleShot(0, [&] {
            // Read before the drag, as proof that the timer fired during the run; the refusal
            // would mean little in a window that was not yet converting or had already finished.
            statusDuringDrag = Probe::StatusBar(dialog).GetText(0).str();
            answer = Drag(hwnd, *Files({other}));
        });
        drive::ClickButton(hwnd, IDC_START_CONVERSION);  // returns when the run has ended
    });
    ASSERT_EQ(statusDuringDrag, G("正在转换...")) << "the drag came while the run went on";
    EXPECT_FALSE(answer.entered);
    // Compared with the first film and not with Untouched(), since this window had taken a source
    // before the drag.
    EXPECT_EQ(t.source, source.string());
    EXPECT_EQ(t.output, DefaultOutputPath(source.string()));
    EXPECT_TRUE(t.messages.empty());
}

}  // namespace
