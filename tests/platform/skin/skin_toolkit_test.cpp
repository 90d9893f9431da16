// Tests of the skin toolkit's five operations on real Qt widgets, offscreen, with real
// skin files on disk: the shipped one and small ones written by the tests.
#include "platform/skin/skin_toolkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/mfc/qt_bridge.h"
#include "platform/skin/skin_file.h"
#include "platform/win32/codepage.h"

namespace {

using skin::ObjectKind;
using skin::PaletteGroup;
using skin::PaletteRole;
using skin::SkinFile;

// Qt allows one QApplication per process, so it is made on first use and shared by the tests. It
// refers to argc and argv for as long as it lives, which is why both are static. The object is
// never deleted, so it outlives the fixtures.
QApplication& App() {
    static int argc = 1;
    static char name[] = "skin_toolkit_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);
    return *app;
}

HWND H(QWidget* w) {
    return mfc::bridge::HwndFromWidget(w);
}

// What the framework does for every window it makes (and other platform pieces for
// theirs): announce it once it exists.
void Created(QWidget* w) {
    mfc::bridge::NotifyWindowCreated(mfc::bridge::HwndFromWidget(w));
}

std::string ShippedSkinPath() {
    return TESVANO_SKIN_FILE;
}

const QColor kFrameBack(10, 20, 130);
const QColor kFrameButton(200, 40, 40);
const QColor kFrameText(240, 240, 160);
const QColor kDialogBack(30, 120, 30);
const QColor kOtherFrameBack(120, 20, 10);

// A small skin with flat colours, so pixels can be compared exactly.
SkinFile TestSkin(const QColor& frameBack = kFrameBack, const std::string& dialogName = "Dialog") {
    // Turns a colour into sheet syntax; kFrameBack becomes rgb(10,20,130). Alpha is left out,
    // which suits the opaque colours used here.
    auto css = [](const QColor& c) {
        return "rgb(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
               std::to_string(c.blue()) + ")";
    };
    SkinFile file;
    // The background rule selects by the skinObject property, which the toolkit sets on a dressed
    // window, so it doesn't colour the controls inside. The button rule has no such condition and
    // reaches the window's buttons; without a border their ground is one flat colour. This object
    // must stay first, as one test erases the first entry to get a skin without a frame.
    file.objects.push_back({"MainFrame",
                            ObjectKind::Frame,
                            {{PaletteGroup::All, PaletteRole::WindowText, kFrameText.rgba()}},
                            "*[skinObject=\"MainFrame\"] { background-color: " + css(frameBack) +
                                "; }\nQPushButton { background-color: " + css(kFrameButton) +
                                "; border: none; }\n"});
    // dialogName goes into both the object's name and the selector; if they differed, the
    // background rule wouldn't match the dressed dialog.
    file.objects.push_back(
        {dialogName,
         ObjectKind::Dialog,
         {{PaletteGroup::All, PaletteRole::WindowText, kFrameText.rgba()}},
         "*[skinObject=\"" + dialogName + "\"] { background-color: " + css(kDialogBack) + "; }\n"});
    return file;
}

// Draws the widget and its children into an image, which also works for a window that was never
// shown. x and y count from the widget's own top left corner and match image pixels as long as the
// display scale is 1.
QColor PixelAt(QWidget* w, int x, int y) {
    return w->grab().toImage().pixelColor(x, y);
}

// Compares red, green and blue apart, with the limit included, and ignores alpha. With blue
// (0,0,255) and tolerance 30, a pixel (25,25,230) counts, as each channel is off by 25, while
// (40,40,255) doesn't.
bool HasPixelNear(const QImage& image, const QColor& want, int tolerance) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) <= tolerance &&
                std::abs(c.green() - want.green()) <= tolerance &&
                std::abs(c.blue() - want.blue()) <= tolerance)
                return true;
        }
    return false;
}

// A snapshot of what dressing changes on a window: sheet, two palette colours and the skinObject
// mark. Equal looks before and after a call show that it left no trace in these.
struct Look {
    QString sheet;
    QColor window, windowText;
    QVariant property;
    bool operator==(const Look&) const = default;
};
// Reading these values neither shows nor polishes the window, so a look can be taken before its
// first show without changing what happens then.
Look LookOf(QWidget* w) {
    return {w->styleSheet(), w->palette().color(QPalette::Window),
            w->palette().color(QPalette::WindowText), w->property("skinObject")};
}

// Each test runs with the toolkit started and a temporary folder of its own. Skin, watch and
// dialog default are shared by the whole process, so TearDown stops the toolkit, after the test's
// own widgets are gone and before the folder is removed.
class SkinToolkitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The application must exist before the toolkit starts, since starting is accepted only on
        // the application's thread.
        App();
        ASSERT_TRUE(dir_.isValid());
        ASSERT_EQ(SkinToolkitStart(nullptr, "app", nullptr, nullptr), TRUE);
    }
    void TearDown() override { SkinToolkitStop(); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        // The temporary stream closes at the end of this statement, so the file is complete when
        // its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string WriteSkin(const std::string& name, const SkinFile& file) {
        const auto bytes = skin::EncodeSkinFile(file);
        EXPECT_TRUE(bytes);
        return Write(name, std::string(bytes->begin(), bytes->end()));
    }
    // A window with a fixed size and one button, shown offscreen.
    std::unique_ptr<QDialog> Window() {
        // The window comes back unshown and unannounced; tests call show or Created when they need
        // it. Its button covers x 100 to 179 and y 80 to 103, so points near the top left corner
        // are bare ground.
        auto w = std::make_unique<QDialog>();
        w->resize(200, 120);
        auto* button = new QPushButton("OK", w.get());
        button->setGeometry(100, 80, 80, 24);
        return w;
    }

    QTemporaryDir dir_;
};

TEST_F(SkinToolkitTest, LoadFileResults) {
    const std::string good = WriteSkin("good.skin", TestSkin());
    std::ifstream in(good, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(QDir(dir_.path()).mkdir("Velodrix.dll"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QString::fromUtf8("皮肤")));
    // The toolkit gets the path in code page 936, while the file is made below under the UTF-8
    // form of the same path, so the load works only if the toolkit converts it.
    const std::string chinese = win32::Utf8ToGbk(dir_.path().toStdString() + "/皮肤/Velodrix.dll");
    std::ofstream(win32::GbkToUtf8(chinese), std::ios::binary) << bytes;

    const struct {
        const char* what;
        std::string path;
        BOOL result;
    } cases[] = {
        {"shipped skin", ShippedSkinPath(), TRUE},
        {"test skin", good, TRUE},
        {"path in code page 936", chinese, TRUE},
        {"missing file", dir_.filePath("none.dll").toStdString(), FALSE},
        {"a folder by that name", dir_.filePath("Velodrix.dll").toStdString(), FALSE},
        {"empty file", Write("empty.dll", ""), FALSE},
        {"truncated", Write("cut.dll", bytes.substr(0, bytes.size() - 1)), FALSE},
        {"text, not a skin", Write("text.dll", "object MainFrame frame\n"), FALSE},
        {"empty path", "", FALSE},
    };
    for (const auto& c : cases) EXPECT_EQ(SkinToolkitLoadFile(c.path.c_str()), c.result) << c.what;
    // Null is checked outside the table, as a std::string can't hold it.
    EXPECT_EQ(SkinToolkitLoadFile(nullptr), FALSE);
}

TEST_F(SkinToolkitTest, LooksInTheCurrentDirectory) {
    // The current directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(ShippedSkinPath()), dir_.filePath("Velodrix.dll")));
    // This folder holds no skin, so the refusal ties the relative name to the current directory;
    // the same call succeeds once that is the folder with the copy.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    EXPECT_EQ(SkinToolkitLoadFile("Velodrix.dll"), FALSE);
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    EXPECT_EQ(SkinToolkitLoadFile("Velodrix.dll"), TRUE);
    QDir::setCurrent(before);
}

TEST_F(SkinToolkitTest, AttachResults) {
    auto skinned = Window();
    ASSERT_EQ(SkinToolkitLoadFile(WriteSkin("s.skin", TestSkin()).c_str()), TRUE);
    ASSERT_EQ(SkinToolkitAttach(H(skinned.get()), "MainFrame"), TRUE);

    auto plain = Window();
    // Its address serves as a handle that belongs to no widget. The toolkit must find that out
    // without using it as a widget.
    int notAWidget = 0;
    const struct {
        const char* what;
        HWND window;
        const char* object;
        BOOL result;
    } cases[] = {
        {"no such object", H(plain.get()), "Frame", FALSE},
        {"names differ in case", H(plain.get()), "mainframe", FALSE},
        {"a dialog object is no frame", H(plain.get()), "Dialog", FALSE},
        {"null name", H(plain.get()), nullptr, FALSE},
        {"null window", nullptr, "MainFrame", FALSE},
        {"not a widget", reinterpret_cast<HWND>(&notAWidget), "MainFrame", FALSE},
        {"skinned already", H(skinned.get()), "MainFrame", FALSE},
    };
    const Look before = LookOf(plain.get());
    for (const auto& c : cases) {
        EXPECT_EQ(SkinToolkitAttach(c.window, c.object), c.result) << c.what;
        EXPECT_EQ(LookOf(plain.get()), before) << c.what;
    }
    EXPECT_EQ(skinned->property("skinObject").toString(), "MainFrame");
    EXPECT_EQ(PixelAt(skinned.get(), 5, 5), kFrameBack);
}

TEST_F(SkinToolkitTest, WithoutAGoodFileNothingIsDressed) {
    // This begins with the eight signature bytes, so the refusal has to come from a later check
    // than the signature.
    const std::string bad = Write("bad.dll", "TSKN\r\n\x1a\n garbage");
    for (const std::string& path : {std::string("/nonexistent/Velodrix.dll"), bad}) {
        EXPECT_EQ(SkinToolkitLoadFile(path.c_str()), FALSE);
        EXPECT_EQ(SkinToolkitSetDialogDefault("Dialog"), TRUE);
        auto window = Window();
        window->setStyleSheet("QPushButton { font-weight: bold; }");
        const Look before = LookOf(window.get());
        EXPECT_EQ(SkinToolkitAttach(H(window.get()), "MainFrame"), FALSE);
        EXPECT_EQ(LookOf(window.get()), before);
        QDialog later;
        later.ensurePolished();
        EXPECT_FALSE(later.property("skinObject").isValid());
        EXPECT_TRUE(later.styleSheet().isEmpty());
    }
}

TEST_F(SkinToolkitTest, AttachKeepsTheWindowsOwnSheetAndDressesItsControls) {
    ASSERT_EQ(SkinToolkitLoadFile(WriteSkin("s.skin", TestSkin()).c_str()), TRUE);
    auto window = Window();
    window->setStyleSheet("QLabel { qproperty-text: 'own'; }");
    // Made before the attach, so it shows that controls already there are dressed, in contrast to
    // the button made later.
    auto* label = new QLabel("x", window.get());
    ASSERT_EQ(SkinToolkitAttach(H(window.get()), "MainFrame"), TRUE);
    EXPECT_TRUE(window->styleSheet().contains("qproperty-text: 'own'"));
    EXPECT_EQ(label->property("skinChildOf").toString(), "MainFrame");
    // A control made after the attach is dressed too, and the frame rule stays on the frame.
    auto* later = new QPushButton("later", window.get());
    later->setGeometry(10, 10, 60, 24);
    window->show();
    EXPECT_EQ(later->property("skinChildOf").toString(), "MainFrame");
    // Controls carry skinChildOf and only the window carries skinObject; the sheet's background
    // rule relies on that difference.
    EXPECT_FALSE(later->property("skinObject").isValid());
    EXPECT_EQ(PixelAt(later, 30, 12), kFrameButton);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), kFrameText);
    // A window of its own inside the frame gets the palette, which Qt does not pass on.
    QWidget* tool = new QWidget(window.get(), Qt::Tool);
    tool->ensurePolished();
    EXPECT_EQ(tool->property("skinChildOf").toString(), "MainFrame");
    EXPECT_EQ(tool->palette().color(QPalette::WindowText), kFrameText);
}

TEST_F(SkinToolkitTest, DialogsMadeLaterTakeTheDefaultObject) {
    ASSERT_EQ(SkinToolkitLoadFile(WriteSkin("s.skin", TestSkin()).c_str()), TRUE);
    auto main = Window();
    ASSERT_EQ(SkinToolkitAttach(H(main.get()), "MainFrame"), TRUE);
    QDialog early;
    Created(&early);  // before a default is named: stays plain
    ASSERT_EQ(SkinToolkitSetDialogDefault("Dialog"), TRUE);

    QDialog dialog;
    dialog.resize(100, 60);
    QMessageBox box(QMessageBox::Information, "caption", "text", QMessageBox::Ok);
    QDialog child(main.get());
    child.resize(100, 60);
    for (QDialog* d : {&dialog, static_cast<QDialog*>(&box), &child}) {
        // The dialogs are dressed when they are announced, after the default was named; early was
        // announced before that, and show alone doesn't dress it.
        Created(d);
        d->show();
        EXPECT_EQ(d->property("skinObject").toString(), "Dialog");
        EXPECT_EQ(PixelAt(d, 2, 2), kDialogBack);
        d->hide();
    }
    // The message box's text follows the dialog's palette.
    const auto labels = box.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->palette().color(QPalette::WindowText), kFrameText);
    // Shown after the default was named, a dialog created before it stays as it was.
    early.show();
    EXPECT_FALSE(early.property("skinObject").isValid());
    // The main window keeps its frame object when it is shown after the default is set.
    main->show();
    EXPECT_EQ(main->property("skinObject").toString(), "MainFrame");
}

// The main window's order: created, then (in its initialisation) attached to "MainFrame"
// and the default named "Dialog", then shown. With a skin that has a "Dialog" and no
// "MainFrame" object, it must stay exactly as it was, also once shown.
TEST_F(SkinToolkitTest, WithoutMainFrameTheMainWindowStaysPlainAndNeverGetsDialog) {
    SkinFile dialogOnly = TestSkin();
    dialogOnly.objects.erase(dialogOnly.objects.begin());  // the "MainFrame" object
    ASSERT_EQ(dialogOnly.objects.size(), 1u);
    ASSERT_EQ(SkinToolkitLoadFile(WriteSkin("d.skin", dialogOnly).c_str()), TRUE);
    auto main = Window();
    // Announced while no default is named, so the later default must not reach this window, even
    // at its first show.
    Created(main.get());
    // Nothing here may polish the window before it is shown, as in the framework.
    const Look before = LookOf(main.get());
    EXPECT_EQ(SkinToolkitAttach(H(main.get()), "MainFrame"), FALSE);
    ASSERT_EQ(SkinToolkitSetDialogDefault("Dialog"), TRUE);
    main->show();
    EXPECT_EQ(LookOf(main.get()), before);
    EXPECT_NE(PixelAt(main.get(), 5, 5), kDialogBack);
    // A dialog it opens afterwards does get "Dialog".
    QDialog about(main.get());
    about.resize(100, 60);
    Created(&about);
    about.show();
    EXPECT_EQ(about.property("skinObject").toString(), "Dialog");
    EXPECT_EQ(PixelAt(&about, 2, 2), kDialogBack);
}

TEST_F(SkinToolkitTest, DefaultNameIsCutTo49Bytes) {
    // 49 bytes is the longest name a skin may hold, since 50 are refused by reader and writer. A
    // longer default is cut to its first 49: the 54 bytes of name49 plus EXTRA become name49 and
    // match, while 48 bytes are kept as they are and match nothing.
    const std::string name49(49, 'D');
    ASSERT_EQ(SkinToolkitLoadFile(WriteSkin("s.skin", TestSkin(kFrameBack, name49)).c_str()), TRUE);
    const struct {
        std::string given;
        bool dressed;
    } cases[] = {
        {name49 + "EXTRA", true},
        {name49 + std::string(200, 'X'), true},
        {name49, true},
        {name49.substr(0, 48), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SkinToolkitSetDialogDefault(c.given.c_str()), TRUE);
        QDialog d;
        Created(&d);
        EXPECT_EQ(d.property("skinObject").isValid(), c.dressed) << c.given.size();
    }
    EXPECT_EQ(SkinToolkitSetDialogDefault(nullptr), TRUE);
    QDialog none;
    Created(&none);
    EXPECT_FALSE(none.property("skinObject").isValid());
}

TEST_F(SkinToolkitTest, StopRemovesTheWatchAndWindowsStayUsable) {
    const std::string path = WriteSkin("s.skin", TestSkin());
    ASSERT_EQ(SkinToolkitLoadFile(path.c_str()), TRUE);
    auto main = Window();
    ASSERT_EQ(SkinToolkitAttach(H(main.get()), "MainFrame"), TRUE);
    // Stop is called while a dressed window is still alive; the checks at the end use that window
    // again.
    SkinToolkitStop();

    // Skin and default again, but no watch: a new dialog stays plain.
    ASSERT_EQ(SkinToolkitLoadFile(path.c_str()), TRUE);
    ASSERT_EQ(SkinToolkitSetDialogDefault("Dialog"), TRUE);
    QDialog unwatched;
    Created(&unwatched);
    EXPECT_FALSE(unwatched.property("skinObject").isValid());

    // Stop also cleared the default: a new start alone dresses nothing.
    SkinToolkitStop();
    ASSERT_EQ(SkinToolkitStart(nullptr, "app", nullptr, nullptr), TRUE);
    // The skin is loaded again, so the missing default is the only reason left for the dialog to
    // stay plain.
    ASSERT_EQ(SkinToolkitLoadFile(path.c_str()), TRUE);
    QDialog noDefault;
    Created(&noDefault);
    EXPECT_FALSE(noDefault.property("skinObject").isValid());
    ASSERT_EQ(SkinToolkitSetDialogDefault("Dialog"), TRUE);
    QDialog watched;
    Created(&watched);
    EXPECT_EQ(watched.property("skinObject").toString(), "Dialog");

    // The window dressed before the stop keeps its look and still works.
    main->show();
    EXPECT_EQ(PixelAt(main.get(), 5, 5), kFrameBack);
    main->accept();
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(main->result(), QDialog::Accepted);
}

TEST_F(SkinToolkitTest, ALaterLoadReskinsDressedWindows) {
    ASSERT_EQ(SkinToolkitLoadFile(WriteSkin("a.skin", TestSkin()).c_str()), TRUE);
    auto main = Window();
    const QString own = "QLabel { margin: 1px; }";
    main->setStyleSheet(own);
    const QColor plainText = main->palette().color(QPalette::WindowText);
    ASSERT_EQ(SkinToolkitAttach(H(main.get()), "MainFrame"), TRUE);
    ASSERT_EQ(SkinToolkitSetDialogDefault("Dialog"), TRUE);
    QDialog dialog;
    dialog.resize(80, 40);
    Created(&dialog);
    EXPECT_EQ(PixelAt(main.get(), 5, 5), kFrameBack);

    // The window and the dialog aren't attached again: the load itself looks up their objects by
    // name in the new skin.
    ASSERT_EQ(SkinToolkitLoadFile(WriteSkin("b.skin", TestSkin(kOtherFrameBack)).c_str()), TRUE);
    EXPECT_EQ(PixelAt(main.get(), 5, 5), kOtherFrameBack);
    EXPECT_EQ(PixelAt(&dialog, 5, 5), kDialogBack);

    // A failed load keeps the current skin.
    EXPECT_EQ(SkinToolkitLoadFile("/nonexistent/Velodrix.dll"), FALSE);
    EXPECT_EQ(PixelAt(main.get(), 5, 5), kOtherFrameBack);

    // A skin without the window's object gives it back its ordinary look.
    SkinFile other;
    other.objects.push_back({"Other", ObjectKind::Frame, {}, "QLabel {}"});
    ASSERT_EQ(SkinToolkitLoadFile(WriteSkin("c.skin", other).c_str()), TRUE);
    // The sheet must equal the window's own exactly, so the toolkit has to keep it apart from the
    // skin's text while dressed.
    EXPECT_EQ(main->styleSheet(), own);
    EXPECT_FALSE(main->property("skinObject").isValid());
    EXPECT_EQ(main->palette().color(QPalette::WindowText), plainText);
    // Qt sets this attribute on a widget with a palette of its own. Cleared, it means the window
    // inherits its colours again instead of holding a copy of the old ones.
    EXPECT_FALSE(main->testAttribute(Qt::WA_SetPalette));
    EXPECT_FALSE(dialog.property("skinObject").isValid());
    EXPECT_NE(PixelAt(main.get(), 5, 5), kOtherFrameBack);
}

TEST_F(SkinToolkitTest, StartNeedsTheApplicationsThread) {
    // Starts as TRUE, so the FALSE checked below must come from the call; join makes sure it has
    // been written before it is read.
    BOOL fromOtherThread = TRUE;
    std::thread([&] {
        fromOtherThread = SkinToolkitStart(nullptr, "app", nullptr, nullptr);
    }).join();
    EXPECT_EQ(fromOtherThread, FALSE);
    EXPECT_EQ(SkinToolkitStart(nullptr, "app", nullptr, nullptr), TRUE);  // started already
}

// The program's fields and links colour themselves, per widget, with a sheet or a
// palette; the shipped skin must leave those colours alone.
TEST_F(SkinToolkitTest, ShippedSkinKeepsColoursControlsSetThemselves) {
    ASSERT_EQ(SkinToolkitLoadFile(ShippedSkinPath().c_str()), TRUE);
    const QColor black(0, 0, 0), green(0, 250, 0), white(255, 255, 255), blue(0, 0, 255);

    QDialog window;
    window.resize(300, 200);
    auto* sheetEdit = new QLineEdit("8888", &window);
    sheetEdit->setStyleSheet("background-color: black; color: rgb(0,250,0);");
    sheetEdit->setGeometry(10, 10, 120, 24);
    auto* paletteEdit = new QLineEdit("8888", &window);
    // Only two roles are changed in a copy of the edit's palette. In Qt a style sheet takes
    // precedence over a palette, so a skin rule that colours line edits could hide them.
    QPalette p = paletteEdit->palette();
    p.setColor(QPalette::Base, black);
    p.setColor(QPalette::Text, green);
    paletteEdit->setPalette(p);
    paletteEdit->setGeometry(10, 40, 120, 24);
    auto* pathEdit = new QLineEdit("/tmp/a.avi", &window);
    pathEdit->setStyleSheet("background-color: white;");
    pathEdit->setGeometry(10, 70, 120, 24);
    auto* paletteLink = new QLabel("WWWW", &window);
    QPalette lp = paletteLink->palette();
    lp.setColor(QPalette::WindowText, blue);
    paletteLink->setPalette(lp);
    paletteLink->setGeometry(150, 10, 100, 24);
    auto* sheetLink = new QLabel("WWWW", &window);
    sheetLink->setStyleSheet("color: rgb(0,0,255);");
    sheetLink->setGeometry(150, 40, 100, 24);

    ASSERT_EQ(SkinToolkitAttach(H(&window), "MainFrame"), TRUE);
    window.show();
    // One picture is taken and the colours are read from it in window coordinates, which is why
    // the widgets' geometry can be used directly.
    const QImage shot = window.grab().toImage();
    // The frame's ground is a vertical gradient: compare a label with the ground just
    // left of it, on the same row.
    auto groundLeftOf = [&](QWidget* w) {
        // For paletteLink, at x 150 and y 10 with height 24, this reads the point (145, 21). The
        // edits end at x 129, so it is bare ground.
        return shot.pixelColor(w->geometry().left() - 5, w->geometry().center().y());
    };
    EXPECT_NE(groundLeftOf(paletteLink), QDialog().palette().color(QPalette::Window))
        << "skin not drawn";

    const struct {
        const char* what;
        QWidget* widget;
        QColor back;  // at the widget's right edge, away from the text
        QColor ink;   // somewhere in the text
    } cases[] = {
        {"edit coloured by sheet", sheetEdit, black, green},
        {"edit coloured by palette", paletteEdit, black, green},
        {"white path edit", pathEdit, white, QColor(0, 0, 0)},
        {"link coloured by palette", paletteLink, groundLeftOf(paletteLink), blue},
        {"link coloured by sheet", sheetLink, groundLeftOf(sheetLink), blue},
    };
    for (const auto& c : cases) {
        const QRect r = c.widget->geometry();
        EXPECT_EQ(shot.pixelColor(r.right() - 4, r.center().y()), c.back) << c.what;
        // Antialiased text may have few pixels of the exact colour, hence the tolerance of 30 per
        // channel.
        EXPECT_TRUE(HasPixelNear(shot.copy(r), c.ink, 30)) << c.what;
    }
}

// Pictures of a small window without and with the shipped skin, for a person to look
// at; the test itself checks that the two differ where the skin draws.
TEST_F(SkinToolkitTest, ScreenshotsWithAndWithoutTheShippedSkin) {
    ASSERT_EQ(SkinToolkitLoadFile(ShippedSkinPath().c_str()), TRUE);
    // Both windows are built by the same code, so a difference between the pictures comes from the
    // skin.
    auto build = [](QDialog& w) {
        w.setWindowTitle(QString::fromUtf8("Tesvano视频格式转换"));
        auto* top = new QVBoxLayout(&w);
        auto* group = new QGroupBox(QString::fromUtf8("源文件"), &w);
        auto* row = new QHBoxLayout(group);
        row->addWidget(new QLabel(QString::fromUtf8("分 辨 率:")));
        auto* edit = new QLineEdit("320x240");
        edit->setStyleSheet("background-color: black; color: rgb(0,250,0);");
        row->addWidget(edit);
        top->addWidget(group);
        auto* combo = new QComboBox(&w);
        combo->addItem(QString::fromUtf8("MPEG-4 视频压缩"));
        top->addWidget(combo);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(new QPushButton(QString::fromUtf8("打开(&O)")));
        auto* start = new QPushButton(QString::fromUtf8("开始转换(&B)"));
        start->setEnabled(false);
        buttons->addWidget(start);
        top->addLayout(buttons);
        top->addWidget(new QCheckBox(QString::fromUtf8("转换完后自动关机")));
        auto* progress = new QProgressBar(&w);
        progress->setValue(40);
        top->addWidget(progress);
        auto* status = new QStatusBar(&w);
        status->addWidget(new QLabel(QString::fromUtf8("请正确选择编码解码格式")), 1);
        status->setSizeGripEnabled(false);
        top->addWidget(status);
        w.resize(360, 240);
    };
    QDialog plain, skinned;
    build(plain);
    build(skinned);
    ASSERT_EQ(SkinToolkitAttach(H(&skinned), "MainFrame"), TRUE);
    plain.show();
    skinned.show();
    const QImage a = plain.grab().toImage();
    const QImage b = skinned.grab().toImage();
    // Files are written only when this variable names a folder; the checks below don't depend on
    // it.
    if (const char* dump = std::getenv("TESVANO_TEST_DUMP")) {
        a.save(QString(dump) + "/skin-plain.png");
        b.save(QString(dump) + "/skin-velodrix.png");
    }
    // The skin must not change the window's size, or the same point in both pictures wouldn't be
    // the same place.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a.pixelColor(2, 2), b.pixelColor(2, 2)) << "the frame takes the skin's ground";
}

}  // namespace
