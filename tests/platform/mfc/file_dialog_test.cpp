// File dialogs: the filter string applied exactly (descriptions as written, each filter's
// own patterns deciding what is listed, case ignored), the change of current directory,
// the default extension and the 259-byte limit, on a real QFileDialog and through the seam.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "mfc_test_support.h"
#include "platform/win32/seams.h"

using mfc_test::G;
namespace fs = std::filesystem;

namespace {

// The box the user faces: a message box over the dialog, else the dialog.
QWidget* InnermostBox() {
    // A message box replaces whatever was found before, while another dialog is taken only if
    // nothing was found yet. The order of the top-level widgets therefore does not matter between
    // the two kinds. Null means no dialog is visible.
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QDialog*>(w) &&
            (!found || qobject_cast<QMessageBox*>(w)))
            found = w;
    return found;
}

// Pairs of description and patterns separated by bars, with a double bar at the end. The tests
// address the eleven filters by position: 0 is the combined one, 1 is mpg, 7 is vob and 10 lists
// everything.
const char* kOpenFilterUtf8 =
    "视频文件 (.mpg;.mpeg;.avi;.qt;.mov;.m2t;.vob;.rm;.rmvb)|*.mpg;*.mpeg;*.avi;*.qt;*.mov;*.m2t|"
    "mpg视频文件 (*.mpg)|*.mpg|mpeg视频文件 (*.mpeg)|*.mpeg|avi视频文件 (*.avi)|*.avi|qt视频文件 "
    "(*.qt)|*.qt|"
    "mov视频文件 (*.mov)|*.mov|m2t视频文件 (*.m2t)|*.m2t|DVD视频文件 (*.vob)|*.vob|RM视频文件 "
    "(*.rm)|*.rm|"
    "RMVB视频文件 (*.rmvb)|*.rmvb|所有文件 (*.*)|*.*||";

// Gives each test its own folder with known files and puts the process's current directory back
// afterwards, since confirmed dialogs move it.
class FileDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { mfc_test::Setup(); }
    void SetUp() override {
        previous_ = fs::current_path();
        // A fresh folder per test: Qt's file models keep what they saw of a path.
        static int serial = 0;
        // The process id keeps parallel runs apart and the serial number keeps the tests of one
        // run apart.
        dir_ = fs::temp_directory_path() / ("tesvano-filedialog-" + std::to_string(::getpid()) +
                                            "-" + std::to_string(++serial));
        // A folder left by an earlier process with the same id would add files to the expected
        // lists.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "folder");
        // Nine files and the subfolder make ten entries, the number Listed waits for. One name has
        // its extension in capitals and one has none, for the case rule and for the filter that
        // takes everything.
        for (const char* name :
             {"a.mpg", "b.MPEG", "c.avi", "d.vob", "e.rm", "f.rmvb", "g.txt", "h.mov", "noext"})
            std::ofstream(dir_ / name) << "x";
    }
    void TearDown() override {
        // Leaves the folder before deleting it, as a test may have ended inside it.
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    fs::path dir_, previous_;
};

// Returns the names the dialog shows for a folder. The file system model holds the entries and the
// proxy above it does the filtering, so the wait looks at the model and the names are read from
// the proxy.
std::set<std::string> Listed(QFileDialog* d, const fs::path& dir) {
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(d->proxyModel());
    auto* model = d->findChild<QFileSystemModel*>();
    // An empty set makes the caller's comparison fail in place of a crash on a null pointer.
    if (!proxy || !model) return {};
    const QModelIndex root = model->index(QString::fromStdString(dir.string()));
    // The model reads folders in the background. Reading the names before all ten entries have
    // arrived could miss files and pass or fail by chance.
    mfc_test::WaitFor([&] { return !model->canFetchMore(root) && model->rowCount(root) >= 10; });
    std::set<std::string> names;
    // An index belongs to one model, so the folder's index must be translated before the proxy can
    // use it.
    const QModelIndex proxyRoot = proxy->mapFromSource(root);
    for (int i = 0; i < proxy->rowCount(proxyRoot); ++i)
        names.insert(proxy->index(i, 0, proxyRoot).data().toString().toStdString());
    return names;
}

// Selects a filter as the user would. Setting the index from code does not emit activated, which
// stands for a choice made by the user, so it is emitted by hand.
void UseFilter(QFileDialog* d, int index) {
    auto* combo = d->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

TEST_F(FileDialogTest, FiltersAreAppliedExactlyAsGiven) {
    const std::string filter = G(kOpenFilterUtf8);
    CFileDialog dlg(TRUE, nullptr, nullptr,
                    OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, filter.c_str());
    // lpstrTitle and lpstrInitialDir are plain pointers, so the strings are kept in named
    // variables that outlive the dialog's use of them.
    const std::string title = G("选择视频转换文件...");
    dlg.m_ofn.lpstrTitle = title.c_str();
    const std::string start = dir_.string();
    dlg.m_ofn.lpstrInitialDir = start.c_str();
    // Builds the widget without running a modal loop, so the test can look inside it and switch
    // filters directly.
    std::unique_ptr<QFileDialog> d(mfc::bridge::BuildFileDialog(dlg, nullptr));
    d->show();
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("选择视频转换文件..."));
    // With this option set, Qt would cut the bracketed part off the descriptions, which have to
    // appear as written.
    EXPECT_FALSE(d->testOption(QFileDialog::HideNameFilterDetails));

    auto* combo = d->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 11);
    EXPECT_EQ(combo->itemText(0),
              QString::fromUtf8("视频文件 (.mpg;.mpeg;.avi;.qt;.mov;.m2t;.vob;.rm;.rmvb)"));
    EXPECT_EQ(combo->itemText(10), QString::fromUtf8("所有文件 (*.*)"));
    EXPECT_EQ(combo->currentIndex(), 0);

    // The first filter's own patterns: six extensions, not the nine of its description.
    EXPECT_EQ(Listed(d.get(), dir_),
              (std::set<std::string>{"folder", "a.mpg", "b.MPEG", "c.avi", "h.mov"}));
    struct Case {
        int index;
        std::set<std::string> files;
    } cases[] = {
        {1, {"folder", "a.mpg"}},
        {2, {"folder", "b.MPEG"}},  // case ignored
        {7, {"folder", "d.vob"}},
        {8, {"folder", "e.rm"}},
        {9, {"folder", "f.rmvb"}},
        {10,
         {"folder", "a.mpg", "b.MPEG", "c.avi", "d.vob", "e.rm", "f.rmvb", "g.txt", "h.mov",
          "noext"}},
    };
    // The filters are applied one after another to the same dialog, so each step also shows that
    // the previous filter is gone.
    for (const Case& c : cases) {
        UseFilter(d.get(), c.index);
        EXPECT_EQ(Listed(d.get(), dir_), c.files) << "filter " << c.index;
    }
}

TEST_F(FileDialogTest, SaveDialogInitialPatternActsAsAFilter) {
    // The third argument is a pattern and not a name. It must narrow the list to avi files, not
    // end up as a file called "*.avi".
    CFileDialog dlg(FALSE, "avi", "*.avi", OFN_FILEMUSTEXIST, "Video Files (*.avi)|*.avi||");
    const std::string start = dir_.string();
    dlg.m_ofn.lpstrInitialDir = start.c_str();
    std::unique_ptr<QFileDialog> d(mfc::bridge::BuildFileDialog(dlg, nullptr));
    d->show();
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d->fileMode(), QFileDialog::AnyFile);  // a save dialog may name a new file
    EXPECT_EQ(d->defaultSuffix(), "avi");
    // No title was set, so the dialog takes the default one for saving.
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("另存为"));
    EXPECT_EQ(Listed(d.get(), dir_), (std::set<std::string>{"folder", "c.avi"}));
}

TEST_F(FileDialogTest, ChosenFileMovesTheCurrentDirectoryUnlessNoChangeDir) {
    const fs::path chosen = dir_ / "folder" / "视频.mpg";
    std::ofstream(chosen) << "x";
    // The file system path is UTF-8 while the dialog classes work in GBK, so the answer is
    // converted as the program would receive it.
    const std::string answer = win32::Utf8ToGbk(chosen.string());
    // While this object lives, DoModal takes its answer from the function and shows no window.
    win32::seams::ScopedFileDialog seam(
        [&](const win32::seams::FileDialogCall&) { return answer; });

    CFileDialog open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, "all|*.*||");
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), CString(answer));
    EXPECT_EQ(open.GetFileName(), CString(G("视频.mpg")));
    EXPECT_EQ(open.GetFileExt(), CString("mpg"));
    // The current directory becomes the folder of the chosen file.
    EXPECT_EQ(fs::current_path(), dir_ / "folder");

    // Back to a folder other than the chosen file's; otherwise the next check could not tell a
    // directory left alone from one that was moved.
    fs::current_path(dir_);
    CFileDialog keep(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR, "all|*.*||");
    ASSERT_EQ(keep.DoModal(), IDOK);
    EXPECT_EQ(fs::current_path(), dir_);
}

TEST_F(FileDialogTest, SeamAnswersGetTheDefaultExtensionAndTheLengthLimit) {
    // The function below reads this variable at each call, so the test changes the answer between
    // dialogs without a new seam. Empty stands for a cancel.
    std::string answer;
    std::vector<win32::seams::FileDialogCall> calls;
    win32::seams::ScopedFileDialog seam(
        [&](const win32::seams::FileDialogCall& c) -> std::optional<std::string> {
            calls.push_back(c);
            if (answer.empty()) return std::nullopt;
            return answer;
        });
    CFileDialog save(FALSE, "avi", "*.avi", OFN_FILEMUSTEXIST, "Video Files (*.avi)|*.avi||");
    // Has no extension, so the "avi" passed to the constructor is added and the path ends in
    // "out.avi".
    answer = (dir_ / "out").string();
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), CString((dir_ / "out.avi").string()));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].open);
    EXPECT_EQ(calls[0].fileName, "*.avi");
    EXPECT_EQ(calls[0].filter, "Video Files (*.avi)|*.avi||");

    // 259 bytes fit; 260 do not, and the answer is refused like a cancel.
    const std::string base = dir_.string() + "/";
    // The run of n fills what the folder and the four characters of ".avi" leave. With a base of
    // 40 bytes that is 215, and 40 + 215 + 4 = 259.
    const std::string fits = base + std::string(259 - base.size() - 4, 'n') + ".avi";
    const std::string over = base + std::string(260 - base.size() - 4, 'n') + ".avi";
    ASSERT_EQ(fits.size(), 259u);
    answer = fits;
    EXPECT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName().GetLength(), 259);
    answer = over;
    // The accepted answers above moved the current directory. Starting from another folder makes a
    // move by the refused answer visible.
    fs::current_path(previous_);
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    EXPECT_EQ(fs::current_path(), previous_);  // a refused answer changes nothing

    answer.clear();
    EXPECT_EQ(save.DoModal(), IDCANCEL);
}

TEST_F(FileDialogTest, RealDialogConfirmedByTheUser) {
    fs::current_path(dir_);
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, "mpg|*.mpg||");
    const std::string wanted = (dir_ / "a.mpg").string();
    const std::string start = dir_.string();
    dlg.m_ofn.lpstrInitialDir = start.c_str();
    // Plays the user: once the dialog is up, pick the file and confirm. Gives up (and
    // cancels whatever is open) rather than hang.
    QTimer user;
    int tries = 0;
    // The timer fires inside DoModal's own event loop, which is the only way to act while that
    // call blocks.
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || !d->isVisible()) continue;
            // Counts only the ticks that find the dialog visible. At 20 ms each, 200 of them are
            // about four seconds.
            if (++tries > 200) {
                d->reject();
                return;
            }
            // Typed into the name box, as a user does.
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            if (!name) return;
            name->setText("a.mpg");
            // Called by name through the meta-object, because accept is protected in QFileDialog.
            QMetaObject::invokeMethod(d, "accept");
            return;
        }
    });
    user.start(20);
    // Starts outside the folder, so the last check shows that confirming the dialog moved the
    // current directory.
    fs::current_path(previous_);
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName(), CString(wanted));
    EXPECT_EQ(fs::current_path(), dir_);
}

TEST_F(FileDialogTest, RealDialogRefusesWhatAPathCannotHoldAndStaysOpen) {
    const std::string start = dir_.string();
    const struct {
        QString name;
        const char* warning;  // a piece of the box's text
    } cases[] = {
        // Over 259 bytes.
        {QString(300 - static_cast<int>(start.size()), QLatin1Char('n')), "259"},
        // Outside code page 936: the name would come back as "??.avi".
        {QString::fromUtf8("한국.avi"), "GBK"},
        {QString::fromUtf8("\xF0\x9F\x98\x80.avi"), "GBK"},
        // Bytes that were no UTF-8, as Qt shows them.
        {QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD.avi"), "GBK"},
        // A folder that is not there: OFN_FILEMUSTEXIST implies that the path must exist.
        {QStringLiteral("none/out.avi"), "路径不存在"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        CFileDialog dlg(FALSE, "avi", nullptr, OFN_FILEMUSTEXIST, "Video Files (*.avi)|*.avi||");
        dlg.m_ofn.lpstrInitialDir = start.c_str();
        bool warned = false, stillOpen = false, modalToDialog = false;
        int step = 0, tries = 0;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (++tries > 300) {  // give up rather than hang
                if (QWidget* m = InnermostBox()) m->close();
                return;
            }
            QWidget* modal = InnermostBox();
            if (step == 0) {
                auto* d = qobject_cast<QFileDialog*>(modal);
                auto* name = d ? d->findChild<QLineEdit*>("fileNameEdit") : nullptr;
                if (!name) return;
                name->setText(c.name);
                step = 1;
                QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
            } else if (step == 1) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box) return;
                warned = box->text().contains(QString::fromUtf8(c.warning));
                // Modal to the file dialog, which owns it, and to nothing else.
                modalToDialog = box->windowModality() == Qt::WindowModal &&
                                qobject_cast<QFileDialog*>(box->parentWidget());
                box->close();
                step = 2;
            } else if (step == 2) {
                auto* d = qobject_cast<QFileDialog*>(modal);
                if (!d) return;
                stillOpen = d->isVisible();
                d->reject();
                step = 3;
            }
        });
        user.start(20);
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_TRUE(warned);
        EXPECT_TRUE(modalToDialog);
        EXPECT_TRUE(stillOpen);
    }
    // Nothing was written under any name.
    EXPECT_FALSE(fs::exists(dir_ / "??.avi"));
    EXPECT_FALSE(fs::exists(dir_ / "none"));
}

// Typing a name key by key shows no box, however long it grows: the checks are made once,
// when the user confirms the name, and then the box comes once.
TEST_F(FileDialogTest, TheChecksAreMadeOnceWhenTheNameIsConfirmed) {
    const std::string start = dir_.string();
    CFileDialog dlg(FALSE, "avi", "*.avi", OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT,
                    "Video Files (*.avi)|*.avi||");
    dlg.m_ofn.lpstrInitialDir = start.c_str();
    const QString name(300 - static_cast<int>(start.size()), QLatin1Char('n'));
    int boxesWhileTyping = 0, boxesAfterConfirming = 0, tries = 0;
    bool typed = false, typing = false, stillOpen = false;
    // The boxes are closed from a timer of their own: a timer does not fire again while
    // its own handler runs, and the typing runs in one.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (++tries > 500) {  // give up rather than hang
            if (QWidget* m = InnermostBox()) m->close();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(InnermostBox())) {
            ++(typing ? boxesWhileTyping : boxesAfterConfirming);
            box->close();
        }
    });
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(InnermostBox());
        auto* edit = d ? d->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!edit) return;
        if (!typed) {
            // Every key goes through the dialog's own handling of what is typed; a box
            // it opened would run its loop inside this call, and be counted as typing's.
            edit->setFocus();
            typing = true;
            QTest::keyClicks(edit, name);
            typing = false;
            typed = true;
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        } else if (boxesAfterConfirming > 0) {
            stillOpen = d->isVisible() && edit->text() == name;
            d->reject();
        }
    });
    closer.start(10);
    user.start(20);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(boxesWhileTyping, 0);
    EXPECT_EQ(boxesAfterConfirming, 1);
    EXPECT_TRUE(stillOpen);
}

// The file dialog's own question (replace an existing file?) is modal to the dialog alone,
// as the dialog is to its owner: the other windows of the program keep their input.
TEST_F(FileDialogTest, TheReplaceQuestionIsModalToTheDialogAlone) {
    const std::string start = dir_.string();
    QWidget owner;
    owner.show();
    // The owner is a plain Qt widget, so it is wrapped by way of its window handle to serve as the
    // parent.
    CFileDialog dlg(FALSE, "avi", nullptr, OFN_OVERWRITEPROMPT, "Video Files (*.avi)|*.avi||",
                    CWnd::FromHandle(mfc::bridge::HwndFromWidget(&owner)));
    dlg.m_ofn.lpstrInitialDir = start.c_str();
    { std::ofstream(dir_ / "taken.avi") << "x"; }
    // Both start as non-modal, so the expected values at the end can only come from what the timer
    // observed.
    Qt::WindowModality dialogModality = Qt::NonModal, questionModality = Qt::NonModal;
    QWidget* dialogParent = nullptr;
    bool questionOverTheDialog = false;
    int step = 0, tries = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (++tries > 300) {  // give up rather than hang
            if (QWidget* m = InnermostBox()) m->close();
            return;
        }
        QWidget* box = InnermostBox();
        if (step == 0) {
            auto* d = qobject_cast<QFileDialog*>(box);
            auto* name = d ? d->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            if (!name) return;
            dialogModality = d->windowModality();
            dialogParent = d->parentWidget();
            name->setText("taken.avi");
            step = 1;
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        } else if (step == 1) {
            auto* question = qobject_cast<QMessageBox*>(box);
            if (!question) return;
            // What the window system's side holds, which decides what is blocked.
            if (QWindow* window = question->windowHandle()) questionModality = window->modality();
            questionOverTheDialog = qobject_cast<QFileDialog*>(question->parentWidget());
            // Declining returns to the file dialog, which step 2 then cancels; hence the IDCANCEL
            // below.
            question->reject();  // keep the file
            step = 2;
        } else if (step == 2) {
            if (auto* d = qobject_cast<QFileDialog*>(box)) d->reject();
        }
    });
    user.start(20);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dialogParent, &owner);
    EXPECT_EQ(dialogModality, Qt::WindowModal);
    EXPECT_TRUE(questionOverTheDialog);
    EXPECT_EQ(questionModality, Qt::WindowModal);
}

}  // namespace

namespace {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A dialog given no folder opens in the current directory when that holds files it
// lists at first, else in the user's videos folder, else at home: never in a folder of
// the program's own, as a start from the menu entry makes current.
TEST_F(FileDialogTest, WithoutAFolderTheDialogOpensWhereTheUsersFilesAre) {
    const fs::path home = dir_ / "home";
    const fs::path videos = home / "视频";
    fs::create_directories(videos);
    fs::create_directories(dir_ / "config");
    std::ofstream(dir_ / "config" / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/视频\"\n";
    ScopedEnv homeEnv("HOME", home.string());
    ScopedEnv configEnv("XDG_CONFIG_HOME", (dir_ / "config").string());
    const fs::path program = dir_ / "program";  // what an install folder holds
    fs::create_directories(program);
    std::ofstream(program / "Velodrix.dll") << "x";
    const std::string given = (dir_ / "folder").string();
    const struct {
        const char* what;
        fs::path current;
        bool open;
        const char* initialName;
        const char* filter;
        const char* initialDir;
        fs::path opens;
    } cases[] = {
        {"films of the filter here", dir_, true, nullptr, "mpg|*.mpg|all|*.*||", nullptr, dir_},
        {"matched ignoring case", dir_, true, nullptr, "mpeg|*.mpeg||", nullptr, dir_},
        {"the program's own folder", program, true, nullptr, "mpg|*.mpg|all|*.*||", nullptr,
         videos},
        {"files of another filter only", dir_, true, nullptr, "mkv|*.mkv|all|*.*||", nullptr,
         videos},
        {"the initial name's pattern", dir_, false, "*.avi", "Video Files (*.avi)|*.avi||", nullptr,
         dir_},
        {"a folder given", program, true, nullptr, "mpg|*.mpg||", given.c_str(), dir_ / "folder"},
    };
    std::string seen;
    win32::seams::ScopedFileDialog seam([&](const win32::seams::FileDialogCall& call) {
        seen = call.initialFolder;
        return std::nullopt;
    });
    const auto check = [&](const auto& c, const fs::path& expected) {
        SCOPED_TRACE(c.what);
        fs::current_path(c.current);
        CFileDialog dlg(c.open, nullptr, c.initialName, OFN_FILEMUSTEXIST, c.filter);
        dlg.m_ofn.lpstrInitialDir = c.initialDir;
        std::unique_ptr<QFileDialog> d(mfc::bridge::BuildFileDialog(dlg, nullptr));
        EXPECT_EQ(d->directory().absolutePath().toStdString(), expected.string());
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(seen, win32::Utf8ToGbk(expected.string()));
    };
    for (const auto& c : cases) check(c, c.opens);
    // Without a videos folder, home.
    fs::remove_all(videos);
    check(cases[2], home);
}

// After a dialog took a name, the next one given no folder opens where that name was,
// wherever the current directory went meanwhile: a save after an open starts beside the
// film. Once that folder is gone, the usual rule holds again.
TEST_F(FileDialogTest, TheNextDialogOpensWhereTheLastNameWasTaken) {
    const fs::path films = dir_ / "films";
    fs::create_directories(films);
    std::ofstream(films / "phone.mp4") << "x";
    std::string answer = (films / "phone.mp4").string(), seen;
    win32::seams::ScopedFileDialog seam([&](const win32::seams::FileDialogCall& call) {
        seen = call.initialFolder;
        return std::optional<std::string>(answer);
    });
    CFileDialog open(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR, "mp4|*.mp4||");
    ASSERT_EQ(open.DoModal(), IDOK);
    fs::current_path(dir_ / "folder");  // holds no AVI: alone, it would not be taken
    CFileDialog save(FALSE, "avi", "*.avi", OFN_OVERWRITEPROMPT, "Video Files (*.avi)|*.avi||");
    std::unique_ptr<QFileDialog> shown(mfc::bridge::BuildFileDialog(save, nullptr));
    EXPECT_EQ(shown->directory().absolutePath().toStdString(), films.string());
    answer.clear();  // cancelled: the folder stays the one taken last
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    EXPECT_EQ(seen, win32::Utf8ToGbk(films.string()));

    fs::remove_all(films);
    fs::current_path(dir_);  // holds c.avi
    CFileDialog again(FALSE, "avi", "*.avi", OFN_OVERWRITEPROMPT, "Video Files (*.avi)|*.avi||");
    EXPECT_EQ(again.DoModal(), IDCANCEL);
    EXPECT_EQ(seen, win32::Utf8ToGbk(dir_.string()));
}

// Through the seam, what the dialog would refuse or ask about goes to the message-box
// seam, captioned as the dialog; only a yes takes the name.
TEST_F(FileDialogTest, SeamAnswersMeetTheDialogsRefusalsAndQuestion) {
    std::ofstream(dir_ / "taken.avi") << "x";
    std::string answer;
    win32::seams::ScopedFileDialog dialogs(
        [&](const win32::seams::FileDialogCall&) -> std::optional<std::string> { return answer; });
    std::vector<win32::seams::MessageBoxCall> boxes;
    int pressed = IDYES;
    win32::seams::ScopedMessageBox seam([&](const win32::seams::MessageBoxCall& c) {
        boxes.push_back(c);
        return pressed;
    });
    const std::string base = dir_.string() + "/";
    const struct {
        const char* what;
        std::string answer;
        int pressed;
        INT_PTR result;
        const char* text;  // a piece of the box's text, or null for no box
        UINT buttons;
    } cases[] = {
        {"a new name", base + "new", IDYES, IDOK, nullptr, 0},
        {"an existing file, yes", base + "taken", IDYES, IDOK, "文件已存在，是否覆盖?", MB_YESNO},
        {"an existing file, no", base + "taken.avi", IDNO, IDCANCEL, "文件已存在，是否覆盖?",
         MB_YESNO},
        {"a folder that is not there", base + "none/out.avi", IDYES, IDCANCEL, "路径不存在", MB_OK},
        {"too long a path", base + std::string(260, 'n') + ".avi", IDYES, IDCANCEL, "路径太长",
         MB_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        answer = c.answer;
        pressed = c.pressed;
        fs::current_path(previous_);
        CFileDialog save(FALSE, "avi", "*.avi", OFN_FILEMUSTEXIST | OFN_OVERWRITEPROMPT,
                         "Video Files (*.avi)|*.avi||");
        EXPECT_EQ(save.DoModal(), c.result);
        // Only a name taken moves the current directory.
        EXPECT_EQ(fs::current_path(), c.result == IDOK ? dir_ : previous_);
        if (!c.text) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(mfc_test::G(c.text)), std::string::npos) << boxes[0].text;
        EXPECT_EQ(boxes[0].type & MB_TYPEMASK, c.buttons);
        EXPECT_EQ(boxes[0].caption, mfc_test::G("另存为"));
    }
    EXPECT_TRUE(fs::exists(dir_ / "taken.avi"));
    EXPECT_FALSE(fs::exists(dir_ / "none"));
}

}  // namespace
